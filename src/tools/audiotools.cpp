/*
 * Speech-based tools that share one path: find a media input, check that it really carries sound,
 * transcribe it with the shared transcription service, then write text beside the input or show
 * it. Outputs are claimed through Dest, adopted by the run context before writing, and written
 * atomically with QSaveFile. The meeting, chapter and voice-note tools receive an Ask that
 * descriptors builds around AIService::complete with the job's context. Multi-file tools split the
 * progress range into one stage per file. The time-code helpers turn transcript segments into SRT,
 * WebVTT or one-per-minute landmarks.
 */
#include "audiotools.h"

#include "core/dest.h"
#include "core/toolregistry.h"
#include "services/aiservice.h"
#include "services/ffmpegservice.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace AudioTools {

namespace {

// Fixed system prompt for meetingSummary; it asks for a French answer covering the summary,
// decisions, tasks with owners, people named and deadlines.
const QString kMeetingInstruction =
    u"À partir de cette transcription de réunion, donne en français : un résumé, les décisions prises, les tâches "
    u"(avec responsable si mentionné), les personnes citées et les échéances."_s;
// Used with the landmark lines rather than the full transcript, so the model sees at most one
// timed line per minute.
const QString kChaptersInstruction =
    u"À partir de ces repères horodatés, crée des chapitres de podcast : pour chacun, timestamp de début (mm:ss) + "
    u"titre court + résumé d'une phrase. En français."_s;
// The requested "name | category" answer is never parsed; it is shown verbatim in each note's
// entry.
const QString kVoiceNoteInstruction = u"Propose un nom de fichier court (kebab-case) ET un sujet/catégorie pour cette "
                                      u"note vocale. Réponds : nom | catégorie."_s;

// ---- Inputs ---------------------------------------------------------------------------------

bool isMedia(const DroppedFile &f) {
    // Goes by the kind given on drop only; withSound checks the content.
    return f.kind == FileKind::audio || f.kind == FileKind::video;
}

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// ffmpeg's own complaint about an empty file, a video without sound or a text file with an audio
// name would be English and obscure: say it plainly before converting.
const DroppedFile &withSound(const DroppedFile &file) {
    // The checks run from cheapest to costliest. An empty file is refused before any probe, and
    // the playlist guard runs before facts opens the file.
    const QString name = nameOf(file.path());
    if (QFileInfo(file.path()).size() == 0)
        throw ToolError::badInput(u"Le fichier « %1 » est vide."_s.arg(name));
    // A playlist named like a sound would make ffmpeg read the files it lists.
    FFmpegService::requireOwnMedia(file.path());
    // No codec at all means the probe could not read the file. An empty codec name means it read
    // it but found no audio stream, so videos and audio files get different messages.
    const FFmpegService::MediaFacts facts = FFmpegService::facts(file.path());
    if (!facts.audioCodec)
        throw ToolError::badInput(u"Le fichier « %1 » n'est pas un fichier audio ou vidéo lisible."_s.arg(name));
    if (facts.audioCodec->isEmpty())
        throw ToolError::badInput(file.kind == FileKind::video
                                      ? u"La vidéo « %1 » n'a pas de piste audio."_s.arg(name)
                                      : u"Le fichier « %1 » ne contient pas d'audio."_s.arg(name));
    // Returns the same reference it was given, so callers can validate and use the file in one
    // expression.
    return file;
}

// Only the first media file is checked: if it has no sound, withSound throws and later files are
// never tried.
const DroppedFile &firstMedia(const QList<DroppedFile> &files) {
    for (const DroppedFile &f : files)
        if (isMedia(f))
            return withSound(f);
    throw ToolError::badInput(u"Déposez un fichier audio ou vidéo."_s);
}

Transcript transcribe(const DroppedFile &file, const RunContext &context) {
    return TranscriptionService::shared().transcribeFile(file.path(), false, u"auto"_s, context);
}

// ---- Outputs --------------------------------------------------------------------------------

// Writes `text` as UTF-8 through a temporary file that replaces the claimed name at the end.
void writeText(const QString &path, const QString &text) {
    // QSaveFile writes to a temporary file and renames it only on commit. If open, write or commit
    // fails, the target is left untouched and the error names the file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw FileSystemError(u"Écriture impossible de « %1 » : %2"_s.arg(nameOf(path), file.errorString()));
}

// Claims an output name beside `input` (so a run beside this one picks another) and writes it; a
// cancelled run removes it.
QString writeBeside(const QString &input, const QString &ext, const QString &suffix, const QString &text,
                    const RunContext &context) {
    // The name is adopted before anything is written, so a cancel arriving during the write still
    // covers it.
    const QString path = Dest::claim(input, ext, suffix);
    context.adopt(path);
    try {
        writeText(path, text);
    } catch (const FileSystemError &) {
        // The answer stays on screen when it cannot be written: the claimed name goes.
        QFile::remove(path);
        throw;
    }
    return path;
}

ToolResult withText(ToolResult result, const QString &text) {
    result.text = text;
    return result;
}

// ---- Operations -----------------------------------------------------------------------------

ToolResult audioToText(const ToolJob &job) {
    // The format option is lowercased and defaults to txt. Any value other than srt or vtt writes
    // plain text.
    const DroppedFile &file = firstMedia(job.files);
    const QString in = file.path();
    const Transcript t = transcribe(file, job.context);
    const QString format = job.options.optionalString(u"outputFormat"_s).value_or(u"txt"_s).toLower();
    QString out;
    if (format == u"srt"_s)
        out = writeBeside(in, u"srt"_s, {}, srt(t.segments), job.context);
    else if (format == u"vtt"_s)
        out = writeBeside(in, u"vtt"_s, {}, vtt(t.segments), job.context);
    else
        out = writeBeside(in, u"txt"_s, {}, t.text, job.context);
    // The on-screen text is cut to its first 4000 characters; the written file keeps the whole
    // transcript.
    return withText(ToolResult::ofFiles({out}, u"Transcription terminée ("_s + format.toUpper() + u")."_s, 600),
                    t.text.left(4000));
}

// A transcript with no segments fails instead of producing an empty subtitle file; the output is
// always SRT.
ToolResult subtitles(const ToolJob &job) {
    const DroppedFile &file = firstMedia(job.files);
    const Transcript t = transcribe(file, job.context);
    if (t.segments.isEmpty())
        throw ToolError::failed(u"Aucun segment détecté."_s);
    const QString out = writeBeside(file.path(), u"srt"_s, {}, srt(t.segments), job.context);
    return ToolResult::ofFiles({out}, u"Sous-titres générés (%1 segments)."_s.arg(t.segments.size()), 600);
}

// Non-media files are skipped silently. Because withSound runs inside the loop, a silent file
// stops the batch midway, after the earlier transcripts have been written.
ToolResult batch(const ToolJob &job) {
    QList<const DroppedFile *> media;
    for (const DroppedFile &f : job.files)
        if (isMedia(f))
            media.append(&f);
    if (media.isEmpty())
        throw ToolError::noInput();
    QStringList outputs;
    QStringList sections;
    // One file after another: each transcription already uses every core.
    for (qsizetype i = 0; i < media.size(); ++i) {
        const DroppedFile &file = withSound(*media[i]);
        // Each file gets an equal slice of progress: with 4 files, i = 1 reports within 0.25 to
        // 0.5.
        const RunContext stage = job.context.stage(double(i) / media.size(), double(i + 1) / media.size());
        const Transcript t = transcribe(file, stage);
        // The per-file output is adopted by the job's context, not the stage, so a cancel removes
        // it like the others.
        outputs.append(writeBeside(file.path(), u"txt"_s, {}, t.text, job.context));
        sections.append(u"=== "_s + nameOf(file.path()) + u" ===\n"_s + t.text);
    }
    // A path in the first file's folder serves as the input, so the combined file is claimed there
    // like any other output. Sections keep the order of the dropped files.
    const QString folder = QFileInfo(media.first()->path()).absolutePath();
    outputs.append(writeBeside(folder + u"/transcriptions.txt"_s, u"txt"_s, {}, sections.join(u"\n\n"_s), job.context));
    const qsizetype n = media.size();
    return ToolResult::ofFiles(outputs, u"%1 fichier(s) transcrits."_s.arg(n), 600.0 * double(n));
}

// The answer written beside the input; a failure to write it leaves the answer on screen.
ToolResult answerBeside(const ToolJob &job, const QString &input, const QString &suffix, const QString &answer,
                        const QString &summary, double seconds) {
    // Only a write failure is swallowed, leaving no output file but the answer still on screen;
    // cancellation and other errors propagate.
    QStringList outputs;
    try {
        outputs.append(writeBeside(input, u"txt"_s, suffix, answer, job.context));
    } catch (const FileSystemError &) {
    }
    return withText(ToolResult::ofFiles(outputs, summary, seconds), answer);
}

} // namespace

