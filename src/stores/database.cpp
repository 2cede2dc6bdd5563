#include "database.h"

#include "favoritesstore.h"
#include "historystore.h"

#include "core/logging.h"
#include "core/tobrixerror.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLite's primary result codes of a file that is not a database or is damaged.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADatabase = 26;

bool damagedCode(int code) {
    return (code & 0xff) == kSqliteCorrupt || (code & 0xff) == kSqliteNotADatabase;
}

int nativeCode(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

// The flag, in the `meta` table, that the lists of the old settings file were moved in.
constexpr auto kImportedKey = "settings-imported";

// Never overwrites: fails with EEXIST when `to` is there.
bool renameNoReplace(const QString &from, const QString &to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
}

std::optional<ino_t> inodeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_ino;
}

// Most processes live for one run: closing the last connection would copy the journal into the
// database and sync both (two more disk syncs for every `tobrix run`, seconds under disk load).
// The journal is left for the next writer's automatic checkpoint instead. Qt SQL does not reach
// this setting, so it is set on the driver's handle through the SQLite library the driver loaded.
void keepJournalOnClose(QSqlDatabase &db) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    void *connection = *static_cast<void *const *>(handle.constData());
    void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!connection || !library)
        return;
    constexpr int kNoCheckpointOnClose = 1006; // SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE (sqlite3.h), since 3.16
    using DbConfig = int (*)(void *, int, ...);
    if (const auto config = reinterpret_cast<DbConfig>(::dlsym(library, "sqlite3_db_config")))
        config(connection, kNoCheckpointOnClose, 1, nullptr);
    ::dlclose(library);
}

QMutex g_registryLock;
QHash<QString, std::weak_ptr<Database>> &registry() {
    static QHash<QString, std::weak_ptr<Database>> r;
    return r;
}

} // namespace

