#include "sharedstorefile.h"

#include "core/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace SharedStoreFile {

namespace {
// Long enough for any store write of another process; a lock older than this is a dead one.
constexpr int kLockWaitMs = 5000;
constexpr int kStaleLockMs = 10000;
} // namespace

QString lockPath(const Defaults &defaults) {
    return defaults.filePath() + QStringLiteral(".stores-lock");
}

void update(Defaults &defaults, const std::function<void()> &change) {
    QDir().mkpath(QFileInfo(defaults.filePath()).absolutePath());
    QLockFile lock(lockPath(defaults));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs))
        qCWarning(lcStores) << "writing without the store lock:" << lock.error();
    defaults.sync(); // reads what the other processes wrote since
    change();
    defaults.sync();
}

} // namespace SharedStoreFile

SharedStoreWatcher::SharedStoreWatcher(const Defaults &defaults, QObject *parent)
    : QObject(parent), m_path(QFileInfo(defaults.filePath()).absoluteFilePath()) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        watch();
        Q_EMIT changed();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    watch();
}

void SharedStoreWatcher::watch() {
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}