// Seconds are truncated, not rounded. For example, 3723.4567 gives s = 3723 and ms = 456, hence
// "01:02:03,456" in SRT style and "01:02:03.456" otherwise. 75.5 in VTT gives "01:15.500". Hours
// are padded to two digits but grow past 99.
QString ts(double seconds, bool srtStyle) {
    const qint64 s = qint64(seconds);
    const int ms = int((seconds - std::floor(seconds)) * 1000);
    const QChar zero = u'0';
    const QString mm = u"%1"_s.arg((s % 3600) / 60, 2, 10, zero);
    const QString ss = u"%1"_s.arg(s % 60, 2, 10, zero);
    const QString mss = u"%1"_s.arg(ms, 3, 10, zero);
    const QString hh = u"%1"_s.arg(s / 3600, 2, 10, zero);
    if (srtStyle)
        return hh + u':' + mm + u':' + ss + u',' + mss;
    if (s < 3600)
        return mm + u':' + ss + u'.' + mss;
    return hh + u':' + mm + u':' + ss + u'.' + mss;
}

// Cues are numbered from 1. Each block ends in a newline and the join adds another, which produces
// the blank line between cues.
QString srt(const QList<TranscriptSegment> &segments) {
    QStringList blocks;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscriptSegment &s = segments[i];
        blocks.append(QString::number(i + 1) + u'\n' + ts(s.start, true) + u" --> "_s + ts(s.end, true) + u'\n' +
                      s.text + u'\n');
    }
    return blocks.join(u'\n');
}