const QList<Database::Migration> &Database::migrations() {
    // Dates are milliseconds since 1970-01-01 UTC; a history entry's outputs are rows of their
    // own, in order, and go with it (foreign keys are on in every connection). Tables are STRICT:
    // a value of the wrong type is refused at the write instead of surprising a later read.
    static const QList<Migration> steps{
        {"history, favourites, recents",
         {
             "CREATE TABLE history ("
             " seq INTEGER PRIMARY KEY AUTOINCREMENT," // order of recording: newest is highest
             " id TEXT NOT NULL UNIQUE,"               // the entry's UUID, upper case
             " tool_id TEXT NOT NULL,"
             " tool_name TEXT NOT NULL,"
             " category TEXT NOT NULL,"
             " date_ms INTEGER NOT NULL,"
             " input_count INTEGER NOT NULL,"
             " bytes_saved INTEGER NOT NULL,"
             " seconds_saved REAL NOT NULL"
             ") STRICT",
             "CREATE TABLE history_output ("
             " entry INTEGER NOT NULL REFERENCES history(seq) ON DELETE CASCADE,"
             " position INTEGER NOT NULL,"
             " path TEXT NOT NULL,"
             " PRIMARY KEY (entry, position)"
             ") STRICT, WITHOUT ROWID",
             "CREATE TABLE favorite (tool_id TEXT PRIMARY KEY) STRICT, WITHOUT ROWID",
             "CREATE TABLE recent (tool_id TEXT PRIMARY KEY, used INTEGER NOT NULL) STRICT, WITHOUT ROWID",
             // What could not be read when the old settings were moved in, kept rather than lost.
             "CREATE TABLE unreadable ("
             " id INTEGER PRIMARY KEY,"
             " source TEXT NOT NULL," // the settings key it came from
             " content BLOB NOT NULL,"
             " kept_ms INTEGER NOT NULL"
             ") STRICT",
             "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT, WITHOUT ROWID",
         }},
        // The window's queue: a run waiting or going, as Run::toJson gives it (its outputs made so
        // far included), until it ends. What is left at a start was interrupted.
        {"run queue",
         {
             "CREATE TABLE run ("
             " id TEXT PRIMARY KEY,"
             " queued_ms INTEGER NOT NULL,"
             " record TEXT NOT NULL"
             ") STRICT, WITHOUT ROWID",
         }},
        // Presets: a tool's options saved under a name (ToolOptions::toJson, secure fields left out).
        {"presets",
         {
             "CREATE TABLE preset ("
             " tool_id TEXT NOT NULL,"
             " name TEXT NOT NULL,"
             " options TEXT NOT NULL,"
             " saved_ms INTEGER NOT NULL,"
             " PRIMARY KEY (tool_id, name)"
             ") STRICT, WITHOUT ROWID",
         }},
        // Recipes: steps as a JSON array of {tool, preset, options}, in the order the user gave
        // them; the three examples come with the table (the user may remove them).
        {"recipes",
         {
             "CREATE TABLE recipe ("
             " name TEXT PRIMARY KEY,"
             " steps TEXT NOT NULL,"
             " keep_steps INTEGER NOT NULL,"
             " saved_ms INTEGER NOT NULL,"
             " position INTEGER NOT NULL"
             ") STRICT, WITHOUT ROWID",
             "INSERT INTO recipe VALUES ('Scans → PDF cherchable',"
             " '[{\"tool\":\"images-to-pdf\"},{\"tool\":\"pdf-ocr\"},{\"tool\":\"pdf-compress\"}]', 0, 0, 1)",
             "INSERT INTO recipe VALUES ('Réunion → compte rendu',"
             " '[{\"tool\":\"audio-to-text\",\"options\":{\"outputFormat\":\"txt\"}},"
             "{\"tool\":\"summarize-file\"}]', 0, 0, 2)",
             "INSERT INTO recipe VALUES ('Photos pour le web',"
             " '[{\"tool\":\"image-resize\",\"options\":{\"resizeWidth\":1600}},{\"tool\":\"image-compress\"},"
             "{\"tool\":\"image-metadata-cleaner\"}]', 0, 0, 3)",
         }},
        // Watched folders, and the identity of every file taken, made or already there in each
        // (a file is processed once, across restarts).
        {"watch folders",
         {
             "CREATE TABLE watch_folder ("
             " id INTEGER PRIMARY KEY,"
             " folder TEXT NOT NULL UNIQUE,"
             " tool_id TEXT NOT NULL," // empty for a recipe
             " preset TEXT NOT NULL,"
             " recipe TEXT NOT NULL,"
             " recursive INTEGER NOT NULL,"
             " output TEXT NOT NULL," // empty: beside each file
             " paused INTEGER NOT NULL,"
             " added_ms INTEGER NOT NULL"
             ") STRICT",
             "CREATE TABLE watch_seen ("
             " folder_id INTEGER NOT NULL REFERENCES watch_folder(id) ON DELETE CASCADE,"
             " device INTEGER NOT NULL,"
             " inode INTEGER NOT NULL,"
             " size INTEGER NOT NULL,"
             " mtime_ns INTEGER NOT NULL,"
             " path TEXT NOT NULL,"
             " outcome TEXT NOT NULL," // present, taken, output, done, or the French error
             " seen_ms INTEGER NOT NULL,"
             " PRIMARY KEY (folder_id, device, inode, size, mtime_ns)"
             ") STRICT, WITHOUT ROWID",
         }},
        // The undo journal: every change a run makes to the user's files, recorded before it is
        // made (stores/undojournal.h). A run's row appears with its first change; `undo_of` marks
        // an undo's own run. Paths are absolute; `target` is where a moved path went, or where a
        // removed one lies in the trash (empty until known). The fingerprint is the path's before
        // the change (after the run, for what it created): size, time in nanoseconds, mode, and
        // SHA-256 of a file up to 64 MB (of the listing, for a folder).
        {"undo journal",
         {
             "CREATE TABLE change_run ("
             " id TEXT PRIMARY KEY," // the run's history entry id
             " tool_id TEXT NOT NULL,"
             " tool_name TEXT NOT NULL,"
             " started_ms INTEGER NOT NULL,"
             " ended_ms INTEGER," // null while it goes, or when it was cut short
             " undo_of TEXT"
             ") STRICT, WITHOUT ROWID",
             "CREATE TABLE file_change ("
             " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
             " run TEXT NOT NULL REFERENCES change_run(id) ON DELETE CASCADE,"
             " kind TEXT NOT NULL," // created, moved, removed, replaced
             " path TEXT NOT NULL,"
             " target TEXT NOT NULL,"
             " size INTEGER NOT NULL,"
             " mtime_ns INTEGER NOT NULL,"
             " mode INTEGER NOT NULL,"
             " is_dir INTEGER NOT NULL,"
             " hash TEXT NOT NULL,"
             " undone_ms INTEGER" // when an undo put it back
             ") STRICT",
             "CREATE INDEX file_change_run ON file_change (run, seq)",
             "CREATE INDEX change_run_started ON change_run (started_ms)",
         }},
        // Later features that keep something append their step here.
    };
    return steps;
}

