/*
 * Finds the user's folders through QStandardPaths, falling back to the home folder whenever a
 * location is missing or unusable, and builds fresh temporary file names; nothing here creates
 * anything on disk.
 */
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace Paths {

QString applicationSupport() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString desktop() {
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desk.isEmpty() && QFileInfo(desk).isDir())
        return desk;
    return QDir::homePath();
}

OutputFolder outputFolder(OutputKind kind) {
    const QString home = QDir::homePath();
    // An existing folder other than home: with the XDG folders switched off, each names home.
    auto usable = [&](QStandardPaths::StandardLocation location) {
        const QString path = QStandardPaths::writableLocation(location);
        const QFileInfo info(path);
        // Canonical paths compare the real folders, so a desktop entry that links to home, or
        // names it with a trailing slash, still counts as home.
        if (path.isEmpty() || !info.isDir() || QFileInfo(home).canonicalFilePath() == info.canonicalFilePath())
            return QString();
        return info.absoluteFilePath();
    };
    if (const QString desk = usable(QStandardPaths::DesktopLocation); !desk.isEmpty())
        return {desk, QStringLiteral("sur le Bureau")};
    const auto second =
        kind == OutputKind::image ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation;
    if (const QString folder = usable(second); !folder.isEmpty())
        return {folder, QStringLiteral("dans le dossier « %1 »").arg(QFileInfo(folder).fileName())};
    return {home, QStringLiteral("dans le dossier personnel")};
}

QString temporaryFile(const QString &ext) {
    // A new UUID on each call keeps names apart across calls and processes without any check on
    // disk.
    QString name = QStringLiteral("tobrix_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!ext.isEmpty())
        name += u'.' + ext;
    return QDir(QDir::tempPath()).filePath(name);
}

} // namespace Paths