// Time form is chosen per cue, so cues before and after the one-hour mark differ within one file.
QString vtt(const QList<TranscriptSegment> &segments) {
    QStringList blocks;
    for (const TranscriptSegment &s : segments)
        blocks.append(ts(s.start, false) + u" --> "_s + ts(s.end, false) + u'\n' + s.text + u'\n');
    return u"WEBVTT\n\n"_s + blocks.join(u'\n');
}

// The threshold starts at 0, so the first segment is always kept. For starts 0, 30, 61, 90, 125: 0
// is kept (next threshold 60), 30 is skipped, 61 is kept (threshold 121), 90 is skipped, 125 is
// kept.
QStringList landmarks(const QList<TranscriptSegment> &segments) {
    QStringList lines;
    double threshold = 0;
    for (const TranscriptSegment &s : segments) {
        if (s.start < threshold)
            continue;
        lines.append(u'[' + ts(s.start, false) + u"] "_s + s.text);
        threshold = s.start + 60;
    }
    return lines;
}

// The full transcript is the user message; the answer is written with the suffix "compte-rendu".
ToolResult meetingSummary(const ToolJob &job, const Ask &ask) {
    const DroppedFile &file = firstMedia(job.files);
    const Transcript t = transcribe(file, job.context);
    const QString answer = ask(kMeetingInstruction, t.text);
    return answerBeside(job, file.path(), u"compte-rendu"_s, answer, u"Compte-rendu de réunion généré."_s, 900);
}

// With no segments, the model receives an empty user message.
ToolResult podcastChapters(const ToolJob &job, const Ask &ask) {
    const DroppedFile &file = firstMedia(job.files);
    const Transcript t = transcribe(file, job.context);
    const QString answer = ask(kChaptersInstruction, landmarks(t.segments).join(u'\n'));
    return answerBeside(job, file.path(), u"chapitres"_s, answer, u"Chapitres générés."_s, 600);
}

