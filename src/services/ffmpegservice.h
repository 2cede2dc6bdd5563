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
    explicit FFmpegError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }
    QString message() const { return m_message; }

    static FFmpegError notFound();
    // "ffmpeg a échoué (code N)." then a line feed and the last 1500 characters of `stderrText`.
    static FFmpegError exited(int code, const QString &stderrText);

private:
    QString m_message;
};

// Turns ffmpeg's "-progress" stream into fractions of `totalSeconds`. Lines are joined across
// reads, so a line split between two chunks counts once, whole.
class ProgressParser {
public:
    explicit ProgressParser(double totalSeconds) : m_total(totalSeconds) {}
    // The fractions of the complete "out_time_ms=" lines `chunk` ends, in order.
    QList<double> feed(const QByteArray &chunk);

private:
    double m_total;
    QByteArray m_pending; // the start of a line whose end has not been read yet
};

// A usable ffmpeg: TOBRIX_FFMPEG when set (and then only that), else an ffmpeg beside the
// Tobrix executable, the fixed install paths, then the folders of PATH.
std::optional<QString> locate();
// ffprobe likewise (TOBRIX_FFPROBE), without the candidate beside the executable.
std::optional<QString> locateProbe();

// Runs ffmpeg with `arguments` (never through a shell) until it ends. With a total, ffmpeg is
// asked for its progress stream and `context` receives the fraction done. Cancelling `context`
// kills ffmpeg at once and throws ToolError::cancelled. Throws FFmpegError otherwise.
void run(const QStringList &arguments, std::optional<double> totalSeconds, const RunContext &context);

// Runs ffmpeg for what it writes on its error stream (analysis filters), whatever its exit status.
QString runCapturingStderr(const QStringList &arguments, const RunContext &context);

// The duration of a media file in seconds, from ffprobe; nothing when it cannot be told.
std::optional<double> duration(const QString &path);
// What one ffprobe run tells of a media file: its duration, and the codec of its first audio
// stream (an empty text when it has none). Both are absent when ffprobe cannot tell.
struct MediaFacts {
    std::optional<double> duration;
    std::optional<QString> audioCodec;
};
MediaFacts facts(const QString &path);

// The text of ffprobe's single value output: a finite decimal number, or nothing.
std::optional<double> parseSeconds(const QByteArray &output);

} // namespace FFmpegService
