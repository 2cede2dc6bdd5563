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

QString temporaryFile(const QString &ext) {
    QString name = QStringLiteral("tobrix_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!ext.isEmpty())
        name += u'.' + ext;
    return QDir(QDir::tempPath()).filePath(name);
}

} // namespace Paths
