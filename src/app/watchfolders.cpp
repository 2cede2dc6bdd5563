/*
 * Holds the watched-folder feature: WatchStore keeps the folders and every file seen in a
 * database, WatchRules judges file names and actions, FolderWatcher turns directory changes into
 * tool runs, and WatchBackground installs a per-user watcher that runs without the window. A file
 * is identified by device, inode, size and modification time, so a rewritten file counts as new
 * while a renamed one does not. FolderWatcher gathers change notices for 100 ms, scans the changed
 * directories into a pending list, waits until a file has kept the same identity for kStableMs,
 * then runs the folder's recipe or single tool on it. Each outcome ("present", "taken", "output",
 * "done" or an error text) goes to watch_seen and to the in-memory known set, so a file is handled
 * once per folder, and the counts that list returns are derived from those outcomes.
 */
#include "watchfolders.h"

#include "app/recipes.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "stores/database.h"
#include "stores/historystore.h"
#include "stores/presetstore.h"
#include "stores/recipestore.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <utility>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// A recipe takes precedence: a folder with one shows it even when toolId is set.
QString WatchedFolder::actionText() const {
    if (!recipe.isEmpty())
        return u"recette « %1 »"_s.arg(recipe);
    return preset.isEmpty() ? toolId : toolId + u':' + preset;
}

// Every field under a fixed key, the counts included, with "tool" for toolId.
QJsonObject WatchedFolder::toJson() const {
    return QJsonObject{{u"id"_s, id},         {u"folder"_s, folder},      {u"tool"_s, toolId},
                       {u"preset"_s, preset}, {u"recipe"_s, recipe},      {u"recursive"_s, recursive},
                       {u"output"_s, output}, {u"paused"_s, paused},      {u"processed"_s, processed},
                       {u"failed"_s, failed}, {u"lastError"_s, lastError}};
}

// ---------------------------------------------------------------------------------------------
// The store.

WatchStore::WatchStore(Defaults defaults) : m_db(Database::forDefaults(defaults)) {}

namespace {

// The column order must match folderFrom's indexes 0 to 10. "done" outcomes count as processed;
// any outcome other than done, output, present or taken is an error text, counted as failed, and
// the newest of those by seen_ms is the last error, NULL when there is none.
constexpr auto kSelect = "SELECT f.id, f.folder, f.tool_id, f.preset, f.recipe, f.recursive, f.output, f.paused,"
                         " (SELECT count(*) FROM watch_seen s WHERE s.folder_id = f.id AND s.outcome = 'done'),"
                         " (SELECT count(*) FROM watch_seen s WHERE s.folder_id = f.id AND s.outcome NOT IN"
                         "  ('done', 'output', 'present', 'taken')),"
                         " (SELECT s.outcome FROM watch_seen s WHERE s.folder_id = f.id AND s.outcome NOT IN"
                         "  ('done', 'output', 'present', 'taken') ORDER BY s.seen_ms DESC LIMIT 1)"
                         " FROM watch_folder f";

// An empty text, never NULL (a null QString binds as NULL).
QString text(const QString &value) {
    return value.isNull() ? QString(u""_s) : value;
}

WatchedFolder folderFrom(const QSqlQuery &q) {
    // Positional: the columns fill WatchedFolder's members in declaration order, so reordering
    // either side mismatches them without any error.
    return WatchedFolder{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(),   q.value(5).toBool(),   q.value(6).toString(), q.value(7).toBool(),
                         q.value(8).toInt(),      q.value(9).toInt(),    q.value(10).toString()};
}

} // namespace

QList<WatchedFolder> WatchStore::list() const {
    // A closed connection gives an empty list rather than an error.
    QSqlDatabase db = m_db->connection();
    QList<WatchedFolder> folders;
    if (!db.isOpen())
        return folders;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered by id, which WatchBook::reload and FolderWatcher::refresh rely on when they compare
    // lists row by row.
    if (Database::exec(q, QString::fromLatin1(kSelect) + u" ORDER BY f.id"_s))
        while (q.next())
            folders << folderFrom(q);
    return folders;
}

std::optional<WatchedFolder> WatchStore::find(const QString &folderOrId) const {
    bool isId = false;
    // A number is tried as an id, but any text is also matched as an absolute or cleaned path, so
    // "12" can also find a folder named 12 in the current directory.
    const qint64 id = folderOrId.toLongLong(&isId);
    const QString path = QFileInfo(folderOrId).absoluteFilePath();
    for (const WatchedFolder &f : list())
        if ((isId && f.id == id) || f.folder == path || f.folder == QDir::cleanPath(folderOrId))
            return f;
    return std::nullopt;
}

