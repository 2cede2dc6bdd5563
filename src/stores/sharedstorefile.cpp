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
// A lock older than kStaleLockMs is a dead one (its process hung); a live holder's lock is waited
// for past that age, so the lock is only ever gone around when it cannot be taken at all: under
// heavy disk load one write (the settings flush the file to disk) can take seconds, and writers
// queue behind each other. Writing without the lock may drop another process's change.
constexpr int kStaleLockMs = 10000;
constexpr int kLockWaitMs = 2 * kStaleLockMs;

std::optional<struct stat> statOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

qint64 millis(const struct timespec &t) {
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void setModifiedMillis(const QString &path, qint64 ms) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qCWarning(lcStores) << "could not move the stores file's time forward";
}

// Moves the file's modification time past `before` when the write landed in the same millisecond.
void keepTimeMoving(const QString &path, const std::optional<struct stat> &before) {
    const auto after = statOf(path);
    if (!before || !after || millis(after->st_mtim) > millis(before->st_mtim))
        return;
    setModifiedMillis(path, millis(before->st_mtim) + 1);
}

// The settings keep what they last read until the file's size or time (to the millisecond)
// changes, and they note that size and time only after reading: a file replaced by another
// process between the two is kept with the new size and time but the old content, and is never
// read again — a write made from it would drop the other process's change. Moving the time on,
// under the lock (nobody replaces the file meanwhile), makes the settings read the file again.
void forceReread(const QString &path) {
    if (const auto st = statOf(path))
        setModifiedMillis(path, millis(st->st_mtim) + 1);
}

void takeLock(QLockFile &lock) {
    lock.setStaleLockTime(kStaleLockMs);
    // A lock that cannot be created at all (a read-only folder) goes with a write that fails too,
    // which the stores report themselves.
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError)
        qCWarning(lcStores) << "using the stores file without its lock:" << lock.error();
}
} // namespace

QString lockPath(const Defaults &defaults) {
    return defaults.filePath() + QStringLiteral(".stores-lock");
}

bool update(Defaults &defaults, const std::function<void()> &change) {
    QDir().mkpath(QFileInfo(defaults.filePath()).absolutePath());
    QLockFile lock(lockPath(defaults));
    takeLock(lock);
    forceReread(defaults.filePath());
    defaults.sync(); // reads what the other processes wrote since
    const auto before = statOf(defaults.filePath());
    change();
    const bool written = defaults.sync();
    keepTimeMoving(defaults.filePath(), before);
    return written;
}

void reread(Defaults &defaults) {
    QDir().mkpath(QFileInfo(defaults.filePath()).absolutePath());
    QLockFile lock(lockPath(defaults));
    takeLock(lock);
    defaults.sync();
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
