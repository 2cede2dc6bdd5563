#include "sharedstorefile.h"

#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace SharedStoreFile {

namespace {
// Long enough for any store write of another process; a lock older than this is a dead one.
constexpr int kLockWaitMs = 5000;
constexpr int kStaleLockMs = 10000;

std::optional<struct stat> statOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

qint64 millis(const struct timespec &t) {
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Moves the file's modification time past `before` when the write landed in the same millisecond.
void keepTimeMoving(const QString &path, const std::optional<struct stat> &before) {
    const auto after = statOf(path);
    if (!before || !after || millis(after->st_mtim) > millis(before->st_mtim))
        return;
    const qint64 next = millis(before->st_mtim) + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000), long(next % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qCWarning(lcStores) << "could not move the stores file's time forward";
}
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
    const auto before = statOf(defaults.filePath());
    change();
    defaults.sync();
    keepTimeMoving(defaults.filePath(), before);
}

QByteArray identity(const QString &path) {
    const auto st = statOf(path);
    if (!st)
        return {};
    return QByteArray::number(qulonglong(st->st_ino)) + ':' + QByteArray::number(qlonglong(st->st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st->st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(st->st_size));
}

} // namespace SharedStoreFile

SharedStoreWatcher::SharedStoreWatcher(const Defaults &defaults, QObject *parent)
    : QObject(parent), m_path(QFileInfo(defaults.filePath()).absoluteFilePath()), m_watcher(this) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &SharedStoreWatcher::settled);
    m_look.setInterval(2000);
    connect(&m_look, &QTimer::timeout, this, &SharedStoreWatcher::look);
    m_look.start();
    m_seen = SharedStoreFile::identity(m_path);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    watch();
}

void SharedStoreWatcher::settled() {
    watch();
    m_seen = SharedStoreFile::identity(m_path);
    Q_EMIT changed();
    // A write that landed while the receivers were reading is caught at once rather than at the
    // next look.
    if (SharedStoreFile::identity(m_path) != m_seen)
        m_settle.start();
}

void SharedStoreWatcher::look() {
    if (!m_settle.isActive() && SharedStoreFile::identity(m_path) != m_seen)
        m_settle.start();
}

void SharedStoreWatcher::watch() {
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}