std::optional<WatchStore::Identity> WatchStore::identityOf(const QString &path) {
    struct stat st {};
    // Only regular files get an identity; stat follows links, so scan skips symlinks before
    // asking.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // mtimeNs joins seconds and nanoseconds: 3 s and 5 ns give 3000000005.
    return Identity{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                    qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool WatchStore::add(WatchedFolder folder, QString *error) {
    // Made absolute again so callers other than WatchBook store the same form of path.
    folder.folder = QFileInfo(folder.folder).absoluteFilePath();
    if (!QFileInfo(folder.folder).isDir()) {
        *error = u"Dossier introuvable : %1"_s.arg(folder.folder);
        return false;
    }
    // What the folder holds now is not new: only what arrives later is taken.
    QList<QPair<QString, Identity>> present;
    // Every file there now, hidden ones included, is listed before the write, with subfolders too
    // when the watch is recursive.
    QDirIterator it(folder.folder, QDir::Files | QDir::Hidden,
                    folder.recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (const auto id = identityOf(path))
            present << qMakePair(path, *id);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // ready() is checked first; the whole registration runs in one write callback, and any failed
    // statement makes it return false.
    const bool ok = m_db->ready() && m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // Re-adding a folder already stored updates its action and settings and unpauses it,
        // keeping its id and its seen files.
        if (!Database::exec(q,
                            u"INSERT INTO watch_folder (folder, tool_id, preset, recipe, recursive, output, paused,"
                            " added_ms) VALUES (?, ?, ?, ?, ?, ?, 0, ?) ON CONFLICT (folder) DO UPDATE SET"
                            " tool_id = excluded.tool_id, preset = excluded.preset, recipe = excluded.recipe,"
                            " recursive = excluded.recursive, output = excluded.output, paused = 0"_s,
                            {folder.folder, text(folder.toolId), text(folder.preset), text(folder.recipe),
                             int(folder.recursive), text(folder.output), now}) ||
            !Database::exec(q, u"SELECT id FROM watch_folder WHERE folder = ?"_s, {folder.folder}) || !q.next())
            return false;
        const qint64 id = q.value(0).toLongLong();
        for (const auto &[path, identity] : present) {
            QSqlQuery insert(db);
            // OR IGNORE skips a row that clashes with an existing one instead of replacing it, so
            // files already recorded keep their outcome and the counts stay as they were.
            if (!Database::exec(insert,
                                u"INSERT OR IGNORE INTO watch_seen (folder_id, device, inode, size, mtime_ns, path,"
                                " outcome, seen_ms) VALUES (?, ?, ?, ?, ?, ?, 'present', ?)"_s,
                                {id, identity.device, identity.inode, identity.size, identity.mtimeNs, path, now}))
                return false;
        }
        return true;
    });
    // error is set only on failure.
    if (!ok)
        *error = u"Dossier non enregistré : %1"_s.arg(m_db->writeProblem());
    return ok;
}

bool WatchStore::remove(const QString &folderOrId, QString *error) {
    // Looked up through list(), so an unknown id or path fails with a hint rather than deleting
    // nothing.
    const auto folder = find(folderOrId);
    if (!folder) {
        *error = u"Aucun dossier surveillé « %1 » (tobrix watch list les donne)."_s.arg(folderOrId);
        return false;
    }
    const bool ok = m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q, u"DELETE FROM watch_folder WHERE id = ?"_s, {folder->id});
    });
    if (!ok)
        *error = u"Dossier non retiré : %1"_s.arg(m_db->writeProblem());
    return ok;
}

bool WatchStore::setPaused(const QString &folderOrId, bool paused, QString *error) {
    const auto folder = find(folderOrId);
    if (!folder) {
        *error = u"Aucun dossier surveillé « %1 » (tobrix watch list les donne)."_s.arg(folderOrId);
        return false;
    }
    const bool ok = m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q, u"UPDATE watch_folder SET paused = ? WHERE id = ?"_s, {int(paused), folder->id});
    });
    if (!ok)
        *error = m_db->writeProblem();
    return ok;
}