QString Database::pathFor(const Defaults &defaults) {
    const QString file = QFileInfo(defaults.filePath()).absoluteFilePath();
    if (file == QFileInfo(Defaults::standardFilePath()).absoluteFilePath())
        return Paths::applicationSupport() + QStringLiteral("/Tobrix/") + QLatin1String(kFileName);
    return QFileInfo(file).absolutePath() + u'/' + QLatin1String(kFileName);
}

std::shared_ptr<Database> Database::forDefaults(const Defaults &defaults) {
    const QString path = pathFor(defaults);
    const QMutexLocker locker(&g_registryLock);
    if (auto existing = registry().value(path).lock())
        return existing;
    auto db = std::make_shared<Database>(path, defaults);
    registry().insert(path, db);
    return db;
}

Database::Database(QString path, Defaults settings) : m_path(std::move(path)), m_settings(std::move(settings)) {}

Database::~Database() {
    const QMutexLocker locker(&m_namesLock);
    for (const QString &name : std::as_const(m_names))
        QSqlDatabase::removeDatabase(name);
}

QString Database::connectionName() const {
    return QStringLiteral("tobrix-%1-%2").arg(quintptr(this), 0, 16).arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// The error of the last statement that failed in exec() on this thread, for write() to report.
thread_local QSqlError t_lastError;

bool Database::exec(QSqlQuery &query, const QString &sql, const QVariantList &values) {
    const bool ok = query.prepare(sql) && [&] {
        for (const QVariant &v : values)
            query.addBindValue(v);
        return query.exec();
    }();
    if (!ok) {
        t_lastError = query.lastError();
        qCWarning(lcStores) << "cannot run" << sql << query.lastError().text();
    }
    return ok;
}

QSqlDatabase Database::openConnection(const QString &name, QString *error, int *code) {
    {
        const QMutexLocker locker(&m_namesLock);
        if (!m_names.contains(name))
            m_names << name;
    }
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        *error = db.lastError().text();
        *code = nativeCode(db.lastError());
        return {};
    }
    QSqlQuery q(db);
    // Not text from outside: numbers of our own (a pragma takes no bound value).
    for (const QString &pragma :
         {QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs), QStringLiteral("PRAGMA foreign_keys = ON"),
          // With the journal in WAL mode, a commit without a sync of the
          // database file itself stays whole through a crash.
          QStringLiteral("PRAGMA synchronous = NORMAL"),
          // A small journal: the first connection of a process reads it whole to rebuild its index.
          QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kCheckpointPages)}) {
        if (!q.exec(pragma)) {
            *error = q.lastError().text();
            *code = nativeCode(q.lastError());
            db.close();
            return {};
        }
    }
    keepJournalOnClose(db);
    return db;
}

Database::Check Database::check(QSqlDatabase &db, QString *error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = q.lastError().text();
        return damagedCode(nativeCode(q.lastError())) ? Check::damaged : Check::failed;
    }
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    if (rows == QStringList{QStringLiteral("ok")})
        return Check::good;
    *error = rows.join(u'\n');
    return Check::damaged;
}

bool Database::ready() {
    if (m_state == State::closed)
        openFirst();
    return m_state == State::ready;
}

