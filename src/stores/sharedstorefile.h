#pragma once

#include "platform/defaults.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>

// The defaults file is shared by every Tobrix process of the user: the window, and each
// `tobrix run` started beside it. A store never writes back a list it read earlier; it changes the
// stored value in one locked read-modify-write, and follows the writes of the other processes.
namespace SharedStoreFile {

// The lock beside the file that every store write of every process takes. It is not the settings'
// own lock, which the settings take (and must be free to take) while the store holds this one.
QString lockPath(const Defaults &defaults);

// Takes the lock (waiting for another process's write to end, a lock whose process hung being
// broken after a while), re-reads the file whatever the settings think they know of it, calls
// `change` with the up-to-date values, and writes them out before releasing the lock. False when
// they could not be written (a read-only folder, a path that is not a regular file).
bool update(Defaults &defaults, const std::function<void()> &change);

// Re-reads the file under the lock, so that no write lands between the read and the settings'
// note of the file's size and time (a note taken after such a write would hide it for good).
void reread(Defaults &defaults);

// What tells one version of the file from another: inode, modification time (ns) and size.
// Empty when the file does not exist.
QByteArray identity(const QString &path);

} // namespace SharedStoreFile

// Tells when another process may have written the defaults file. The settings replace the file
// on each write, so the folder is watched too and the file watched again after each change.
// Changes close together come as one signal. A slow look at the file's identity (inode, time,
// size) backs the watch up, so a change whose notification was lost is still seen.
class SharedStoreWatcher : public QObject {
    Q_OBJECT

public:
    explicit SharedStoreWatcher(const Defaults &defaults, QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    void watch();
    void settled();
    void look();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_look;
    QByteArray m_seen; // the file's identity when `changed` was last sent
};