QString WatchStore::key(qint64 folderId, const Identity &id) {
    // The same form is built from database rows in known and from stat in the watcher: folder 3,
    // device 2049, inode 131, size 4096 and mtime 5 give "3:2049:131:4096:5".
    return u"%1:%2:%3:%4:%5"_s.arg(folderId).arg(id.device).arg(id.inode).arg(id.size).arg(id.mtimeNs);
}

QSet<QString> WatchStore::known(qint64 folderId) const {
    QSet<QString> keys;
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return keys;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Every outcome counts as known, failures included, so a failed file is not retried until its
    // identity changes.
    if (Database::exec(q, u"SELECT device, inode, size, mtime_ns FROM watch_seen WHERE folder_id = ?"_s, {folderId}))
        while (q.next())
            keys.insert(key(folderId, Identity{q.value(0).toLongLong(), q.value(1).toLongLong(),
                                               q.value(2).toLongLong(), q.value(3).toLongLong()}));
    return keys;
}

void WatchStore::record(qint64 folderId, const Identity &id, const QString &path, const QString &outcome) {
    // On a clash the outcome and time are replaced, so "taken" later becomes "done" or an error
    // text; the write's result is ignored, leaving only the in-memory mark when it fails.
    m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(
            q,
            u"INSERT INTO watch_seen (folder_id, device, inode, size, mtime_ns, path, outcome,"
            " seen_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET"
            " outcome = excluded.outcome, seen_ms = excluded.seen_ms"_s,
            {folderId, id.device, id.inode, id.size, id.mtimeNs, path, outcome, QDateTime::currentMSecsSinceEpoch()});
    });
}

// ---------------------------------------------------------------------------------------------
// The rules.

namespace WatchRules {

bool ignoredName(const QString &name) {
    // Empty names, hidden names, names starting with "~$" and names ending in "~" are skipped.
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u"~$"_s) || name.endsWith(u'~'))
        return true;
    // Suffixes of files still being downloaded or edited, matched without regard to case, so
    // "video.MP4.PART" is ignored.
    static const QStringList partial{u".part"_s, u".crdownload"_s, u".partial"_s,    u".download"_s, u".tmp"_s,
                                     u".temp"_s, u".swp"_s,        u".opdownload"_s, u".!qb"_s,      u".filepart"_s};
    for (const QString &suffix : partial)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

std::optional<QString> checkAction(const WatchedFolder &folder, const Defaults &defaults) {
    if (!folder.recipe.isEmpty()) {
        // The recipe is looked up by name here, and the watcher looks it up again for each file.
        const auto recipe = RecipeStore(defaults).find(folder.recipe);
        if (!recipe)
            return u"Aucune recette « %1 » (tobrix recipe list les donne)."_s.arg(folder.recipe);
        return Recipes::check(*recipe, defaults);
    }
    // A single tool becomes a one-step recipe named after the tool, so both cases go through
    // Recipes::check.
    const Recipe one{folder.toolId, {RecipeStep{folder.toolId, folder.preset, {}}}, false, 0};
    if (const auto problem = Recipes::check(one, defaults))
        return problem;
    // A tool that needs the window is refused, since the watcher has none.
    if (ToolRunner::needsGui(folder.toolId))
        return u"« %1 » a besoin de la fenêtre : il ne peut pas traiter un dossier surveillé."_s.arg(
            ToolRegistry::tool(folder.toolId)->name);
    return std::nullopt;
}

} // namespace WatchRules

// ---------------------------------------------------------------------------------------------
// The watcher.

FolderWatcher::FolderWatcher(Defaults defaults, Handler onProcessed)
    : m_defaults(defaults), m_onProcessed(std::move(onProcessed)), m_store(defaults),
      m_watcher(std::make_unique<QFileSystemWatcher>()) {
    // A burst of changes (a thousand files copied in) is looked at once, a tenth of a second later.
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                     [this](const QString &dir) {
                         // Directories are collected in a set, so repeated notices for one
                         // directory lead to one scan.
                         m_dirty.insert(dir);
                         // The timer starts at the first notice and is not restarted, so the scan
                         // comes 100 ms after it even while notices keep arriving.
                         if (!m_coalesce.isActive())
                             m_coalesce.start();
                     });
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(100);
    QObject::connect(&m_coalesce, &QTimer::timeout, &m_coalesce, [this] { scanDirty(); });
    // The stability timer repeats every 250 ms while anything is pending; scan starts it and
    // checkPending stops it.
    m_stability.setInterval(250);
    QObject::connect(&m_stability, &QTimer::timeout, &m_stability, [this] { checkPending(); });
}

