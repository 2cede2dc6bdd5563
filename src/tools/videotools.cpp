/*
 * Implements the video tools as ffmpeg runs. Each recipe takes a ToolJob, uses the first video
 * among the dropped files and derives its output path. It then assembles an ffmpeg argument list
 * from small pieces (x264, t160, audioIntoMp4, singleImage) and returns a French summary through
 * done() or ToolResult. Typed instants and subtitle files are checked before ffmpeg starts, so bad
 * input fails with a clear message rather than an empty or endless encode. TemporaryFile holds
 * intermediate files whose paths can sit inside a filter option, and deletes them when the recipe
 * leaves. descriptors() lists every recipe for the catalog, wraps each in
 * FFmpegRecipe::removingOnFailure and marks them all heavy.
 */
#include "videotools.h"

#include "core/dest.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "ffmpegrecipe.h"
#include "platform/paths.h"
#include "services/ffmpegservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace VideoTools {

namespace {

using FFmpegService::duration;
using namespace FFmpegRecipe;

// ---- Outputs --------------------------------------------------------------------------------

// ffmpeg's image writer reads "%" in a file name as a frame-number pattern. In a pattern "%%" is
// a plain "%"; a single image is written under its name as it stands with "-update 1".
QString imagePattern(const QString &folder, const QString &pattern) {
    // Only the folder is escaped. For a folder such as "/clips/50%" this gives
    // "/clips/50%%/frame_%04d.png", so the folder's "%" stays literal while the pattern's own
    // "%04d" still numbers the frames.
    return QString(folder).replace(u'%', u"%%"_s) + u'/' + pattern;
}

// A path holding "%" gets "-update 1" in front of it, so the image writer treats the path as one
// fixed file name. Any other path is passed alone, exactly as given.
QStringList singleImage(const QString &path) {
    if (path.contains(u'%'))
        return {u"-update"_s, u"1"_s, path};
    return {path};
}

// A length for a summary, in French: "11,3", "30".
QString secondsText(double seconds) {
    // Rounds to tenths, then swaps the decimal point for a comma. For example, 11.34 becomes
    // "11.3", then "11,3". An exact 30.0 becomes "30,0", and the ",0" is chopped, giving "30".
    QString text = QString::number(std::round(seconds * 10) / 10, 'f', 1).replace(u'.', u',');
    if (text.endsWith(u",0"_s))
        text.chop(2);
    return text;
}

// A file in the temporary folder, removed when the run ends however it ends. Its path only holds
// characters that filter graphs read literally, so it can be named inside a filter option.
class TemporaryFile {
public:
    // Takes a fresh path from Paths::temporaryFile and keeps it only if every character is a
    // letter, digit, slash, dot, underscore or hyphen. Otherwise only the file name is kept,
    // placed under "/tmp/".
    explicit TemporaryFile(const QString &ext) : m_path(Paths::temporaryFile(ext)) {
        static const QRegularExpression plain(u"^[A-Za-z0-9/._-]+$"_s);
        // Any other character (a space, a quote, a colon, an accented letter) anywhere in the path
        // triggers the "/tmp/" fallback.
        if (!plain.match(m_path).hasMatch())
            m_path = u"/tmp/"_s + QFileInfo(m_path).fileName();
    }
    // The destructor runs whether the recipe returns or throws, so the intermediate file goes
    // either way. Copying is deleted so that only one object ever owns, and removes, the path.
    ~TemporaryFile() { QFile::remove(m_path); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// ---- Argument pieces ------------------------------------------------------------------------

QStringList x264(const QString &crf, const QString &preset) {
    // x264 encoder arguments with the given quality and speed. A lower CRF gives better quality
    // and bigger files; recipes here use 18, 20, 25 or 30.
    return {u"-c:v"_s, u"libx264"_s, u"-crf"_s, crf, u"-preset"_s, preset};
}

// The common encoder tail: H.264 at CRF 20 and AAC at 160 kbit/s.
QStringList t160(const QString &out) {
    // Ends with the output path, so the list must come last in an ffmpeg command; reframe and
    // social append it after their "-vf" filter.
    return x264(u"20"_s, u"medium"_s) + QStringList{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"160k"_s, out};
}

// Copies the audio into an .mp4 when the container can hold it; PCM (from a .mov, an .avi) and
// the like are encoded to AAC instead, so the result still plays.
QStringList audioIntoMp4(const std::optional<QString> &codec) {
    // Copies the audio when no codec is known, when the codec name is empty or when it is one
    // mp4CarriesAudio accepts; copying a missing audio stream does nothing. Any other codec, such
    // as pcm_s16le from a .mov, is re-encoded to AAC at 192k.
    if (!codec || codec->isEmpty() || mp4CarriesAudio(*codec))
        return {u"-c:a"_s, u"copy"_s};
    return {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"192k"_s};
}

// An instant as ffmpeg reads it: seconds ("12", "12.5") or a time code ("1:05", "00:01:05.5").
QString instant(const QString &typed) {
    // Accepts plain seconds with an optional decimal part, or two or three colon-separated fields.
    // "-5", "1:2:3:4" and "12s" are rejected with a bad-input error that quotes the typed text; an
    // accepted text is returned unchanged for ffmpeg.
    static const QRegularExpression time(u"^(\\d+(\\.\\d+)?|(\\d+:)?\\d+:\\d+(\\.\\d+)?)$"_s);
    if (!time.match(typed).hasMatch())
        throw ToolError::badInput(
            u"Instant invalide : « %1 ». Indiquez des secondes (12.5) ou un temps (00:01:05)."_s.arg(typed));
    return typed;
}

// The seconds an instant accepted by instant() stands for: "1:05.5" is 65.5.
double secondsOf(const QString &instant) {
    double seconds = 0;
    // Folds the fields left to right, multiplying by 60 each time. For "00:01:05", the steps give
    // 0, then 1, then 65.
    for (const QString &part : instant.split(u':'))
        seconds = seconds * 60 + part.toDouble();
    return seconds;
}

qint64 sizeOf(const QString &path) {
    const QFileInfo info(path);
    // A missing file counts as 0 bytes, which compress's clamp then turns into no saving rather
    // than a negative one.
    return info.exists() ? info.size() : 0;
}

QString stem(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 is not taken as an extension. ".hidden" stays whole, while
    // "clip.final.mov" gives "clip.final".
    return dot > 0 ? name.left(dot) : name;
}

// The integer part of a number of seconds, for summaries; 0 for anything not finite.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    // NaN and infinities give 0. The clamp keeps the conversion to qint64 inside its range, and
    // the conversion truncates: 2.9 gives 2.
    return qint64(std::clamp(seconds, -9e15, 9e15));
}

// ---- Subtitles --------------------------------------------------------------------------------

constexpr qint64 kMaxSubtitleBytes = 10 * 1024 * 1024;
// Longest line a subtitle file may hold, counted in QString characters. Longer lines are refused
// before the renderer sees them.
constexpr qsizetype kMaxSubtitleLine = 10000;
// Most cues allowed on screen at once, as counted by simultaneousCues.
constexpr int kMaxSimultaneousCues = 100;

// Reports whether any line, split on "\n", is longer than kMaxSubtitleLine. A "\r" before the "\n"
// counts as part of the line.
bool subtitleTooLong(const QString &text) {
    qsizetype start = 0;
    // The "<=" lets the last line be checked even when it is empty. An empty text runs once with
    // an empty line and returns false.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > kMaxSubtitleLine)
            return true;
        start = end + 1;
    }
    return false;
}

// The most cues an SRT or WebVTT text shows at the same instant.
int simultaneousCues(const QString &text) {
    static const QRegularExpression timing(
        u"(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})[,.](\\d{1,3})\\s*-->\\s*(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})[,.](\\d{1,3})"_s);
    // Converts a matched time to milliseconds, starting at capture group "first". A missing hours
    // group reads as 0. The fraction is padded on the right, so "5" means 500 ms, not 5 ms. For
    // example, "00:01:02,5" gives ((0*60+1)*60+2)*1000+500 = 62500.
    const auto millis = [](const QRegularExpressionMatch &m, int first) {
        return ((m.captured(first).toLongLong() * 60 + m.captured(first + 1).toLongLong()) * 60 +
                m.captured(first + 2).toLongLong()) *
                   1000 +
               m.captured(first + 3).leftJustified(3, u'0').toLongLong();
    };
    // Ends sort before starts at the same instant: one cue following another does not overlap it.
    QList<std::pair<qint64, int>> edges;
    for (auto it = timing.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qint64 from = millis(m, 1);
        const qint64 to = millis(m, 5);
        // Cues whose end is not after their start add no edges, so they never count as shown.
        if (to > from)
            edges << std::pair(from, 1) << std::pair(to, -1);
    }
    // Pairs sort by instant, then by step. Since -1 sorts before 1, an end comes before a start at
    // the same instant. Cues 1–3 s and 3–5 s give steps +1, -1, +1, -1, so the running count peaks
    // at 1, not 2.
    std::sort(edges.begin(), edges.end());
    int shown = 0;
    int most = 0;
    // Running sum of starts minus ends; "most" keeps its highest value.
    for (const auto &[at, step] : edges)
        most = std::max(most, shown += step);
    return most;
}

// ---- Recipes --------------------------------------------------------------------------------

ToolResult compress(const ToolJob &job) {
    // Every recipe starts from the first video among the dropped files, through firstVideo.
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mp4"_s, u"compressé"_s);
    const QString level = job.options.string(u"level"_s);
    // "light" maps to CRF 20 and "strong" to CRF 30. Any other level, including an empty one, maps
    // to 25.
    const QString crf = level == u"light" ? u"20"_s : level == u"strong" ? u"30"_s : u"25"_s;
    encode(job, in, out,
           QStringList{u"-i"_s, in} + x264(crf, u"medium"_s) +
               QStringList{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"128k"_s, u"-movflags"_s, u"+faststart"_s, out});
    // Bytes saved are clamped at zero, so an output larger than its source reports 0 rather than a
    // negative figure.
    const qint64 saved = std::max<qint64>(0, sizeOf(in) - sizeOf(out));
    return done(out, u"Vidéo compressée · "_s + Formats::bytes(saved) + u" gagnés."_s, 180, saved);
}

ToolResult convert(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString fmt = format(job.options, u"mp4"_s);
    const QString out = output(job, in, fmt, {});
    QStringList args{u"-i"_s, in};
    // Only mp4 and mov get explicit H.264/AAC settings. Other formats leave ffmpeg to pick codecs
    // for their container.
    if (fmt == u"mp4" || fmt == u"mov")
        args += x264(u"20"_s, u"medium"_s) + QStringList{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"160k"_s};
    encode(job, in, out, args + QStringList{u"-movflags"_s, u"+faststart"_s, out});
    return done(out, u"Vidéo convertie en "_s + fmt.toUpper() + u"."_s, 120);
}

ToolResult proRes(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mov"_s, u"ProRes"_s);
    const QString p = job.options.string(u"prores"_s);
    // "proxy" maps to profile 0, "lt" to 1 and "422" to 2. "hq" and any other text map to 3. The
    // summary shows the choice upper-cased, for example "HQ".
    const QString profile = p == u"proxy" ? u"0"_s : p == u"lt" ? u"1"_s : p == u"422" ? u"2"_s : u"3"_s;
    encode(job, in, out,
           {u"-i"_s, in, u"-c:v"_s, u"prores_ks"_s, u"-profile:v"_s, profile, u"-pix_fmt"_s, u"yuv422p10le"_s,
            u"-vendor"_s, u"apl0"_s, u"-c:a"_s, u"pcm_s24le"_s, out});
    return done(out, u"Export ProRes (profil "_s + p.toUpper() + u")."_s, 150);
}

ToolResult proxy(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mov"_s, u"proxy"_s);
    // "scale=-2:1080" makes the height 1080 and keeps the width proportional and even. Profile 0
    // and 16-bit PCM keep the proxy light.
    encode(job, in, out,
           {u"-i"_s, in, u"-vf"_s, u"scale=-2:1080"_s, u"-c:v"_s, u"prores_ks"_s, u"-profile:v"_s, u"0"_s,
            u"-pix_fmt"_s, u"yuv422p10le"_s, u"-c:a"_s, u"pcm_s16le"_s, out});
    return done(out, u"Proxy 1080p ProRes généré."_s, 150);
}

// The recipes that filter the picture and keep the sound as it is.
void filterKeepingAudio(const ToolJob &job, const QString &in, const QString &out, const QString &filter,
                        const QString &crf, const QString &preset) {
    // Reads the source's facts once. The audio codec decides whether the sound is copied, and the
    // duration is passed to ffmpeg along with the job's context.
    const FFmpegService::MediaFacts source = FFmpegService::facts(in);
    ffmpeg(out,
           QStringList{u"-y"_s, u"-i"_s, in, u"-vf"_s, filter} + x264(crf, preset) + audioIntoMp4(source.audioCodec)
               << out,
           source.duration, job.context);
}

ToolResult denoise(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mp4"_s, u"denoise"_s);
    filterKeepingAudio(job, in, out, u"hqdn3d=4:3:6:4.5"_s, u"20"_s, u"medium"_s);
    return done(out, u"Bruit vidéo réduit."_s, 150);
}

ToolResult stripMetadata(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mp4"_s, u"sans-méta"_s);
    const FFmpegService::MediaFacts source = FFmpegService::facts(in);
    // "-map_metadata -1" drops the global metadata while "-c copy" keeps every stream as it is, so
    // nothing is re-encoded unless the audio must be.
    QStringList args{u"-y"_s, u"-i"_s, in, u"-map_metadata"_s, u"-1"_s, u"-c"_s, u"copy"_s};
    // Element 1 is the value after "-c:a". When it is not "copy", the appended "-c:a aac"
    // overrides "-c copy" for the audio alone, and the video is still copied.
    if (const QStringList audio = audioIntoMp4(source.audioCodec); audio.at(1) != u"copy")
        args += audio;
    ffmpeg(out, args + QStringList{u"-movflags"_s, u"+faststart"_s, out}, source.duration, job.context);
    return done(out, u"Métadonnées vidéo retirées."_s, 30);
}

ToolResult gif(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"gif"_s, {});
    // Drops to 12 frames per second and scales to 640 wide, then splits the picture in two. One
    // copy builds a palette with palettegen and the other is drawn with it by paletteuse, which
    // keeps GIF colours close to the source.
    encode(job, in, out,
           {u"-i"_s, in, u"-vf"_s,
            u"fps=12,scale=640:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse"_s, out});
    return done(out, u"GIF optimisé créé."_s, 120);
}

