#include "dest.h"

#include "tobrixerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dest {

bool taken(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

QString parentOf(const QString &inputPath) {
    return QFileInfo(inputPath).absolutePath();
}

// The file name without its last extension, as a path extension is understood.
QString baseName(const QString &inputPath) {
    const QString name = QFileInfo(inputPath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Past this many numbered names in one folder something else is wrong: the search stops.
constexpr int kMaxNumbered = 100000;

QString numbered(const QString &dir, const QString &stem, const QString &ext) {
    // The system would see a name cut at its first NUL: every number would test the same file.
    if (stem.contains(QChar(0)) || ext.contains(QChar(0)))
        throw FileSystemError(QStringLiteral("Nom de fichier invalide : il contient un caractère nul."));
    const QString tail = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    QString candidate = dir + u'/' + stem + tail;
    for (int n = 2; taken(candidate); ++n) {
        if (n > kMaxNumbered)
            throw FileSystemError(QStringLiteral("Aucun nom libre pour « %1 » dans « %2 ».").arg(stem + tail, dir));
        candidate = dir + u'/' + stem + u' ' + QString::number(n) + tail;
    }
    return candidate;
}

// Takes the first free numbered name by creating it: a name another writer took between the look
// and the creation is skipped, and the search goes on from the next number.
QString claimNumbered(const QString &dir, const QString &stem, const QString &ext) {
    for (int attempt = 0; attempt < kMaxNumbered; ++attempt) {
        const QString path = numbered(dir, stem, ext);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throw FileSystemError::writeFailed(path, errno);
    }
    throw FileSystemError(QStringLiteral("Aucun nom libre pour « %1 » dans « %2 ».").arg(stem, dir));
}

} // namespace

QString claim(const QString &inputPath, const QString &ext, const QString &suffix) {
    const QString label = suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix;
    return claimNumbered(parentOf(inputPath), baseName(inputPath) + label, ext);
}

QString claimIn(const QString &dir, const QString &base, const QString &ext) {
    return claimNumbered(QDir(dir).absolutePath(), base, ext);
}

QString make(const QString &inputPath, const QString &ext, const QString &suffix) {
    const QString label = suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix;
    return numbered(parentOf(inputPath), baseName(inputPath) + label, ext);
}

QString makeIn(const QString &dir, const QString &base, const QString &ext) {
    return numbered(QDir(dir).absolutePath(), base, ext);
}

QString folder(const QString &inputPath, const QString &name) {
    const QString dir = parentOf(inputPath);
    // mkdir fails on a name another writer took in the meantime: the folder is ours alone.
    for (int attempt = 0; attempt < kMaxNumbered; ++attempt) {
        const QString path = numbered(dir, name, {});
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return path;
        const int err = errno;
        if (err == EEXIST)
            continue;
        throw FileSystemError(QStringLiteral("Impossible de créer le dossier « %1 » : %2")
                                  .arg(QFileInfo(path).fileName(), FileSystemError::reason(err)));
    }
    throw FileSystemError(QStringLiteral("Aucun nom libre pour « %1 » dans « %2 ».").arg(name, dir));
}

} // namespace Dest
