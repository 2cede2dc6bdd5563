#pragma once

#include "core/tooldescriptor.h"
#include "services/transcriptionservice.h"

#include <functional>

// Speech-based audio tools: transcripts, subtitles, minutes, chapters and voice notes. Every
// one first turns the audio (or a video's sound) into text with the shared transcription
// service; the last three then hand that text to the AI service with a fixed instruction.
namespace AudioTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

// A time code: "HH:MM:SS,mmm" for SRT; "MM:SS.mmm" for WebVTT below one hour, "HH:MM:SS.mmm"
// from one hour on. Times are truncated to the millisecond.
QString ts(double seconds, bool srt);
// Numbered SRT cues, one empty line between them; no segments give an empty text.
QString srt(const QList<TranscriptSegment> &segments);
// "WEBVTT", an empty line, then the cues without numbers.
QString vtt(const QList<TranscriptSegment> &segments);
// At most one line per minute of audio, "[MM:SS.mmm] text": the first segment starting at or
// after the previous landmark plus 60 seconds.
QStringList landmarks(const QList<TranscriptSegment> &segments);

// Asks the AI service: the instruction as system prompt, the text as user message.
using Ask = std::function<QString(const QString &system, const QString &user)>;

ToolResult meetingSummary(const ToolJob &job, const Ask &ask);
ToolResult podcastChapters(const ToolJob &job, const Ask &ask);
ToolResult voiceNotesOrganizer(const ToolJob &job, const Ask &ask);

} // namespace AudioTools