ToolResult frames(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString folder = Dest::folder(in, stem(in) + u" - frames"_s);
    job.context.adopt(folder);
    const double interval = job.options.number(u"intervalSeconds"_s);
    // The output given to encode is the folder itself; ffmpeg fills it with frame_0001.png and
    // onward. frameRate turns the interval into a rate, and the summary shows the interval's whole
    // seconds: 2.5 shows as "2s".
    encode(job, in, folder,
           {u"-i"_s, in, u"-vf"_s, u"fps="_s + frameRate(interval), imagePattern(folder, u"frame_%04d.png"_s)});
    return done(folder, u"Images extraites (1 toutes les %1s)."_s.arg(wholeSeconds(interval)), 90);
}

ToolResult contactSheet(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const std::optional<double> length = duration(in);
    // A missing or non-positive duration stops the recipe, since the sampling rate below divides
    // by it.
    if (!length || *length <= 0)
        throw ToolError::failed(u"Durée de la vidéo inconnue : planche-contact impossible."_s);
    const QString out = output(job, in, u"png"_s, u"planche"_s);
    // Sixteen instants spread evenly over the whole clip, the first at its start: one per cell,
    // whatever the clip's length.
    const QString rate = u"16/"_s + QString::number(*length, 'f', 3);
    // For an 80-second clip the rate is "16/80.000", one frame every 5 s, taken at 0, 5, … 75 s.
    // tile=4x4 packs those 16 frames, each 320 wide, into one 1280-wide image, and "-frames:v 1"
    // keeps only that first sheet.
    ffmpeg(out,
           QStringList{u"-y"_s, u"-i"_s, in, u"-vf"_s, u"fps="_s + rate + u",scale=320:-1,tile=4x4"_s, u"-frames:v"_s,
                       u"1"_s} +
               singleImage(out),
           length, job.context);
    return done(out, u"Planche-contact générée (grille 4×4)."_s, 120);
}

