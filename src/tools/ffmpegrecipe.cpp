/*
 * Shared steps of the ffmpeg recipes, from vetting the input to deciding whether ffmpeg's output
 * counts as a result. A recipe claims its output with output(), which adopts it into the run's
 * context. It then runs ffmpeg through ffmpeg() or encode() and finishes with done() or
 * requireWritten(). checked() turns full-disk reports into an ENOSPC write error, and it records
 * the output's size and time in the mutex-guarded `reported` table when the run reports media
 * written. requireWritten() consumes that entry to skip ffprobe for an unchanged file.
 */
#include "ffmpegrecipe.h"

#include "core/dest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace FFmpegRecipe {

namespace {

// Whether the file system holding `path` has (next to) no room left. Asked only once an output
// turned out empty or unreadable, to tell a full disk from a failed recipe.
bool nearlyFull(const QString &path) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
        return false;
    // f_bavail is counted in f_frsize units, and under 1 MiB counts as full. A failed statvfs
    // answers false, so the caller raises an ordinary failure.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) < 1024 * 1024;
}

// Whether a still image ffmpeg wrote is whole: its format's closing bytes are there and its
// declared size is the file's. Decoding it would pull the image libraries into the command line,
// and ffprobe reads "%" in an image's name as a frame-number pattern.
bool stillIsWhole(const QString &path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Twelve bytes cover each signature tested and the 32-bit size fields at offsets 2 and 4.
    const QByteArray head = in.read(12);
    const qint64 size = in.size();
    const auto littleEndian32 = [&](int at) {
        return qint64(quint8(head[at])) | qint64(quint8(head[at + 1])) << 8 | qint64(quint8(head[at + 2])) << 16 |
               qint64(quint8(head[at + 3])) << 24;
    };
    const auto tail = [&](qint64 n) {
        in.seek(std::max<qint64>(0, size - n));
        return in.read(n);
    };
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return size > 8 + 25 + 12 && tail(8) == QByteArray("IEND\xae\x42\x60\x82", 8);
    if (head.startsWith("\xff\xd8"))
        return size > 4 && tail(2) == "\xff\xd9";
    if (head.size() == 12 && head.startsWith("BM"))
        return littleEndian32(2) == size;
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return littleEndian32(4) + 8 == size;
    // Any other content, including a file shorter than its signature, is not whole.
    return false;
}

// The outputs whose ffmpeg run reported media data written, as they were when it ended: a file
// changed since (or replaced) is probed like any other.
struct Reported {
    qint64 size = 0;
    QDateTime modified;
};
QMutex reportedLock;
QHash<QString, Reported> reported;

void noteReported(const QString &out) {
    const QFileInfo info(out);
    if (!info.isFile() || info.size() == 0)
        return;
    const QMutexLocker lock(&reportedLock);
    // Past 256 entries the table is dropped whole; a lost entry only costs a later ffprobe.
    if (reported.size() > 256)
        reported.clear();
    reported.insert(info.absoluteFilePath(), {info.size(), info.lastModified()});
}

bool takeReported(const QString &path) {
    const QFileInfo info(path);
    const QMutexLocker lock(&reportedLock);
    const auto it = reported.constFind(info.absoluteFilePath());
    if (it == reported.cend())
        return false;
    const bool same = info.isFile() && it->size == info.size() && it->modified == info.lastModified();
    // The entry is erased even when stale, so one report vouches for one check only.
    reported.erase(it);
    return same;
}

} // namespace

const QString kNothingMade = u"ffmpeg n'a rien produit à partir de cette vidéo."_s;

const DroppedFile &withContent(const DroppedFile &file) {
    if (QFileInfo(file.path()).size() == 0)
        throw ToolError::badInput(u"Le fichier « %1 » est vide."_s.arg(QFileInfo(file.path()).fileName()));
    FFmpegService::requireOwnMedia(file.path());
    return file;
}

const DroppedFile *firstOf(const QList<DroppedFile> &files, const std::function<bool(const DroppedFile &)> &fits) {
    for (const DroppedFile &f : files)
        if (fits(f))
            return &f;
    return nullptr;
}

const DroppedFile &firstVideo(const QList<DroppedFile> &files) {
    const DroppedFile *video = firstOf(files, [](const DroppedFile &f) { return f.kind == FileKind::video; });
    if (!video)
        throw ToolError::badInput(u"Déposez une vidéo."_s);
    return withContent(*video);
}

QString output(const ToolJob &job, const QString &input, const QString &ext, const QString &suffix) {
    const QString path = Dest::claim(input, ext, suffix);
    job.context.adopt(path);
    return path;
}