void Database::openFirst() {
    const QString folder = QFileInfo(m_path).absolutePath();
    QDir().mkpath(folder);
    // Only a regular file is opened: reading a FIFO or a device standing at that path would
    // block the process for good.
    if (!Defaults::openable(m_path)) {
        unavailable(QStringLiteral("« %1 » n'est pas un fichier ordinaire.").arg(QDir::toNativeSeparators(m_path)));
        return;
    }
    const QString name = connectionName();
    enum class Outcome { good, damaged, failed };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<ino_t> examined = inodeOf(m_path);
        QString error;
        Outcome outcome = Outcome::good;
        {
            int code = 0;
            QSqlDatabase db = openConnection(name, &error, &code);
            if (!db.isOpen()) {
                outcome = damagedCode(code) ? Outcome::damaged : Outcome::failed;
            } else {
                const Check c = check(db, &error);
                outcome = c == Check::good ? Outcome::good : c == Check::damaged ? Outcome::damaged : Outcome::failed;
            }
            if (outcome == Outcome::good) {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next() ||
                    q.value(0).toString() != QLatin1String("wal"))
                    qCWarning(lcStores) << "the database stays in its journal mode:" << q.lastError().text();
                q.finish();
                if (!migrate(db)) {
                    error = m_lastError;
                    outcome = Outcome::failed;
                } else {
                    m_state = State::ready;
                    importOldSettings(db);
                    return;
                }
            }
            db.close();
        }
        if (outcome == Outcome::failed || attempt > 0) {
            unavailable(error);
            return;
        }
        qCWarning(lcStores) << "damaged database" << m_path << error.section(u'\n', 0, 1);
        // Another process may have set the same file aside already and started a fresh one:
        // that one is left alone.
        QLockFile lock(m_path + QStringLiteral(".repair-lock"));
        lock.setStaleLockTime(kBusyTimeoutMs);
        lock.tryLock(kBusyTimeoutMs);
        if (examined && inodeOf(m_path) == examined && !setAside()) {
            unavailable(error);
            return;
        }
    }
}

bool Database::setAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    for (int n = 1;; ++n) {
        aside = m_path + QStringLiteral(".damaged-") + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (renameNoReplace(m_path, aside))
            break;
        if (errno != EEXIST || n > 999) {
            qCWarning(lcStores) << "cannot set the damaged database aside:" << FileSystemError::reason(errno);
            return false;
        }
    }
    // Its journal goes with it (a journal left beside a fresh file could be played into it); the
    // shared memory index is rebuilt from the journal.
    const QString wal = m_path + QStringLiteral("-wal");
    if (QFileInfo::exists(wal) && !renameNoReplace(wal, aside + QStringLiteral("-wal")))
        QFile::remove(wal);
    QFile::remove(m_path + QStringLiteral("-shm"));
    m_notice = QStringLiteral("Base de l'historique endommagée : mise de côté sous « %1 », une nouvelle a été créée.")
                   .arg(QDir::toNativeSeparators(aside));
    return true;
}

bool Database::migrate(QSqlDatabase &db) {
    const auto version = [&db]() -> std::optional<int> {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return std::nullopt;
        return q.value(0).toInt();
    };
    const auto before = version();
    if (!before) {
        m_lastError = db.lastError().text();
        return false;
    }
    // A database made by a newer build keeps its later steps; what this build knows is there.
    if (*before >= schemaVersion())
        return true;
    const auto step = [&](QSqlDatabase &tx) {
        // Another process may have brought the schema up while this one waited for the lock.
        const auto now = version();
        if (!now)
            return false;
        QSqlQuery q(tx);
        for (int i = *now; i < schemaVersion(); ++i) {
            for (const char *statement : migrations().at(i).statements) {
                if (!q.exec(QString::fromUtf8(statement))) {
                    qCWarning(lcStores) << "schema step" << i + 1 << migrations().at(i).what << q.lastError().text();
                    return false;
                }
            }
        }
        return *now >= schemaVersion() || q.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion()));
    };
    // The state is not ready yet: the transaction runs on this connection directly.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    if (!step(db) || !q.exec(QStringLiteral("COMMIT"))) {
        m_lastError = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