// Picks which crop reframe applies; both results are written as 1080-wide H.264.
enum class Ratio { vertical, square };

ToolResult reframe(const ToolJob &job, Ratio ratio) {
    const QString in = firstVideo(job.files).path();
    const bool vertical = ratio == Ratio::vertical;
    const QString suffix = vertical ? u"9x16"_s : u"1x1"_s;
    const QString out = output(job, in, u"mp4"_s, suffix);
    // The crop keeps the full height and takes a width of at most ih*9/16, or a square of the
    // smaller side; crop centres the kept area by default. A 1920×1080 source keeps a 607.5×1080
    // strip for 9:16, or 1080×1080 for square, before the scale.
    const QString filter =
        vertical ? u"crop='min(iw,ih*9/16)':ih,scale=1080:1920"_s : u"crop='min(iw,ih)':'min(iw,ih)',scale=1080:1080"_s;
    encode(job, in, out, QStringList{u"-i"_s, in, u"-vf"_s, filter} + t160(out));
    // The suffix doubles as the summary's ratio: "9x16" is shown as "9:16".
    return done(out, u"Recadré en "_s + QString(suffix).replace(u'x', u':') + u"."_s, 120);
}

ToolResult clip30(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const std::optional<double> length = duration(in);
    const QString out = output(job, in, u"mp4"_s, u"extrait-30s"_s);
    // Keeps at most the first 30 s. The duration passed along is 30, or the clip's own length when
    // it is shorter and known.
    ffmpeg(out,
           QStringList{u"-y"_s, u"-i"_s, in, u"-t"_s, u"30"_s} + x264(u"20"_s, u"veryfast"_s) +
               QStringList{u"-c:a"_s, u"aac"_s, out},
           std::min(length.value_or(30.0), 30.0), job.context);
    // A clip shorter than 30 seconds gives a shorter extract: the summary says how long it is.
    const FFmpegService::MediaFacts made = requireWritten(out, kNothingMade, true);
    // Prefers the duration read back from the written file. When that is unknown, it falls back to
    // the same expected length given to ffmpeg.
    const double seconds = made.duration.value_or(std::min(length.value_or(30.0), 30.0));
    const QString text = secondsText(seconds);
    // French uses the singular below 2. A 1.5 s source gives "Extrait de 1,5 seconde créé." and a
    // 12.34 s source gives "Extrait de 12,3 secondes créé."
    return ToolResult::ofFiles({out}, u"Extrait de %1 %2 créé."_s.arg(text, seconds < 2 ? u"seconde"_s : u"secondes"_s),
                               60);
}