namespace {

void checked(const QString &out, const std::function<QString()> &run) {
    QString said;
    try {
        said = run();
    } catch (const FFmpegService::FFmpegError &e) {
        // The exception's own disk-full verdict becomes the same ENOSPC error as a disk-full
        // report in a successful run.
        if (e.diskFull())
            throw FileSystemError::writeFailed(out, ENOSPC);
        throw;
    }
    if (FFmpegService::reportsDiskFull(said))
        throw FileSystemError::writeFailed(out, ENOSPC);
    // The partial match "rror" catches both "Error" and "error" in the trailer message.
    if (FFmpegService::reportsWrittenMedia(said) && !said.contains(u"rror writing trailer"_s) &&
        !said.contains(u"I/O error"_s))
        noteReported(out);
}

} // namespace

void ffmpeg(const QString &out, const QStringList &arguments, std::optional<double> totalSeconds,
            const RunContext &context) {
    checked(out, [&] { return FFmpegService::run(arguments, totalSeconds, context); });
}

void ffmpeg(const QString &out, const QStringList &arguments, const RunContext &context) {
    checked(out, [&] { return FFmpegService::runWithProgress(arguments, context); });
}

void encode(const ToolJob &job, const QString &, const QString &out, const QStringList &arguments) {
    // -y lets ffmpeg write over the file already at `out`.
    ffmpeg(out, QStringList{u"-y"_s} + arguments, job.context);
}

FFmpegService::MediaFacts requireWritten(const QString &path, const QString &whyEmpty, bool needFacts) {
    // With needFacts the entry is still consumed, but the file is probed anyway.
    if (takeReported(path) && !needFacts)
        return {};
    QString file = path;
    if (QFileInfo(path).isDir()) {
        const QStringList images = QDir(path).entryList(QDir::Files, QDir::Name);
        // The child path makes nearlyFull() measure the folder's own file system.
        if (images.isEmpty() && nearlyFull(path + u"/x"_s))
            throw FileSystemError::writeFailed(path, ENOSPC);
        if (images.isEmpty())
            throw ToolError::failed(whyEmpty);
        file = path + u'/' + images.constLast();
    }
    // An empty output is either a full disk or a filter that let no frame through.
    if (QFileInfo(file).size() == 0) {
        if (nearlyFull(file))
            throw FileSystemError::writeFailed(file, ENOSPC);
        throw ToolError::failed(whyEmpty);
    }
    static const QStringList stills{u"png"_s, u"jpg"_s, u"jpeg"_s, u"bmp"_s, u"webp"_s};
    if (stills.contains(QFileInfo(file).suffix().toLower())) {
        if (stillIsWhole(file))
            return {};
    } else if (!FFmpegService::locateProbe()) {
        return {};
    } else if (const FFmpegService::MediaFacts facts = FFmpegService::facts(file);
               facts.streams > 0 && facts.duration && *facts.duration > 0) {
        return facts;
    }
    if (nearlyFull(file))
        throw FileSystemError::writeFailed(file, ENOSPC);
    throw ToolError::failed(u"ffmpeg a produit un fichier illisible : « %1 »."_s.arg(QFileInfo(file).fileName()));
}

ToolResult done(const QString &path, const QString &summary, double seconds, qint64 bytesSaved,
                const QString &whyEmpty) {
    requireWritten(path, whyEmpty);
    return ToolResult::ofFiles({path}, summary, seconds, bytesSaved);
}

QString format(const ToolOptions &options, const QString &fallback) {
    // Blank or absent falls back, and the value is lower-cased: " MP4" becomes "mp4".
    const QString typed = options.optionalString(u"outputFormat"_s).value_or(QString()).trimmed().toLower();
    const QString chosen = typed.isEmpty() ? fallback : typed;
    // One to eight lowercase letters or digits, so no dot, slash or space reaches the extension.
    static const QRegularExpression word(u"^[a-z0-9]{1,8}$"_s);
    if (!word.match(chosen).hasMatch())
        throw ToolError::badInput(u"Format de sortie non pris en charge : « %1 »."_s.arg(chosen));
    return chosen;
}

QStringList audioCodecArgs(const QString &format, bool flac) {
    if (format == u"mp3")
        return {u"-c:a"_s, u"libmp3lame"_s, u"-q:a"_s, u"2"_s};
    if (format == u"wav")
        return {u"-c:a"_s, u"pcm_s16le"_s};
    if (flac && format == u"flac")
        return {u"-c:a"_s, u"flac"_s};
    // Any other format, and flac when `flac` is false, gets AAC at 192 kbit/s.
    return {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"192k"_s};
}

ToolOperation removingOnFailure(ToolOperation operation) {
    return [f = std::move(operation)](const ToolJob &job) {
        try {
            return f(job);
        } catch (...) {
            // Any exception removes the adopted outputs before it is rethrown unchanged.
            job.context.removeAdopted();
            throw;
        }
    };
}

} // namespace FFmpegRecipe