// Only files whose kind is audio count, unlike batch, which also takes videos. Each note is
// transcribed and sent to the model separately. The result is text only: nothing is written or
// renamed beside the notes.
ToolResult voiceNotesOrganizer(const ToolJob &job, const Ask &ask) {
    QList<const DroppedFile *> notes;
    for (const DroppedFile &f : job.files)
        if (f.kind == FileKind::audio)
            notes.append(&f);
    if (notes.isEmpty())
        throw ToolError::noInput();
    QStringList entries;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const DroppedFile &file = withSound(*notes[i]);
        const RunContext stage = job.context.stage(double(i) / notes.size(), double(i + 1) / notes.size());
        const Transcript t = transcribe(file, stage);
        const QString answer = ask(kVoiceNoteInstruction, t.text);
        // Each entry shows the model's answer, then the first 160 characters of the transcript as
        // a preview.
        entries.append(u"• "_s + nameOf(file.path()) + u"\n  → "_s + answer + u"\n  "_s + t.text.left(160) + u"…"_s);
    }
    const qsizetype n = notes.size();
    return ToolResult::ofText(entries.join(u"\n\n"_s), u"%1 note(s) vocale(s) analysées."_s.arg(n), 300.0 * double(n));
}

// withAI adapts an operation taking an Ask into a plain ToolOperation. The Ask captures the job by
// reference, so it is only valid during that operation's call and must not be stored.
QList<ToolDescriptor> descriptors() {
    // The minutes, chapters and voice notes ask the chosen AI provider; a cancel stops its request.
    const auto withAI = [](ToolResult (*operation)(const ToolJob &, const Ask &)) -> ToolOperation {
        return [operation](const ToolJob &job) {
            return operation(job, [&job](const QString &system, const QString &user) {
                return AIService::complete(system, user, job.context);
            });
        };
    };
    QList<ToolDescriptor> list{
        // The two dictation tools work through the window's microphone flow, never through the runner.
        {.id = u"speak-to-text"_s,
         .name = u"Speak To Text"_s,
         .category = ToolCategory::audio,
         .summary = u"Parlez, TOBRIX écrit. Dictée locale, copie auto."_s,
         .systemImage = u"mic"_s,
         .dictation = true},
        {.id = u"speak-fr-en"_s,
         .name = u"Speak French → English"_s,
         .category = ToolCategory::audio,
         .summary = u"Parlez français, obtenez un texte anglais naturel."_s,
         .systemImage = u"character.bubble"_s,
         .dictation = true},
        {.id = u"audio-to-text"_s,
         .name = u"Audio To Text"_s,
         .category = ToolCategory::audio,
         .summary = u"Transcrivez un fichier audio en TXT / SRT / VTT."_s,
         .systemImage = u"doc.text.below.ecg"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .outputExtensions = QStringList{u"txt"_s, u"srt"_s, u"vtt"_s},
         .run = audioToText,
         .options = {CommonOptions::outputFormat()}},
        {.id = u"batch-audio-transcription"_s,
         .name = u"Batch Transcription"_s,
         .category = ToolCategory::audio,
         .summary = u"Transcrivez plusieurs fichiers d'un coup."_s,
         .systemImage = u"square.stack.3d.up"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .outputExtensions = QStringList{u"txt"_s},
         .run = batch},
        {.id = u"meeting-summary"_s,
         .name = u"Meeting Summary"_s,
         .category = ToolCategory::audio,
         .summary = u"Résumé, décisions, tâches et échéances d'une réunion."_s,
         .systemImage = u"person.2.wave.2"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .execution = ExecutionMode::hybrid,
         .run = withAI(meetingSummary)},
        {.id = u"podcast-chapters"_s,
         .name = u"Podcast Chapters"_s,
         .category = ToolCategory::audio,
         .summary = u"Chapitres horodatés + résumé d'un long audio."_s,
         .systemImage = u"list.bullet.indent"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .execution = ExecutionMode::hybrid,
         .run = withAI(podcastChapters)},
        {.id = u"voice-notes-organizer"_s,
         .name = u"Voice Notes Organizer"_s,
         .category = ToolCategory::audio,
         .summary = u"Transcrit, renomme et classe vos notes vocales."_s,
         .systemImage = u"tray.full"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .execution = ExecutionMode::hybrid,
         .run = withAI(voiceNotesOrganizer)},
        {.id = u"generate-subtitles"_s,
         .name = u"Generate Subtitles"_s,
         .category = ToolCategory::video,
         .summary = u"Transcrit l'audio → sous-titres SRT/VTT."_s,
         .systemImage = u"captions.bubble"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"srt"_s, u"vtt"_s},
         .run = subtitles},
    };
    // Every tool run here transcribes speech first.
    for (ToolDescriptor &d : list)
        d.heavy = !d.dictation;
    return list;
}

} // namespace AudioTools