// The text of a subtitle file, once it is known to be one the renderer gets through in reasonable
// time: a few megabytes of short lines, and no more cues on screen at once than a reader could
// follow. A million cues at once or a line of megabytes keep the renderer busy for many minutes.
QByteArray subtitleText(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const auto tooLarge = [&name] {
        return ToolError::badInput(
            u"Fichier de sous-titres trop volumineux : « %1 » dépasse %2 Mo."_s.arg(name).arg(kMaxSubtitleBytes >> 20));
    };
    // The size is checked before opening the file, so an oversized one is refused without being
    // read.
    if (QFileInfo(path).size() > kMaxSubtitleBytes)
        throw tooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError::failed(u"Lecture du fichier de sous-titres impossible."_s);
    // Reads at most one byte past the limit, so a file that grew after the size check is still
    // caught without reading all of it.
    const QByteArray bytes = file.read(kMaxSubtitleBytes + 1);
    if (bytes.size() > kMaxSubtitleBytes)
        throw tooLarge();
    // Line length is checked before counting cues.
    if (subtitleTooLong(QString::fromUtf8(bytes)))
        throw ToolError::badInput(
            u"Ligne de sous-titres trop longue dans « %1 » : %2 caractères au plus."_s.arg(name).arg(kMaxSubtitleLine));
    // A file with more than 100 cues overlapping at one instant is refused, and the message gives
    // the count found.
    if (const int crowd = simultaneousCues(QString::fromUtf8(bytes)); crowd > kMaxSimultaneousCues)
        throw ToolError::badInput(
            u"Trop de sous-titres affichés en même temps dans « %1 » (%2) : %3 au plus."_s.arg(name).arg(crowd).arg(
                kMaxSimultaneousCues));
    return bytes;
}

