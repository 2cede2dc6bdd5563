#pragma once

#include "core/tooldescriptor.h"
#include "services/ffmpegservice.h"

#include <functional>
#include <optional>

// What the ffmpeg recipes of the video and audio families share: picking an input, claiming an
// output beside it, running ffmpeg with progress, and checking that what it wrote is whole.
namespace FFmpegRecipe {

// The file, once it is known to hold something ffmpeg may read: an empty file would only give
// ffmpeg's English complaint, and a playlist named like a video would make ffmpeg read the files it
// lists (refused).
const DroppedFile &withContent(const DroppedFile &file);

// The first of `files` that fits, or null.
const DroppedFile *firstOf(const QList<DroppedFile> &files, const std::function<bool(const DroppedFile &)> &fits);

// The first video of `files`, withContent(); none is a French error.
const DroppedFile &firstVideo(const QList<DroppedFile> &files);

// Claims the output's name beside the input (created empty, so a run beside this one picks
// another); ffmpeg then writes over this empty file of ours. A failed or cancelled run removes it.
QString output(const ToolJob &job, const QString &input, const QString &ext, const QString &suffix);

// Runs ffmpeg for a recipe writing `out`. A write that failed for want of room becomes the
// full-disk error naming the output's folder, whether ffmpeg ended with an error or, as ffmpeg
// 5.1 does when it cannot finish an MP4, with status 0.
void ffmpeg(const QString &out, const QStringList &arguments, std::optional<double> totalSeconds,
            const RunContext &context);
// The same with the progress total read from ffmpeg's own description of its first input.
void ffmpeg(const QString &out, const QStringList &arguments, const RunContext &context);

// Runs one recipe writing `out` with progress over the input's duration (as ffmpeg reads it).
void encode(const ToolJob &job, const QString &input, const QString &out, const QStringList &arguments);

// What the recipes answer when ffmpeg made nothing.
extern const QString kNothingMade;

// ffmpeg ends with success when a filter let no frame through (an instant past the end), and
// after a write that failed half-way (a full disk): an output is only reported once ffprobe finds
// a stream in it, and a duration when it is a film or a sound rather than a still image — or,
// when the caller needs no facts of it, once ffmpeg's own closing report of the run that wrote it
// (through ffmpeg() above, the file unchanged since) counts media data written and no failed
// write: then no ffprobe starts. For a folder of frames, the last image written is the one a
// failed write cut short.
FFmpegService::MediaFacts requireWritten(const QString &path, const QString &whyEmpty, bool needFacts = false);

// The result of a recipe that wrote `path`, once requireWritten() accepts it.
ToolResult done(const QString &path, const QString &summary, double seconds, qint64 bytesSaved = 0,
                const QString &whyEmpty = kNothingMade);

// The format asked for, or `fallback`; it becomes a file extension, so only a plain word passes.
QString format(const ToolOptions &options, const QString &fallback);

// ffmpeg's audio encoder arguments for an output format (FLAC only when `flac`, else AAC).
QStringList audioCodecArgs(const QString &format, bool flac);

// A failed recipe removes what it made, as a cancelled one does: a half-written video, an empty
// image or a folder of some frames is no result.
ToolOperation removingOnFailure(ToolOperation operation);

} // namespace FFmpegRecipe
