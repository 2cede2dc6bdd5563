#include "dest.h"

#include "tobrixerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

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

} // namespace

QString make(const QString &inputPath, const QString &ext, const QString &suffix) {
    const QString label = suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix;
    return numbered(parentOf(inputPath), baseName(inputPath) + label, ext);
}

QString makeIn(const QString &dir, const QString &base, const QString &ext) {
    return numbered(QDir(dir).absolutePath(), base, ext);
}

QString folder(const QString &inputPath, const QString &name) {
    const QString path = numbered(parentOf(inputPath), name, {});
    errno = 0;
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        const int err = errno ? errno : EACCES;
        throw FileSystemError(QStringLiteral("Impossible de créer le dossier « %1 » : %2")
                                  .arg(QFileInfo(path).fileName(), FileSystemError::reason(err)));
    }
    return path;
}

} // namespace Dest
