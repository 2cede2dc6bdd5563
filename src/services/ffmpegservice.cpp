#include "ffmpegservice.h"

#include "core/logging.h"
#include "core/toolengine.h"
#include "platform/childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace FFmpegService {

namespace {

// The error text keeps the end of what ffmpeg said: the reason sits on its last lines.
constexpr qsizetype kTailChars = 1500;
constexpr qsizetype kTailLines = 6;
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
        const int status = ChildProcess::run({*ffprobe,
                                              QStringList{u"-protocol_whitelist"_s, u"file"_s} + arguments,
                                              [&output](const QByteArray &chunk) { output += chunk; },
                                              {},
                                              {}});
        if (status != 0) {
            qCInfo(lcFfmpeg) << "ffprobe" << arguments << "ended with status" << status;
            return std::nullopt;
        }
    } catch (const ChildProcess::LaunchError &e) {
        qCWarning(lcFfmpeg) << "Cannot start ffprobe:" << e.description();
        return std::nullopt;
    }
    return output;
}

} // namespace

FFmpegError FFmpegError::notFound() {
    return FFmpegError(u"ffmpeg introuvable. Installez-le avec : sudo apt install ffmpeg"_s);
}

FFmpegError FFmpegError::exited(int code, const QString &stderrText) {
    return FFmpegError(u"ffmpeg a échoué (code %1).\n"_s.arg(code) + meaningfulTail(stderrText),
                       reportsDiskFull(stderrText));
}

QString meaningfulTail(const QString &stderrText) {
    // Even with -hide_banner an old or wrapped ffmpeg may print its banner: its version line and
    // indented build configuration say nothing about this run.
    static const QStringList noise{u"ffmpeg version"_s, u"built with"_s, u"configuration:"_s, u"libav"_s,    u"libsw"_s,
                                   u"libpostproc"_s,    u"frame="_s,     u"size="_s,          u"Press [q]"_s};
    QStringList kept;
    const QStringList lines = QString(stderrText).replace(u'\r', u'\n').split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend() && kept.size() < kTailLines; ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty() ||
            std::any_of(noise.cbegin(), noise.cend(), [&line](const QString &n) { return line.startsWith(n); }))
            continue;
        kept.prepend(*it);
    }
    return kept.join(u'\n').right(kTailChars);
}

bool reportsDiskFull(const QString &stderrText) {
    return stderrText.contains(u"No space left on device"_s) || stderrText.contains(u"Disk quota exceeded"_s);
}

QStringList guarded(const QStringList &arguments) {
    QStringList list{u"-hide_banner"_s};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // An option's value never stands where an option is expected, so "-i" here is the flag.
        if (arguments.at(i) == u"-i")
            list << u"-protocol_whitelist"_s << u"file"_s;
        list << arguments.at(i);
        if (arguments.at(i) == u"-i" && i + 1 < arguments.size())
            list << arguments.at(++i);
    }
    return list;
}

QList<double> ProgressParser::feed(const QByteArray &chunk) {
    QList<double> fractions;
    m_pending += chunk;
    const qsizetype lastBreak = m_pending.lastIndexOf('\n');
    if (lastBreak < 0)
        return fractions;
    const QByteArray complete = m_pending.left(lastBreak);
    m_pending.remove(0, lastBreak + 1);
    static const QByteArray key("out_time_ms=");
    for (const QByteArray &line : complete.split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        // ffmpeg writes microseconds under this key.
        const double micros = line.mid(key.size()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(micros))
            continue;
        if (m_total > 0)
            fractions << std::min(micros / 1e6 / m_total, 1.0);
        else
            m_lastSeconds = micros / 1e6;
    }
    return fractions;
}

std::optional<double> ProgressParser::setTotal(double totalSeconds) {
    m_total = totalSeconds;
    if (!(m_total > 0) || !m_lastSeconds)
        return std::nullopt;
    return std::min(*std::exchange(m_lastSeconds, std::nullopt) / m_total, 1.0);
}

std::optional<QString> locate() {
    return find("TOBRIX_FFMPEG", u"ffmpeg"_s, true);
}

std::optional<QString> locateProbe() {
    return find("TOBRIX_FFPROBE", u"ffprobe"_s, false);
}

std::optional<double> headerDuration(const QByteArray &stderrText) {
    static const QRegularExpression line(u"^\\s+Duration: (\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)"_s,
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(stderrText));
    if (!m.hasMatch())
        return std::nullopt;
    const double seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    return seconds > 0 && std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}