FolderWatcher::~FolderWatcher() = default;

// Drops every watch and rebuilds from the store: unpaused folders that exist, plus, for recursive
// ones, each subdirectory whose own name does not start with a dot.
void FolderWatcher::reload() {
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_folders.clear();
    for (const WatchedFolder &f : m_store.list())
        if (!f.paused && QFileInfo(f.folder).isDir())
            m_folders << f;
    QStringList dirs;
    for (const WatchedFolder &f : std::as_const(m_folders)) {
        dirs << f.folder;
        if (f.recursive) {
            QDirIterator it(f.folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString dir = it.next();
                if (!it.fileName().startsWith(u'.'))
                    dirs << dir;
            }
        }
    }
    // The known keys of all active folders share one set; each key carries its folder id, so
    // folders do not mix.
    m_known.clear();
    for (const WatchedFolder &f : std::as_const(m_folders))
        m_known.unite(m_store.known(f.id));
    // The paths are watched before the scans, so a change during a scan still raises a notice.
    if (!dirs.isEmpty())
        m_watcher->addPaths(dirs);
    // What came while nothing watched.
    for (const QString &dir : std::as_const(dirs))
        scan(dir);
}

// Reloads only when the active folders' settings differ in id order; sameSettings alone is
// compared, so the counts the watcher's own records move do not cause a reload.
void FolderWatcher::refresh() {
    QList<WatchedFolder> active;
    for (const WatchedFolder &f : m_store.list())
        if (!f.paused && QFileInfo(f.folder).isDir())
            active << f;
    const bool same = active.size() == m_folders.size() &&
                      std::equal(active.cbegin(), active.cend(), m_folders.cbegin(),
                                 [](const WatchedFolder &a, const WatchedFolder &b) { return a.sameSettings(b); });
    if (!same)
        reload();
}

void FolderWatcher::scanDirty() {
    // exchange empties m_dirty first, so notices arriving during the scans wait for the next
    // round.
    const QSet<QString> dirs = std::exchange(m_dirty, {});
    for (const QString &dir : dirs)
        scan(dir);
}

bool FolderWatcher::isKnown(qint64 folderId, const WatchStore::Identity &id) const {
    return m_known.contains(WatchStore::key(folderId, id));
}

void FolderWatcher::record(qint64 folderId, const WatchStore::Identity &id, const QString &path,
                           const QString &outcome) {
    m_known.insert(WatchStore::key(folderId, id));
    m_store.record(folderId, id, path, outcome);
}

// The first match wins; "a/bc" is not taken for a subfolder of "a/b", because the prefix includes
// the slash.
const WatchedFolder *FolderWatcher::folderFor(const QString &dir) const {
    for (const WatchedFolder &f : m_folders)
        if (dir == f.folder || (f.recursive && dir.startsWith(f.folder + u'/')))
            return &f;
    return nullptr;
}

void FolderWatcher::scan(const QString &dir) {
    const WatchedFolder *folder = folderFor(dir);
    if (!folder)
        return;
    // The output folder, when it is inside a recursive watch, is never watched.
    const QDir d(dir);
    // A new subdirectory is added to the watcher and scanned at once, which covers folders copied
    // in together with their contents.
    for (const QFileInfo &info : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            if (folder->recursive && !info.fileName().startsWith(u'.') && path != folder->output &&
                !m_watcher->directories().contains(path)) {
                m_watcher->addPath(path);
                scan(path);
            }
            continue;
        }
        // Symlinks are skipped before stat, which would otherwise follow them.
        if (WatchRules::ignoredName(info.fileName()) || info.isSymLink())
            continue;
        const auto identity = WatchStore::identityOf(path);
        // Files with no identity (gone or not regular) or already recorded for this folder are
        // passed over.
        if (!identity || isKnown(folder->id, *identity))
            continue;
        auto it = m_pending.find(path);
        // A new file starts its stability clock, a changed one restarts it, and an unchanged one
        // keeps counting.
        if (it == m_pending.end()) {
            Pending p{folder->id, *identity, {}};
            p.stableFor.start();
            m_pending.insert(path, p);
        } else if (!(it->identity == *identity)) {
            it->identity = *identity;
            it->stableFor.restart();
        }
    }
    if (!m_pending.isEmpty() && !m_stability.isActive())
        m_stability.start();
}

