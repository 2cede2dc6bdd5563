#pragma once

#include "core/runcontext.h"
#include "core/tobrixerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The one place that starts the ffmpeg and ffprobe executables. Nothing is cached between calls:
// the executables are looked up again on every run.
namespace FFmpegService {

// What the user sees when ffmpeg is missing, fails to start or ends with an error.
class FFmpegError : public TobrixError {
public:
    explicit FFmpegError(QString message, bool diskFull = false)
        : m_message(std::move(message)), m_diskFull(diskFull) {}
    QString description() const override { return m_message; }
    QString message() const { return m_message; }
    // ffmpeg said it could not write for want of room; the caller, who knows the output, turns
    // this into the full-disk error naming its folder.
    bool diskFull() const { return m_diskFull; }

    static FFmpegError notFound();
    // "ffmpeg a échoué (code N)." then a line feed and the meaningful tail of `stderrText`.
    static FFmpegError exited(int code, const QString &stderrText);

private:
    QString m_message;
    bool m_diskFull = false;
};

// The part of ffmpeg's error stream worth showing: its last lines that say something (no banner,
// build configuration, statistics or blank lines), at most 1500 characters.
QString meaningfulTail(const QString &stderrText);
// True when ffmpeg's error stream reports a full disk or an exhausted quota.
bool reportsDiskFull(const QString &stderrText);

// Turns ffmpeg's "-progress" stream into fractions of `totalSeconds`. Lines are joined across
// reads, so a line split between two chunks counts once, whole.
class ProgressParser {
public:
    explicit ProgressParser(double totalSeconds) : m_total(totalSeconds) {}
    // The total once known (read from ffmpeg's own description of its input), and then the
    // fraction of the latest position read before it, if any.
    std::optional<double> setTotal(double totalSeconds);
    // The fractions of the complete "out_time_ms=" lines `chunk` ends, in order.
    QList<double> feed(const QByteArray &chunk);

private:
    double m_total;
    std::optional<double> m_lastSeconds; // the latest position read while the total was unknown
    QByteArray m_pending;                // the start of a line whose end has not been read yet
};

// A usable ffmpeg: TOBRIX_FFMPEG when set (and then only that), else an ffmpeg beside the
// Tobrix executable, the fixed install paths, then the folders of PATH.
std::optional<QString> locate();
// ffprobe likewise (TOBRIX_FFPROBE), without the candidate beside the executable.
std::optional<QString> locateProbe();

// Runs ffmpeg with `arguments` (never through a shell) until it ends. With a total, ffmpeg is
// asked for its progress stream and `context` receives the fraction done. Cancelling `context`
// kills ffmpeg at once and throws ToolError::cancelled. Throws FFmpegError otherwise.
// ffmpeg is started without its banner, and every input ("-i") may only be read as a local file
// (no network protocol, whatever a playlist inside it names). Returns the end of what ffmpeg
// wrote on its error stream: it may report a failed write even when it ends with status 0.
QString run(const QStringList &arguments, std::optional<double> totalSeconds, const RunContext &context);
// The same with the progress total taken from the duration ffmpeg itself prints for its first input
// ("  Duration: 00:01:02.50, …"): no ffprobe starts. A run whose input tells no duration shows
// progress without a fraction.
QString runWithProgress(const QStringList &arguments, const RunContext &context);
// The first input's duration in what ffmpeg prints on its error stream, in seconds.
std::optional<double> headerDuration(const QByteArray &stderrText);

// The argument list as ffmpeg receives it: "-hide_banner" first and "-protocol_whitelist file"
// before every "-i".
QStringList guarded(const QStringList &arguments);

// Runs ffmpeg for what it writes on its error stream (analysis filters), whatever its exit status.
QString runCapturingStderr(const QStringList &arguments, const RunContext &context);

// The duration of a media file in seconds, from ffprobe; nothing when it cannot be told. The
// same as facts(path).duration, and as cheap after it.
std::optional<double> duration(const QString &path);
// What one ffprobe run tells of a media file: its duration, and the codec of its first audio
// stream (an empty text when it has none). Both are absent when ffprobe cannot tell.
struct MediaFacts {
    std::optional<double> duration;
    std::optional<QString> audioCodec;
    // The demuxer's names as ffprobe gives them ("mov,mp4,m4a,3gp,3g2,mj2"); empty when unknown.
    QString format;
    // The streams of every kind; 0 when ffprobe cannot tell.
    int streams = 0;
};
// One ffprobe run per file as it stands: asked again for a file whose identity (device, inode,
// size, modification time) has not changed, the answer comes from memory. A recipe asks for its
// input's facts up to three times (the playlist check, the codec choice, the progress total).
MediaFacts facts(const QString &path);

// Whether ffmpeg's closing report on its error stream ("video:…kB audio:…kB …") says it wrote
// media data: some kilobytes of video, audio or subtitles. Absent or all zero: it did not.
bool reportsWrittenMedia(const QString &stderrText);

// Refuses an input that is not a media file of its own but a list naming other files (an HLS or
// DASH playlist, an ffconcat script… named .mp4 or .srt): ffmpeg would read whatever local file
// it names. Throws ToolError::badInput naming the file. Files ffprobe cannot read pass: ffmpeg
// then reports them itself.
void requireOwnMedia(const QString &path);

// Whether a demuxer name reads other files than the one given (a playlist, a script).
bool readsOtherFiles(const QString &format);

// The text of ffprobe's single value output: a finite decimal number, or nothing.
std::optional<double> parseSeconds(const QByteArray &output);

} // namespace FFmpegService