ToolResult burnSubtitles(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    // The subtitle file is the first dropped file whose extension is exactly "srt" or "vtt".
    const DroppedFile *subtitles =
        firstOf(job.files, [](const DroppedFile &f) { return f.ext == u"srt" || f.ext == u"vtt"; });
    if (!subtitles)
        throw ToolError::badInput(u"Déposez la vidéo ET son fichier .srt/.vtt ensemble."_s);
    // The subtitles filter opens its file with ffmpeg's own format detection: a playlist named
    // .srt would be followed like one named .mp4.
    FFmpegService::requireOwnMedia(subtitles->path());
    // Runs only after requireOwnMedia has returned, so the size, line and cue limits are applied
    // to a file that passed that check.
    const QByteArray text = subtitleText(subtitles->path());
    const QString out = output(job, in, u"mp4"_s, u"sous-titres"_s);
    // The filter graph reads quotes, colons, commas and brackets in a path as syntax: burn from a
    // copy whose name holds none of them. The copy holds the very bytes checked above, and goes
    // when the run ends, however it ends.
    const TemporaryFile copy(subtitles->ext);
    // The copy gets the same extension as the source, so the filter still sees an .srt or .vtt
    // file.
    QFile copyFile(copy.path());
    if (!copyFile.open(QIODevice::WriteOnly) || copyFile.write(text) != text.size() || !copyFile.flush()) {
        // errno is saved at once, before anything else in the error path can overwrite it.
        const int err = errno;
        throw FileSystemError::writeFailed(copy.path(), err);
    }
    // Closed before the filter opens the file, so every byte is on disk when ffmpeg reads it.
    copyFile.close();
    // TemporaryFile's paths cannot hold a quote; escaping one still keeps the single-quoted filter
    // value well formed.
    const QString subPath = QString(copy.path()).replace(u"'"_s, u"\\'"_s);
    // The TemporaryFile copy lives until the recipe returns, so it exists for the whole encode.
    filterKeepingAudio(job, in, out, u"subtitles='"_s + subPath + u"'"_s, u"20"_s, u"medium"_s);
    return done(out, u"Sous-titres incrustés."_s, 150);
}

// Target frame size for social, with the preset name used as the output suffix and in the summary.
struct SocialFormat {
    int width;
    int height;
    QString name;
};

// Unknown or empty presets fall back to 1080×1920 and are named "tiktok", so the suffix and
// summary never carry an unlisted name.
SocialFormat socialFormat(const QString &preset) {
    if (preset == u"youtube")
        return {1920, 1080, preset};
    if (preset == u"instagram")
        return {1080, 1080, preset};
    if (preset == u"reels" || preset == u"tiktok" || preset == u"shorts")
        return {1080, 1920, preset};
    if (preset == u"linkedin")
        return {1200, 627, preset};
    return {1080, 1920, u"tiktok"_s};
}

ToolResult social(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const SocialFormat f = socialFormat(job.options.string(u"preset"_s));
    const QString out = output(job, in, u"mp4"_s, f.name);
    const QString w = QString::number(f.width);
    const QString h = QString::number(f.height);
    // The picture is scaled down to fit inside w×h, keeping its shape, then padded with black to
    // exactly w×h and centred. A 1920×1080 source for the tiktok preset becomes 1080 wide and
    // about 608 high, with black bands above and below.
    const QString filter = u"scale="_s + w + u":"_s + h + u":force_original_aspect_ratio=decrease,pad="_s + w + u":"_s +
                           h + u":(ow-iw)/2:(oh-ih)/2:black"_s;
    encode(job, in, out, QStringList{u"-i"_s, in, u"-vf"_s, filter} + t160(out));
    return done(out, u"Export "_s + f.name + u" ("_s + w + u"×"_s + h + u")."_s, 120);
}

ToolResult blackBarRemover(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mp4"_s, u"sans-bandes"_s);
    // Runs cropdetect over the first 5 seconds only and writes to the null muxer, so nothing is
    // saved; its findings are read from the captured stderr.
    const QString report = FFmpegService::runCapturingStderr(
        {u"-i"_s, in, u"-t"_s, u"5"_s, u"-vf"_s, u"cropdetect=24:16:0"_s, u"-f"_s, u"null"_s, u"-"_s}, job.context);
    // detectedCrop keeps the last reported value, the one detected furthest into those 5 seconds.
    const std::optional<QString> crop = detectedCrop(report);
    if (!crop)
        throw ToolError::failed(u"Aucune bande noire détectée (ou cropdetect indisponible)."_s);
    filterKeepingAudio(job, in, out, u"crop="_s + *crop, u"20"_s, u"medium"_s);
    return done(out, u"Bandes noires retirées (crop="_s + *crop + u")."_s, 90);
}

