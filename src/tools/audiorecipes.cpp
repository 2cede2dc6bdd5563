/*
 * Three audio tools, each a single ffmpeg run built from the FFmpegRecipe helpers. Each operation
 * picks its input among the dropped files, reads the output format from the options with its own
 * default, derives an output path from the job and the input, runs ffmpeg and reports through
 * done. descriptors registers all three, each operation wrapped by removingOnFailure; only the
 * cleaner probes its input before encoding.
 */
#include "audiorecipes.h"

#include "core/toolregistry.h"
#include "ffmpegrecipe.h"

using namespace Qt::Literals::StringLiterals;

namespace AudioRecipes {

namespace {

using namespace FFmpegRecipe;

// Nothing is probed beforehand: "-vn" drops the picture, so a video without sound leaves ffmpeg no
// stream to write, and that case is recognised afterwards from ffmpeg's own error message.
ToolResult extractAudio(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString fmt = format(job.options, u"m4a"_s);
    const QString out = output(job, in, fmt, u"audio"_s);
    try {
        ffmpeg(out, QStringList{u"-y"_s, u"-i"_s, in, u"-vn"_s} + audioCodecArgs(fmt, false) << out, job.context);
    } catch (const FFmpegService::FFmpegError &e) {
        // Without a sound track, the output keeps no stream at all: ffmpeg says so and stops.
        if (e.message().contains(u"does not contain any stream"_s))
            throw ToolError::badInput(u"Cette vidéo n'a pas de piste audio."_s);
        // Any other ffmpeg failure goes up unchanged, with its original message.
        throw;
    }
    return done(out, u"Audio extrait en "_s + fmt.toUpper() + u"."_s, 45);
}

// Only a file whose kind is audio qualifies, video included or not. The output takes no suffix,
// and the run goes through encode with the whole job rather than a direct ffmpeg call.
ToolResult convertAudio(const ToolJob &job) {
    const DroppedFile *audio = firstOf(job.files, [](const DroppedFile &f) { return f.kind == FileKind::audio; });
    if (!audio)
        throw ToolError::badInput(u"Déposez un fichier audio."_s);
    const QString in = withContent(*audio).path();
    const QString fmt = format(job.options, u"mp3"_s);
    const QString out = output(job, in, fmt, {});
    encode(job, in, out, QStringList{u"-i"_s, in} + audioCodecArgs(fmt, true) << out);
    return done(out, u"Audio converti en "_s + fmt.toUpper() + u"."_s, 30);
}

ToolResult audioCleaner(const ToolJob &job) {
    const DroppedFile *source =
        firstOf(job.files, [](const DroppedFile &f) { return f.kind == FileKind::audio || f.kind == FileKind::video; });
    if (!source)
        throw ToolError::badInput(u"Déposez un fichier audio ou vidéo."_s);
    const QString in = withContent(*source).path();
    const QString fmt = format(job.options, u"m4a"_s);
    const FFmpegService::MediaFacts facts = FFmpegService::facts(in);
    // The probe runs before any output path is derived or ffmpeg is started, so a silent video is
    // refused early; an empty codec name means the probe found no audio stream.
    if (source->kind == FileKind::video && facts.audioCodec == QString())
        throw ToolError::badInput(u"Cette vidéo n'a pas de piste audio."_s);
    const QString out = output(job, in, fmt, u"nettoyé"_s);
    // Unlike the other two recipes, this call hands ffmpeg the probed duration alongside the run
    // context.
    ffmpeg(out,
           QStringList{u"-y"_s, u"-i"_s, in, u"-vn"_s, u"-af"_s,
                       u"highpass=f=80,afftdn=nf=-25,loudnorm=I=-16:TP=-1.5:LRA=11,alimiter"_s} +
                   audioCodecArgs(fmt, false)
               << out,
           facts.duration, job.context);
    return done(out, u"Audio nettoyé (bruit réduit + volume normalisé)."_s, 120);
}

} // namespace

// Each run is wrapped by op before registration. The cleaner declares its format option inline,
// with the flag "format", instead of taking CommonOptions::outputFormat().
QList<ToolDescriptor> descriptors() {
    const auto op = removingOnFailure;
    // Every recipe is an ffmpeg encode.
    return {
        // The format follows outputFormat (M4A by default); no control edits it.
        {.id = u"audio-cleaner"_s,
         .name = u"Audio Cleaner"_s,
         .category = ToolCategory::audio,
         .summary = u"Réduit le bruit, normalise le volume, clarifie la voix."_s,
         .systemImage = u"waveform.badge.minus"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .outputExtensions = QStringList{u"wav"_s},
         .run = op(audioCleaner),
         .options = {{.name = u"outputFormat"_s,
                      .flag = u"format"_s,
                      .valueName = u"F"_s,
                      .help = u"format de sortie (mp4, png, txt…)"_s}},
         .heavy = true},
        {.id = u"audio-converter"_s,
         .name = u"Audio Converter"_s,
         .category = ToolCategory::audio,
         .summary = u"Convertit entre MP3, WAV, AAC, FLAC, M4A."_s,
         .systemImage = u"arrow.left.arrow.right"_s,
         .acceptedExtensions = ToolRegistry::aud(),
         .outputExtensions = QStringList{u"mp3"_s, u"wav"_s, u"aac"_s, u"flac"_s, u"m4a"_s},
         .run = op(convertAudio),
         .options = {CommonOptions::outputFormat()},
         .heavy = true},
        {.id = u"audio-extract"_s,
         .name = u"Extract Audio"_s,
         .category = ToolCategory::audio,
         .summary = u"Extrait la piste audio d'une vidéo."_s,
         .systemImage = u"waveform.path"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"m4a"_s, u"mp3"_s, u"wav"_s},
         .run = op(extractAudio),
         .options = {CommonOptions::outputFormat()},
         .heavy = true},
    };
}

} // namespace AudioRecipes