namespace {

// How many bytes of the error stream may come before the input's description: past them, the
// duration is no longer looked for.
constexpr qsizetype kHeaderBytes = 64 * 1024;

QString runFFmpeg(const QStringList &arguments, std::optional<double> totalSeconds, bool totalFromHeader,
                  const RunContext &context) {
    const std::optional<QString> ffmpeg = locate();
    if (!ffmpeg)
        throw FFmpegError::notFound();
    QStringList list = guarded(arguments);
    const bool progress = totalSeconds || totalFromHeader;
    if (progress)
        list = QStringList{list.takeFirst(), u"-progress"_s, u"pipe:1"_s, u"-nostats"_s} + list;

    ProgressParser parser(totalSeconds.value_or(0));
    QByteArray stderrBytes;
    QByteArray header; // the start of the error stream, while the duration is looked for
    bool lookForDuration = totalFromHeader && !totalSeconds;
    const auto onProgress = [&](const QByteArray &chunk) {
        for (const double fraction : parser.feed(chunk))
            context.report(fraction);
    };
    const auto onStderr = [&](const QByteArray &chunk) {
        if (lookForDuration) {
            header += chunk;
            if (const std::optional<double> total = headerDuration(header)) {
                if (const std::optional<double> fraction = parser.setTotal(*total))
                    context.report(*fraction);
                lookForDuration = false;
            } else if (header.size() > kHeaderBytes || header.contains("\nOutput #0")) {
                lookForDuration = false;
            }
            if (!lookForDuration)
                header.clear();
        }
        stderrBytes += chunk;
        if (stderrBytes.size() > 2 * kKeptStderrBytes)
            stderrBytes.remove(0, stderrBytes.size() - kKeptStderrBytes);
    };
    int status = 0;
    try {
        status = ChildProcess::run({*ffmpeg, list, progress ? ChildProcess::Chunk(onProgress) : nullptr, onStderr,
                                    [&context] { return context.isCancelled(); },
                                    [&context] { return context.isPaused(); }});
    } catch (const ChildProcess::LaunchError &e) {
        throw FFmpegError(launchFailure(e));
    }
    const QString said = QString::fromUtf8(stderrBytes);
    if (status != 0)
        throw FFmpegError::exited(status, said);
    return said;
}

} // namespace

QString run(const QStringList &arguments, std::optional<double> totalSeconds, const RunContext &context) {
    return runFFmpeg(arguments, totalSeconds, false, context);
}

QString runWithProgress(const QStringList &arguments, const RunContext &context) {
    return runFFmpeg(arguments, std::nullopt, true, context);
}

QString runCapturingStderr(const QStringList &arguments, const RunContext &context) {
    const std::optional<QString> ffmpeg = locate();
    if (!ffmpeg)
        throw FFmpegError::notFound();
    QByteArray stderrBytes;
    try {
        ChildProcess::run({*ffmpeg, guarded(arguments), nullptr, [&](const QByteArray &chunk) { stderrBytes += chunk; },
                           [&context] { return context.isCancelled(); }, [&context] { return context.isPaused(); }});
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
    return facts(path).duration;
}

namespace {

// What identifies a file's content for the facts kept in memory.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Identity &o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::optional<Identity> identityOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct Known {
    Identity identity;
    MediaFacts facts;
};

// The last files probed (a run reads a handful); shared by the threads of a batch.
constexpr qsizetype kKnownFiles = 32;
QMutex knownLock;
QHash<QString, Known> known;

MediaFacts probeFacts(const QString &path) {
    const auto output =
        probe({u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration,format_name:stream=codec_type,codec_name"_s,
               u"-of"_s, u"json"_s, path});
    if (!output)
        return {};
    const QJsonObject info = QJsonDocument::fromJson(*output).object();
    const QJsonObject format = info.value(u"format"_s).toObject();
    MediaFacts f;
    f.duration = parseSeconds(format.value(u"duration"_s).toString().toUtf8());
    f.format = format.value(u"format_name"_s).toString();
    f.audioCodec = QString();
    const QJsonArray streams = info.value(u"streams"_s).toArray();
    f.streams = int(streams.size());
    for (const QJsonValue &s : streams)
        if (s.toObject().value(u"codec_type"_s).toString() == u"audio") {
            f.audioCodec = s.toObject().value(u"codec_name"_s).toString();
            break;
        }
    return f;
}

} // namespace

MediaFacts facts(const QString &path) {
    const std::optional<Identity> identity = identityOf(path);
    if (identity) {
        const QMutexLocker lock(&knownLock);
        const auto it = known.constFind(path);
        if (it != known.cend() && it->identity == *identity)
            return it->facts;
    }
    const MediaFacts f = probeFacts(path);
    // Kept only when ffprobe told something and the file did not change while it read it.
    if (identity && f.streams > 0 && identityOf(path) == identity) {
        const QMutexLocker lock(&knownLock);
        if (known.size() >= kKnownFiles)
            known.clear();
        known.insert(path, {*identity, f});
    }
    return f;
}

