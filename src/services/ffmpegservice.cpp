#include "ffmpegservice.h"

#include "platform/childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace FFmpegService {

namespace {

// The error text keeps the end of what ffmpeg said: the reason sits on its last lines.
constexpr qsizetype kTailChars = 1500;
// Bytes of the error stream kept while ffmpeg runs; far more than the tail needs, yet bounded
// on a run that prints statistics for an hour.
constexpr qsizetype kKeptStderrBytes = 64 * 1024;

const QStringList kFixedFolders{u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s, u"/usr/bin"_s};

bool usable(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> find(const char *overrideVariable, const QString &name, bool besideExecutable) {
    if (qEnvironmentVariableIsSet(overrideVariable)) {
        const QString chosen = qEnvironmentVariable(overrideVariable);
        return usable(chosen) ? std::optional(chosen) : std::nullopt;
    }
    QStringList candidates;
    if (besideExecutable && QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(name);
    for (const QString &folder : kFixedFolders)
        candidates << folder + u'/' + name;
    for (const QString &candidate : std::as_const(candidates))
        if (usable(candidate))
            return candidate;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? std::nullopt : std::optional(onPath);
}

QString launchFailure(const ChildProcess::LaunchError &e) {
    return u"Lancement de ffmpeg impossible : "_s + e.description();
}

// Runs ffprobe for one value printed alone on its standard output; nothing when ffprobe is
// missing, cannot start or fails.
std::optional<QByteArray> probe(const QStringList &arguments) {
    const std::optional<QString> ffprobe = locateProbe();
    if (!ffprobe)
        return std::nullopt;
    QByteArray output;
    try {
        const int status =
            ChildProcess::run({*ffprobe, arguments, [&output](const QByteArray &chunk) { output += chunk; }, {}, {}});
        if (status != 0)
            return std::nullopt;
    } catch (const ChildProcess::LaunchError &) {
        return std::nullopt;
    }
    return output;
}

} // namespace

FFmpegError FFmpegError::notFound() {
    return FFmpegError(u"ffmpeg introuvable. Installez-le avec : sudo apt install ffmpeg"_s);
}

FFmpegError FFmpegError::exited(int code, const QString &stderrText) {
    return FFmpegError(u"ffmpeg a échoué (code %1).\n"_s.arg(code) + stderrText.right(kTailChars));
}

QList<double> ProgressParser::feed(const QByteArray &chunk) {
    QList<double> fractions;
    m_pending += chunk;
    const qsizetype lastBreak = m_pending.lastIndexOf('\n');
    if (lastBreak < 0)
        return fractions;
    const QByteArray complete = m_pending.left(lastBreak);
    m_pending.remove(0, lastBreak + 1);
    if (!(m_total > 0))
        return fractions;
    static const QByteArray key("out_time_ms=");
    for (const QByteArray &line : complete.split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        // ffmpeg writes microseconds under this key.
        const double micros = line.mid(key.size()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(micros))
            fractions << std::min(micros / 1e6 / m_total, 1.0);
    }
    return fractions;
}

std::optional<QString> locate() {
    return find("TOBRIX_FFMPEG", u"ffmpeg"_s, true);
}

std::optional<QString> locateProbe() {
    return find("TOBRIX_FFPROBE", u"ffprobe"_s, false);
}

void run(const QStringList &arguments, std::optional<double> totalSeconds, const RunContext &context) {
    const std::optional<QString> ffmpeg = locate();
    if (!ffmpeg)
        throw FFmpegError::notFound();
    QStringList list = arguments;
    if (totalSeconds)
        list = QStringList{u"-progress"_s, u"pipe:1"_s, u"-nostats"_s} + arguments;

    ProgressParser parser(totalSeconds.value_or(0));
    QByteArray stderrBytes;
    const auto onProgress = [&](const QByteArray &chunk) {
        for (const double fraction : parser.feed(chunk))
            context.report(fraction);
    };
    const auto onStderr = [&](const QByteArray &chunk) {
        stderrBytes += chunk;
        if (stderrBytes.size() > 2 * kKeptStderrBytes)
            stderrBytes.remove(0, stderrBytes.size() - kKeptStderrBytes);
    };
    int status = 0;
    try {
        status = ChildProcess::run({*ffmpeg, list, totalSeconds ? ChildProcess::Chunk(onProgress) : nullptr, onStderr,
                                    [&context] { return context.isCancelled(); }});
    } catch (const ChildProcess::LaunchError &e) {
        throw FFmpegError(launchFailure(e));
    }
    if (status != 0)
        throw FFmpegError::exited(status, QString::fromUtf8(stderrBytes));
}

QString runCapturingStderr(const QStringList &arguments, const RunContext &context) {
    const std::optional<QString> ffmpeg = locate();
    if (!ffmpeg)
        throw FFmpegError::notFound();
    QByteArray stderrBytes;
    try {
        ChildProcess::run({*ffmpeg, arguments, nullptr, [&](const QByteArray &chunk) { stderrBytes += chunk; },
                           [&context] { return context.isCancelled(); }});
    } catch (const ChildProcess::LaunchError &e) {
        throw FFmpegError(launchFailure(e));
    }
    return QString::fromUtf8(stderrBytes);
}

std::optional<double> parseSeconds(const QByteArray &output) {
    bool ok = false;
    const double seconds = QString::fromUtf8(output).trimmed().toDouble(&ok);
    return ok && std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}

std::optional<double> duration(const QString &path) {
    const auto output = probe({u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s,
                               u"default=noprint_wrappers=1:nokey=1"_s, path});
    return output ? parseSeconds(*output) : std::nullopt;
}

MediaFacts facts(const QString &path) {
    const auto output = probe({u"-v"_s, u"error"_s, u"-show_entries"_s,
                               u"format=duration:stream=codec_type,codec_name"_s, u"-of"_s, u"json"_s, path});
    if (!output)
        return {};
    const QJsonObject info = QJsonDocument::fromJson(*output).object();
    MediaFacts f;
    f.duration = parseSeconds(info.value(u"format"_s).toObject().value(u"duration"_s).toString().toUtf8());
    f.audioCodec = QString();
    const QJsonArray streams = info.value(u"streams"_s).toArray();
    for (const QJsonValue &s : streams)
        if (s.toObject().value(u"codec_type"_s).toString() == u"audio") {
            f.audioCodec = s.toObject().value(u"codec_name"_s).toString();
            break;
        }
    return f;
}

} // namespace FFmpegService