void Database::importOldSettings(QSqlDatabase &db) {
    const auto imported = [&db] {
        QSqlQuery q(db);
        return exec(q, QStringLiteral("SELECT 1 FROM meta WHERE key = ?"), {QString::fromLatin1(kImportedKey)}) &&
               q.next();
    };
    if (imported())
        return;
    // What other processes wrote in the settings since this one read them.
    m_settings.sync();
    bool movedHere = false;
    const bool committed = write([&](QSqlDatabase &tx) {
        // Looked at again under the write lock: a process that got there first moved them (and
        // takes them out of the settings itself).
        if (imported())
            return true;
        movedHere = true;
        QSqlQuery q(tx);
        return HistoryStore::importOld(tx, m_settings) && FavoritesStore::importOld(tx, m_settings) &&
               exec(q, QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"),
                    {QString::fromLatin1(kImportedKey), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    });
    if (!committed) {
        qCWarning(lcStores) << "the old lists stay in the settings:" << m_lastError;
        return;
    }
    if (!movedHere)
        return;
    // Only once they are in the database: a move that failed keeps them for the next start. Keys
    // an older build writes again later are left alone (they are never moved twice).
    // The settings file is written again only when it held one.
    bool held = false;
    for (const char *key : {kOldHistoryKey, kOldUnreadableKey, kOldFavoritesKey, kOldRecentKey}) {
        if (m_settings.contains(QString::fromLatin1(key))) {
            m_settings.remove(QString::fromLatin1(key));
            held = true;
        }
    }
    if (held && !m_settings.sync())
        qCWarning(lcStores) << "the old lists could not be taken out of the settings";
}

void Database::unavailable(const QString &error) {
    m_state = State::unavailable;
    qCWarning(lcStores) << "database unavailable:" << m_path << error;
    // The reason, from the file when it exists, else from the folder that should hold it.
    QString target = m_path;
    while (!QFileInfo::exists(target) && QFileInfo(target).absolutePath() != target)
        target = QFileInfo(target).absolutePath();
    int err = 0;
    if (!Defaults::openable(m_path))
        m_problem = error;
    else if (target != m_path && !QFileInfo(target).isDir())
        err = ENOTDIR;
    else if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
        err = errno;
    if (m_problem.isEmpty())
        m_problem =
            err ? QStringLiteral("« %1 » : %2").arg(QDir::toNativeSeparators(target), FileSystemError::reason(err))
                : QStringLiteral("écriture impossible dans « %1 ».").arg(QDir::toNativeSeparators(m_path));
}

QSqlDatabase Database::connection() {
    if (!ready())
        return {};
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    QString error;
    int code = 0;
    QSqlDatabase db = openConnection(name, &error, &code);
    if (!db.isOpen())
        qCWarning(lcStores) << "cannot open the database on this thread:" << error;
    return db;
}

bool Database::write(const std::function<bool(QSqlDatabase &)> &change) {
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        m_lastError = m_problem;
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    t_lastError = QSqlError();
    const bool changed = change(db);
    if (changed && q.exec(QStringLiteral("COMMIT"))) {
        m_changedHere = true;
        return true;
    }
    const QSqlError error = changed ? q.lastError() : t_lastError;
    m_lastError = error.text();
    m_lastCode = nativeCode(error);
    if (!q.exec(QStringLiteral("ROLLBACK")))
        qCDebug(lcStores) << "rollback:" << q.lastError().text();
    return false;
}

QString Database::writeProblem() const {
    if (!m_problem.isEmpty())
        return m_problem;
    if ((m_lastCode & 0xff) == kSqliteFull)
        return QStringLiteral("« %1 » : %2")
            .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()), FileSystemError::reason(ENOSPC));
    return QStringLiteral("écriture impossible dans « %1 ».").arg(QDir::toNativeSeparators(m_path));
}

void Database::follow() {
    if (m_follow || !ready())
        return;
    m_dataVersion = dataVersion();
    m_follow = new QTimer(this);
    m_follow->setInterval(kFollowIntervalMs);
    connect(m_follow, &QTimer::timeout, this, &Database::lookForChanges);
    m_follow->start();
}

qint64 Database::dataVersion() {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    if (!db.isOpen() || !q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void Database::lookForChanges() {
    const qint64 version = dataVersion();
    // Another store of this process shares this connection: its commits do not move the version.
    if (version == m_dataVersion && !m_changedHere)
        return;
    m_dataVersion = version;
    m_changedHere = false;
    Q_EMIT changed();
}