ToolResult stabilize(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString out = output(job, in, u"mp4"_s, u"stabilisé"_s);
    // Declared before both passes, so the transforms file outlives the second pass and is removed
    // when the recipe leaves. Its path goes straight into the filter options, which is why
    // TemporaryFile keeps it to filter-safe characters.
    const TemporaryFile transforms(u"trf"_s);
    const FFmpegService::MediaFacts source = FFmpegService::facts(in);
    const std::optional<double> total = source.duration;
    // First pass: vidstabdetect measures the camera motion into the transforms file, writing no
    // video. It gets the first half of the run's stage range.
    ffmpeg(transforms.path(),
           {u"-y"_s, u"-i"_s, in, u"-vf"_s, u"vidstabdetect=result="_s + transforms.path(), u"-f"_s, u"null"_s, u"-"_s},
           total, job.context.stage(0, 0.5));
    // Second pass: vidstabtransform reads that file, smooths over 30 frames and sharpens lightly
    // with unsharp. It gets the second half of the stage range.
    ffmpeg(out,
           QStringList{u"-y"_s, u"-i"_s, in, u"-vf"_s,
                       u"vidstabtransform=input="_s + transforms.path() + u":smoothing=30,unsharp=5:5:0.8:3:3:0.4"_s} +
                   x264(u"20"_s, u"medium"_s) + audioIntoMp4(source.audioCodec)
               << out,
           total, job.context.stage(0.5, 1));
    return done(out, u"Vidéo stabilisée."_s, 180);
}

ToolResult upscale(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    // Only the exact preset "1080" targets 1080 lines; every other value, including the default
    // "tiktok", gives 2160. CRF 18 with the slow preset favours quality.
    const bool hd = job.options.string(u"preset"_s) == u"1080";
    const QString label = hd ? u"1080p"_s : u"4K"_s;
    const QString out = output(job, in, u"mp4"_s, label);
    filterKeepingAudio(job, in, out, u"scale=-2:"_s + (hd ? u"1080"_s : u"2160"_s) + u":flags=lanczos"_s, u"18"_s,
                       u"slow"_s);
    return done(out,
                u"Vidéo agrandie en "_s + label +
                    u" (Lanczos). L'IA ne s'applique pas aux vidéos : "
                    u"image par image sur le processeur, elle prendrait des heures."_s,
                200);
}

ToolResult trim(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString typedStart = job.options.string(u"rangeStart"_s).trimmed();
    // An empty start means 0. An empty end means the cut runs to the end of the video.
    const QString start = typedStart.isEmpty() ? u"0"_s : instant(typedStart);
    const QString typedEnd = job.options.string(u"rangeEnd"_s).trimmed();
    const QString end = typedEnd.isEmpty() ? QString() : instant(typedEnd);
    // Past the end ffmpeg writes a file without any stream and ends with success; an end before
    // the start only gets its English complaint. Both are told before it starts.
    if (!end.isEmpty() && secondsOf(end) <= secondsOf(start))
        throw ToolError::badInput(u"La fin (%1) doit venir après le début (%2)."_s.arg(end, start));
    // When the duration cannot be read, this check is skipped and ffmpeg runs anyway.
    if (const std::optional<double> length = duration(in); length && secondsOf(start) >= *length)
        throw ToolError::badInput(
            u"Le début (%1) est après la fin de la vidéo, qui dure %2 s."_s.arg(start, secondsText(*length)));
    const QString out = output(job, in, u"mp4"_s, u"trim"_s);
    // Both bounds are input options: "-to" after "-i" would count from the new zero at START and
    // keep END seconds instead of END − START.
    QStringList args{u"-y"_s, u"-ss"_s, start};
    if (!end.isEmpty())
        args << u"-to"_s << end;
    args << u"-i"_s << in;
    // No duration is passed to ffmpeg, even when the cut's length could be derived from the
    // bounds.
    ffmpeg(out, args + x264(u"20"_s, u"veryfast"_s) + QStringList{u"-c:a"_s, u"aac"_s, out}, std::nullopt, job.context);
    return done(out, u"Vidéo coupée ("_s + start + u" → "_s + (end.isEmpty() ? u"fin"_s : end) + u")."_s, 60);
}

ToolResult thumbnail(const ToolJob &job) {
    const QString in = firstVideo(job.files).path();
    const QString typed = job.options.string(u"rangeStart"_s).trimmed();
    // An empty field takes the frame at one second.
    const QString time = typed.isEmpty() ? u"00:00:01"_s : instant(typed);
    const QString out = output(job, in, u"png"_s, u"thumb"_s);
    // "-ss" before "-i" seeks in the input, and "-frames:v 1" writes one frame. singleImage keeps
    // a "%" in the output name literal.
    ffmpeg(out,
           QStringList{u"-y"_s, u"-ss"_s, time, u"-i"_s, in, u"-frames:v"_s, u"1"_s, u"-q:v"_s, u"2"_s} +
               singleImage(out),
           std::nullopt, job.context);
    // The last text is the message for a video too short to hold the chosen instant.
    return done(out, u"Miniature extraite à "_s + time + u"."_s, 30, 0,
                u"Aucune image à l'instant "_s + time + u" : la vidéo est plus courte."_s);
}

} // namespace