void FolderWatcher::checkPending() {
    // Iterates a copy of the keys since entries are erased during the loop.
    const QStringList paths = m_pending.keys();
    for (const QString &path : paths) {
        auto it = m_pending.find(path);
        if (it == m_pending.end())
            continue;
        const auto identity = WatchStore::identityOf(path);
        if (!identity) { // gone (renamed, deleted)
            m_pending.erase(it);
            continue;
        }
        if (!(it->identity == *identity)) { // still being written
            it->identity = *identity;
            it->stableFor.restart();
            continue;
        }
        // A file is taken only after keeping the same identity for kStableMs.
        if (it->stableFor.elapsed() < kStableMs)
            continue;
        const qint64 folderId = it->folderId;
        // Erased before processing, so the file does not stay pending whatever the run does.
        m_pending.erase(it);
        const auto folder = std::find_if(m_folders.cbegin(), m_folders.cend(),
                                         [&](const WatchedFolder &f) { return f.id == folderId; });
        // The folder may be gone after a reload, or the file recorded meanwhile, for instance as
        // the output of another run.
        if (folder == m_folders.cend() || isKnown(folderId, *identity))
            continue;
        process(*folder, path, *identity);
    }
    // The timer runs only while something is pending.
    if (m_pending.isEmpty())
        m_stability.stop();
}

// The recipe is built afresh for each file, so an edited recipe applies to the next file; a recipe
// no longer in the store becomes one with no steps.
void FolderWatcher::process(const WatchedFolder &folder, const QString &path, const WatchStore::Identity &identity) {
    Recipe recipe;
    if (!folder.recipe.isEmpty()) {
        const auto stored = RecipeStore(m_defaults).find(folder.recipe);
        recipe = stored.value_or(Recipe{folder.recipe, {}, false, 0});
    } else {
        recipe = Recipe{folder.toolId, {RecipeStep{folder.toolId, folder.preset, {}}}, false, 0};
    }
    // Only the files the first tool takes; the others are left alone, unrecorded as failures.
    const auto first = recipe.steps.isEmpty() ? std::nullopt : ToolRegistry::tool(recipe.steps.first().toolId);
    const DroppedFile file = FileInspector::inspect(path);
    if (first && !first->acceptedExtensions.contains(u"*"_s) && !first->acceptedExtensions.contains(file.ext)) {
        // Recorded as present, not as a failure, so it is neither counted nor looked at again
        // unless its identity changes.
        record(folder.id, identity, path, u"present"_s);
        return;
    }
    // Marked taken before the run, so the file is already known, here and in the store, if the run
    // does not finish.
    record(folder.id, identity, path, u"taken"_s);
    QStringList outputs;
    QString error;
    try {
        // Runs with a default RunContext and no options, passing folder.output through as the
        // output folder.
        const ToolResult result = Recipes::run(recipe, {file}, RunContext(), {}, folder.output, m_defaults);
        for (const QUrl &url : result.outputs) {
            outputs << url.toLocalFile();
            // Our own outputs are never taken, here or in another watched folder.
            if (const auto made = WatchStore::identityOf(url.toLocalFile()))
                for (const WatchedFolder &f : std::as_const(m_folders))
                    record(f.id, *made, url.toLocalFile(), u"output"_s);
        }
        record(folder.id, identity, path, u"done"_s);
        // History gets one entry per file, under the tool of the recipe's last step.
        if (const auto last = ToolRegistry::tool(recipe.steps.last().toolId)) {
            HistoryStore history{m_defaults};
            history.record(HistoryEntry::fromRun(*last, 1, result));
        }
        ++m_processed;
    } catch (const TobrixError &e) {
        error = e.description();
        // An empty description is stored as "Échec." so the outcome is never empty nor counted
        // among the successful ones.
        record(folder.id, identity, path, error.isEmpty() ? u"Échec."_s : error);
        ++m_failed;
    }
    // The handler gets an empty error on success and no outputs on failure.
    if (m_onProcessed)
        m_onProcessed(path, outputs, error);
}

// ---------------------------------------------------------------------------------------------
// In the background.

namespace WatchBackground {

namespace {
constexpr auto kUnitName = "tobrix-watch.service";
}

QString lockPath() {
    // The lock lives in the runtime directory, or in the temporary folder when there is none.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + u"/tobrix-watch.lock"_s;
}

QString unitPath() {
    // A per-user unit, under the user's configuration folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/systemd/user/"_s +
           QLatin1String(kUnitName);
}

QString autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/autostart/io.orvane.tobrix.watch.desktop"_s;
}