bool reportsWrittenMedia(const QString &stderrText) {
    // The last such line is ffmpeg's closing report for the (only) output.
    static const QRegularExpression report(u"video:(\\d+)[kK]i?B audio:(\\d+)[kK]i?B subtitle:(\\d+)[kK]i?B"_s);
    QRegularExpressionMatch last;
    for (auto it = report.globalMatch(stderrText); it.hasNext();)
        last = it.next();
    if (!last.hasMatch())
        return false;
    return last.captured(1).toLongLong() + last.captured(2).toLongLong() + last.captured(3).toLongLong() > 0;
}

bool readsOtherFiles(const QString &format) {
    // Demuxers that open the files or addresses their input names, or run a script.
    static const QStringList listing{u"hls"_s, u"applehttp"_s, u"concat"_s, u"dash"_s,     u"imf"_s,
                                     u"sdp"_s, u"rtp"_s,       u"rtsp"_s,   u"avisynth"_s, u"vapoursynth"_s};
    const QStringList names = format.split(u',', Qt::SkipEmptyParts);
    return std::any_of(names.cbegin(), names.cend(), [](const QString &n) { return listing.contains(n.trimmed()); });
}

namespace {

// What ffmpeg reads to tell a file's format: it decides on the first 2 KB when a container's own
// signature is there, and reads further only when nothing is sure.
constexpr qsizetype kLookedAtBytes = 64 * 1024;

// Whether `start` (the first bytes of a file) is a common media container by its signature, and
// holds none of the marks by which ffmpeg takes a file for a playlist or a script (a DASH or IMF
// description anywhere in it, for instance).
bool isPlainMedia(const QByteArray &start) {
    if (start.size() < 16)
        return false;
    const auto at = [&](qsizetype offset, const char *bytes, qsizetype n) {
        return start.size() >= offset + n && std::memcmp(start.constData() + offset, bytes, size_t(n)) == 0;
    };
    const auto byte = [&](qsizetype i) { return quint8(start.at(i)); };
    const bool mpegTs = byte(0) == 0x47 && start.size() > 376 && byte(188) == 0x47 && byte(376) == 0x47;
    const bool signed_ = at(4, "ftyp", 4) || at(0, "\x1A\x45\xDF\xA3", 4) || at(0, "RIFF", 4) || at(0, "OggS", 4) ||
                         at(0, "fLaC", 4) || at(0, "ID3", 3) || at(0, "FLV\x01", 4) || at(0, "FORM", 4) ||
                         at(0, "caff", 4) || at(0, "#!AMR", 5) || at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8) ||
                         at(0, "\x00\x00\x01\xBA", 4) || mpegTs;
    if (!signed_)
        return false;
    static const QByteArrayList marks{"#EXTM3U", "ffconcat", "<MPD", "<mpd", "CompositionPlaylist", "<?xml"};
    return std::none_of(marks.cbegin(), marks.cend(), [&](const QByteArray &m) { return start.contains(m); });
}

} // namespace

void requireOwnMedia(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const auto refuse = [&name](const QString &what) {
        return ToolError::badInput(
            u"« %1 » n'est pas un fichier audio ou vidéo mais une liste qui renvoie à d'autres fichiers (%2) : "
            u"il n'est pas ouvert."_s.arg(name, what));
    };
    // The playlist formats are told by their first bytes; looking at them first means ffprobe
    // never opens what such a file names.
    QFile file(path);
    QByteArray start;
    if (file.open(QIODevice::ReadOnly)) {
        start = file.read(kLookedAtBytes);
        QByteArray head = start.left(64);
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        head = head.trimmed();
        if (head.startsWith("#EXTM3U"))
            throw refuse(u"HLS"_s);
        if (head.startsWith("ffconcat"))
            throw refuse(u"concat"_s);
        if (head.startsWith("<?xml") || head.startsWith("<MPD") || head.startsWith("<Composition"))
            throw refuse(u"XML"_s);
    }
    // A file that opens as a common media container, with nothing of a playlist in the part ffmpeg
    // looks at to tell its format, is one: no ffprobe needs to start (it costs more than a short
    // recipe). Anything else is asked of ffprobe.
    if (isPlainMedia(start))
        return;
    const MediaFacts f = facts(path);
    if (readsOtherFiles(f.format))
        throw refuse(f.format.section(u',', 0, 0));
}

} // namespace FFmpegService
