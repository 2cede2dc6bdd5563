/*
 * Builds the French texts of the program's errors. what() encodes the description as UTF-8, and
 * file-system errors turn an errno into either a short reason or a disk-full message.
 */
#include "tobrixerror.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

const char *TobrixError::what() const noexcept {
    // Kept in a member so the returned pointer outlives the call; each call rebuilds it, which
    // replaces the buffer that earlier calls pointed into.
    m_what = description().toUtf8();
    return m_what.constData();
}

QString FileSystemError::reason(int errnum) {
    switch (errnum) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permission refusée.");
    case ENOENT:
        return QStringLiteral("dossier ou fichier introuvable.");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n'est pas un dossier.");
    case EEXIST:
        return QStringLiteral("un élément porte déjà ce nom.");
    case ENOSPC:
        return QStringLiteral("plus d'espace disque.");
    case EROFS:
        return QStringLiteral("le disque est en lecture seule.");
    case ENAMETOOLONG:
        return QStringLiteral("nom trop long.");
    case EISDIR:
        return QStringLiteral("c'est un dossier.");
    default:
        // Other codes fall back to the C library's own text, decoded from the local 8-bit
        // encoding.
        return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

bool FileSystemError::isDiskFull(int errnum) {
    return errnum == ENOSPC || errnum == EDQUOT;
}

FileSystemError FileSystemError::writeFailed(const QString &path, int errnum) {
    const QFileInfo info(path);
    // A full disk or an exhausted quota names the absolute folder; any other failure names only
    // the file with its reason.
    if (isDiskFull(errnum))
        return FileSystemError(QStringLiteral("Espace disque insuffisant dans « %1 ».").arg(info.absolutePath()));
    return FileSystemError(QStringLiteral("Écriture impossible dans « %1 » : %2").arg(info.fileName(), reason(errnum)));
}