namespace {

bool writeFile(const QString &path, const QByteArray &content, QString *message) {
    // mkpath's result is not checked; a folder that cannot be made shows up as the open failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        *message = u"Écriture impossible : %1"_s.arg(path);
        return false;
    }
    return true;
}

bool systemctl(const QStringList &args) {
    QProcess p;
    p.start(u"systemctl"_s, QStringList{u"--user"_s} + args);
    // A systemctl that does not start within five seconds counts as a failure.
    if (!p.waitForStarted(5000))
        return false;
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Quotes an argument for a unit's command line and a desktop entry's Exec key.
QString quoted(const QString &arg) {
    QString q = arg;
    // Backslashes are doubled before quotes are escaped, so the argument a"b becomes "a\"b" with
    // its surrounding quotes.
    q.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return u'"' + q + u'"';
}

} // namespace

bool enable(const QString &program, QString *message) {
    // The same command line serves the unit and the desktop entry.
    const QString exec = quoted(program) + u" watch --serve"_s;
    const QByteArray unit = (u"[Unit]\n"
                             "Description=Tobrix : dossiers surveillés\n"
                             "\n"
                             "[Service]\n"
                             "ExecStart="_s +
                             QString(exec).replace(u'%', u"%%"_s) +
                             u"\n"
                             "Restart=on-failure\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=default.target\n"_s)
                                .toUtf8();
    if (!writeFile(unitPath(), unit, message))
        return false;
    // Both steps must succeed; then any old autostart entry is removed so that only the unit
    // starts the watcher.
    if (systemctl({u"daemon-reload"_s}) && systemctl({u"enable"_s, u"--now"_s, QLatin1String(kUnitName)})) {
        QFile::remove(autostartPath());
        *message = u"Surveillance en arrière-plan démarrée (service systemd de l'utilisateur)."_s;
        return true;
    }
    // No systemd for this user: the desktop starts it at the next login; started now as well.
    QFile::remove(unitPath());
    const QByteArray entry = (u"[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tobrix : dossiers surveillés\n"
                              "Exec="_s +
                              exec +
                              u"\n"
                              "NoDisplay=true\n"
                              "X-GNOME-Autostart-enabled=true\n"_s)
                                 .toUtf8();
    if (!writeFile(autostartPath(), entry, message))
        return false;
    QProcess watcher;
    watcher.setProgram(program);
    watcher.setArguments({u"watch"_s, u"--serve"_s});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached so the watcher outlives the window, with its streams going nowhere.
    watcher.startDetached();
    *message = u"Surveillance en arrière-plan démarrée (lancement automatique à l'ouverture de session)."_s;
    return true;
}

bool disable(QString *message) {
    // Each way of starting is undone only when its file exists; systemctl failures are not
    // reported.
    if (QFileInfo::exists(unitPath())) {
        systemctl({u"disable"_s, u"--now"_s, QLatin1String(kUnitName)});
        QFile::remove(unitPath());
        systemctl({u"daemon-reload"_s});
    }
    if (QFileInfo::exists(autostartPath())) {
        QFile::remove(autostartPath());
        // The watcher the entry started: the holder of the lock, when it is our own program.
        QLockFile lock(lockPath());
        qint64 pid = 0;
        // tryLock(0) fails while another process holds the lock, whose pid is then read from the
        // lock file.
        if (!lock.tryLock(0) && lock.getLockInfo(&pid, nullptr, nullptr) && pid > 0) {
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> argv = cmdline.readAll().split('\0');
                // Killed only when its arguments include watch and --serve and its proc entry
                // belongs to this user, so an unrelated process that reused the pid is left alone.
                if (argv.contains("watch") && argv.contains("--serve") && ::getuid() == QFileInfo(cmdline).ownerId())
                    ::kill(pid_t(pid), SIGTERM);
            }
        }
    }
    *message = u"Surveillance en arrière-plan arrêtée."_s;
    // Always reports success.
    return true;
}

bool isEnabled() {
    // Enabled means that either file exists; neither the unit's state nor a running process is
    // checked.
    return QFileInfo::exists(unitPath()) || QFileInfo::exists(autostartPath());
}

} // namespace WatchBackground