QString frameRate(double intervalSeconds) {
    // Intervals of 0.1 s or more become 1/interval, floored at 0.1 frames per second; anything
    // smaller, including NaN, gives 10. An interval of 2 gives 0.5, an interval of 60 gives 0.1
    // and an interval of 0.05 gives 10.
    const double rate = intervalSeconds >= 0.1 ? std::max(1.0 / intervalSeconds, 0.1) : 10.0;
    QString text = QString::number(rate, 'g', QLocale::FloatingPointShortest);
    // A whole rate is written with a decimal part, so 1 becomes "1.0". Texts with a point or an
    // exponent are kept as they are.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

std::optional<QString> detectedCrop(const QString &stderrText) {
    // Takes the text after the last "crop=" and keeps its first line, trimmed of spaces, tabs and
    // a trailing "\r". Text without any "crop=" is taken whole.
    const QString last = stderrText.split(u"crop="_s).constLast();
    QString crop = last.section(u'\n', 0, 0);
    while (!crop.isEmpty() && (crop.front() == u' ' || crop.front() == u'\t'))
        crop.remove(0, 1);
    while (!crop.isEmpty() && (crop.back() == u' ' || crop.back() == u'\t' || crop.back() == u'\r'))
        crop.chop(1);
    static const QRegularExpression numbers(u"^\\d+:\\d+:\\d+:\\d+$"_s);
    // Accepts only four colon-separated whole numbers: "crop=1920:800:0:140\r\n" gives
    // "1920:800:0:140". Anything else yields nullopt, which blackBarRemover reports as no bars
    // found.
    return numbers.match(crop).hasMatch() ? std::optional(crop) : std::nullopt;
}

bool mp4CarriesAudio(const QString &codec) {
    // Audio codec names that the recipes copy into an .mp4 as they are; the comparison is exact
    // and case-sensitive.
    static const QStringList carried{u"aac"_s, u"mp3"_s, u"ac3"_s, u"eac3"_s, u"alac"_s};
    return carried.contains(codec);
}

QList<ToolDescriptor> descriptors() {
    // Every recipe's run function is passed through FFmpegRecipe::removingOnFailure before it goes
    // into the catalog.
    const auto op = FFmpegRecipe::removingOnFailure;
    QList<ToolDescriptor> list{
        {.id = u"video-compress"_s,
         .name = u"Video Compress"_s,
         .category = ToolCategory::video,
         .summary = u"Réduit le poids d'une vidéo (H.264/H.265)."_s,
         .systemImage = u"arrow.down.right.and.arrow.up.left"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(compress),
         .options = {CommonOptions::level()}},
        {.id = u"video-convert"_s,
         .name = u"Video Convert"_s,
         .category = ToolCategory::video,
         .summary = u"MOV ↔ MP4, MKV/AVI → MP4, ProRes → H.264."_s,
         .systemImage = u"film.stack"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s, u"mov"_s},
         .run = op(convert),
         .options = {CommonOptions::outputFormat()}},
        {.id = u"prores-export"_s,
         .name = u"ProRes Export"_s,
         .category = ToolCategory::video,
         .summary = u"Exporte en ProRes 422 / HQ / LT / Proxy."_s,
         .systemImage = u"film"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mov"_s},
         .run = op(proRes),
         .options =
             {{.name = u"prores"_s,
               .type = OptionType::choice,
               .defaultValue = u"hq"_s,
               .label = u"Profil"_s,
               .flag = u"prores"_s,
               .valueName = u"P"_s,
               .help = u"profil ProRes : proxy, lt, 422, hq"_s,
               .control = ControlKind::segmented,
               .choices = {{u"Proxy"_s, u"proxy"_s}, {u"LT"_s, u"lt"_s}, {u"422"_s, u"422"_s}, {u"HQ"_s, u"hq"_s}}}}},
        {.id = u"create-proxy"_s,
         .name = u"Create Proxy"_s,
         .category = ToolCategory::video,
         .summary = u"Génère des proxies de montage 720p/1080p."_s,
         .systemImage = u"rectangle.on.rectangle"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mov"_s, u"mp4"_s},
         .run = op(proxy)},
        // The target height follows the preset ("1080", anything else 4K); no control edits it.
        {.id = u"video-upscale"_s,
         .name = u"Video Upscale"_s,
         .category = ToolCategory::video,
         .summary = u"Augmente la résolution (1080p → 4K)."_s,
         .systemImage = u"arrow.up.left.and.arrow.down.right"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(upscale),
         .options = {{.name = u"preset"_s,
                      .defaultValue = u"tiktok"_s,
                      .flag = u"preset"_s,
                      .valueName = u"P"_s,
                      .help = u"préréglage (tiktok, youtube, 4k…)"_s,
                      // The values the command line takes as this option's rather than as the
                      // name of a saved preset (any other text still gives 4K).
                      .choices = {{u"4K"_s, u"4k"_s},
                                  {u"1080p"_s, u"1080"_s},
                                  {u"TikTok"_s, u"tiktok"_s},
                                  {u"YouTube"_s, u"youtube"_s}}}}},
        {.id = u"video-denoise"_s,
         .name = u"Video Denoise"_s,
         .category = ToolCategory::video,
         .summary = u"Réduit le bruit vidéo, améliore l'image."_s,
         .systemImage = u"camera.filters"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(denoise)},
        {.id = u"video-stabilize"_s,
         .name = u"Video Stabilize"_s,
         .category = ToolCategory::video,
         .summary = u"Stabilisation automatique des plans."_s,
         .systemImage = u"hand.raised"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(stabilize)},
        {.id = u"create-gif"_s,
         .name = u"Create GIF"_s,
         .category = ToolCategory::video,
         .summary = u"Transforme une vidéo en GIF optimisé."_s,
         .systemImage = u"photo.stack"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"gif"_s},
         .run = op(gif)},
        {.id = u"extract-frames"_s,
         .name = u"Extract Frames"_s,
         .category = ToolCategory::video,
         .summary = u"Extrait des images à intervalle régulier."_s,
         .systemImage = u"square.grid.3x3"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"png"_s},
         .run = op(frames),
         .options = {{.name = u"intervalSeconds"_s,
                      .type = OptionType::number,
                      .defaultValue = 2.0,
                      .label = u"1 image toutes les "_s,
                      .flag = u"interval"_s,
                      .valueName = u"S"_s,
                      .help = u"secondes entre deux images extraites"_s,
                      .control = ControlKind::stepper,
                      .minimum = 1,
                      .maximum = 60,
                      .positive = true}}},
        {.id = u"burn-subtitles"_s,
         .name = u"Burn Subtitles"_s,
         .category = ToolCategory::video,
         .summary = u"Incruste les sous-titres dans la vidéo."_s,
         .systemImage = u"text.below.photo"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(burnSubtitles)},
        {.id = u"vertical-export"_s,
         .name = u"Vertical Export"_s,
         .category = ToolCategory::video,
         .summary = u"Recadre en 9:16 pour TikTok / Reels / Shorts."_s,
         .systemImage = u"rectangle.portrait"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op([](const ToolJob &job) { return reframe(job, Ratio::vertical); })},
        {.id = u"square-export"_s,
         .name = u"Square Export"_s,
         .category = ToolCategory::video,
         .summary = u"Recadre en format carré 1:1."_s,
         .systemImage = u"square"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op([](const ToolJob &job) { return reframe(job, Ratio::square); })},
        {.id = u"social-export"_s,
         .name = u"Social Media Export"_s,
         .category = ToolCategory::video,
         .summary = u"Presets YouTube / Insta / TikTok / LinkedIn / X."_s,
         .systemImage = u"square.and.arrow.up"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(social),
         .options = {{.name = u"preset"_s,
                      .type = OptionType::choice,
                      .defaultValue = u"tiktok"_s,
                      .label = u"Plateforme"_s,
                      .flag = u"preset"_s,
                      .valueName = u"P"_s,
                      .control = ControlKind::menu,
                      .choices = {{u"TikTok"_s, u"tiktok"_s},
                                  {u"Reels"_s, u"reels"_s},
                                  {u"Shorts"_s, u"shorts"_s},
                                  {u"YouTube"_s, u"youtube"_s},
                                  {u"Insta"_s, u"instagram"_s},
                                  {u"LinkedIn"_s, u"linkedin"_s}}}}},
        {.id = u"trim-video"_s,
         .name = u"Trim Video"_s,
         .category = ToolCategory::video,
         .summary = u"Coupe le début / la fin d'une vidéo."_s,
         .systemImage = u"scissors"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(trim),
         .options = {{.name = u"rangeStart"_s,
                      .label = u"Début"_s,
                      .flag = u"start"_s,
                      .valueName = u"T"_s,
                      .help = u"début (découpe, miniature)"_s,
                      .control = ControlKind::fieldPair,
                      .placeholder = u"00:00:05"_s},
                     {.name = u"rangeEnd"_s,
                      .label = u"Fin"_s,
                      .flag = u"end"_s,
                      .valueName = u"T"_s,
                      .help = u"fin (découpe)"_s,
                      .control = ControlKind::pairEnd,
                      .placeholder = u"00:00:20"_s}}},
        {.id = u"clip-30s"_s,
         .name = u"Extract 30s Clip"_s,
         .category = ToolCategory::video,
         .summary = u"Crée automatiquement un extrait de 30 secondes."_s,
         .systemImage = u"timer"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(clip30)},
        {.id = u"thumbnail-generator"_s,
         .name = u"Thumbnail Generator"_s,
         .category = ToolCategory::video,
         .summary = u"Choisit une frame et exporte une miniature."_s,
         .systemImage = u"photo.badge.plus"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"png"_s},
         .run = op(thumbnail),
         .options = {{.name = u"rangeStart"_s,
                      .label = u"Instant"_s,
                      .flag = u"start"_s,
                      .valueName = u"T"_s,
                      .help = u"début (découpe, miniature)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"00:00:01"_s}}},
        {.id = u"video-metadata-cleaner"_s,
         .name = u"Video Metadata Cleaner"_s,
         .category = ToolCategory::video,
         .summary = u"Supprime les métadonnées d'une vidéo."_s,
         .systemImage = u"eye.slash"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(stripMetadata)},
        {.id = u"black-bar-remover"_s,
         .name = u"Black Bar Remover"_s,
         .category = ToolCategory::video,
         .summary = u"Détecte et recadre les bandes noires."_s,
         .systemImage = u"rectangle.compress.vertical"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"mp4"_s},
         .run = op(blackBarRemover)},
        {.id = u"shot-contact-sheet"_s,
         .name = u"Shot Contact Sheet"_s,
         .category = ToolCategory::video,
         .summary = u"Planche-contact des rushes."_s,
         .systemImage = u"rectangle.grid.3x2"_s,
         .acceptedExtensions = ToolRegistry::vid(),
         .outputExtensions = QStringList{u"png"_s},
         .run = op(contactSheet)},
    };
    // Every recipe is an ffmpeg encode.
    for (ToolDescriptor &d : list)
        d.heavy = true;
    return list;
}

} // namespace VideoTools
