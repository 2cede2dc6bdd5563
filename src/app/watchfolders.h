#pragma once

#include "core/droppedfile.h"
#include "platform/defaults.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Database;
class QFileSystemWatcher;

// A folder whose new files go through a tool (with a preset) or a recipe.
struct WatchedFolder {
    qint64 id = 0;
    QString folder; // absolute
    QString toolId; // a tool, or
    QString preset; //   with this preset of it,
    QString recipe; // or a recipe
    bool recursive = false;
    QString output; // where outputs go; empty: beside each file
    bool paused = false;
    int processed = 0; // files taken so far
    int failed = 0;
    QString lastError;

    // The same folder, action and settings (the counts aside).
    bool sameSettings(const WatchedFolder &o) const {
        return id == o.id && folder == o.folder && toolId == o.toolId && preset == o.preset && recipe == o.recipe &&
               recursive == o.recursive && output == o.output && paused == o.paused;
    }

    // "tool[:preset]" or "recette « NAME »".
    QString actionText() const;
    QJsonObject toJson() const;
};

// The watched folders and, for each, the identity (device, inode, size, time) of every file
// already taken, seen or made there, in the stores' database: a file is processed once, even
// across restarts of the watcher.
class WatchStore {
public:
    explicit WatchStore(Defaults defaults);

    QList<WatchedFolder> list() const;
    // The folder of that path (or id, as the command line shows it).
    std::optional<WatchedFolder> find(const QString &folderOrId) const;
    // Adds (or replaces) a folder; the files it holds now are recorded as seen, so only files
    // that arrive later are taken. False with a French message.
    bool add(WatchedFolder folder, QString *error);
    bool remove(const QString &folderOrId, QString *error);
    bool setPaused(const QString &folderOrId, bool paused, QString *error);

    struct Identity {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const Identity &) const = default;
    };
    static std::optional<Identity> identityOf(const QString &path);
    // Every identity recorded for the folder, as keys of key().
    QSet<QString> known(qint64 folderId) const;
    static QString key(qint64 folderId, const Identity &id);
    // Records a file: "present" (there before), "output" (made by us), "done" or the French error.
    void record(qint64 folderId, const Identity &id, const QString &path, const QString &outcome);

    std::shared_ptr<Database> database() const { return m_db; }

private:
    std::shared_ptr<Database> m_db;
};

// Why a file in a watched folder is never taken whatever the tool: hidden files, partial
// downloads and office lock files. Pure, for the tests.
namespace WatchRules {
bool ignoredName(const QString &fileName);
// Checks that an action can run unattended (a known tool with files, a known recipe, a preset
// that exists). The French reason when it cannot.
std::optional<QString> checkAction(const WatchedFolder &folder, const Defaults &defaults);
} // namespace WatchRules

// Watches the folders of the store through inotify (QFileSystemWatcher): an unchanged folder
// costs nothing. A new or changed file is taken once its size and time have stayed the same for
// two seconds, then processed (one at a time) and recorded; outputs made here are recorded too,
// so they are never taken. Used by `tobrix watch --serve` (no Qt Quick). Not a QObject: the
// command line links it without the window's meta-objects.
class FolderWatcher {
public:
    static constexpr int kStableMs = 2000;

    // One file processed: its outputs, or the French error.
    using Handler = std::function<void(const QString &path, const QStringList &outputs, const QString &error)>;

    FolderWatcher(Defaults defaults, Handler onProcessed);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher &) = delete;
    FolderWatcher &operator=(const FolderWatcher &) = delete;

    // (Re)reads the folders from the store and looks at each for files that came while nothing
    // watched.
    void reload();
    // Reloads only when the folders or their settings changed (not for the files recorded).
    void refresh();

    int processedCount() const { return m_processed; }
    int failedCount() const { return m_failed; }

private:
    struct Pending {
        qint64 folderId;
        WatchStore::Identity identity;
        QElapsedTimer stableFor;
    };
    void scan(const QString &dir);
    void scanDirty();
    void record(qint64 folderId, const WatchStore::Identity &id, const QString &path, const QString &outcome);
    bool isKnown(qint64 folderId, const WatchStore::Identity &id) const;
    void checkPending();
    void process(const WatchedFolder &folder, const QString &path, const WatchStore::Identity &identity);
    const WatchedFolder *folderFor(const QString &dir) const;

    Defaults m_defaults;
    Handler m_onProcessed;
    WatchStore m_store;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QList<WatchedFolder> m_folders;
    QHash<QString, Pending> m_pending; // path -> last identity seen and for how long
    QTimer m_stability;                // runs only while files are pending
    QSet<QString> m_known;             // identities recorded (WatchStore::key)
    QSet<QString> m_dirty;             // folders changed since the last look
    QTimer m_coalesce;                 // one look for a burst of changes
    int m_processed = 0;
    int m_failed = 0;
};

// Watching while Tobrix is closed: a systemd user unit (an XDG autostart entry where systemd
// --user does not answer) that starts `tobrix watch --serve`, written and removed by Tobrix.
namespace WatchBackground {
// The lock that keeps one watcher per user (in the runtime folder), held by `watch --serve`.
QString lockPath();
QString unitPath();
QString autostartPath();
// Writes and starts the unit, or writes the autostart entry. `program`: the tobrix executable.
// The French summary of what was done; false with the reason.
bool enable(const QString &program, QString *message);
// Removes the unit or the entry, and stops the watcher they started.
bool disable(QString *message);
bool isEnabled();
} // namespace WatchBackground
