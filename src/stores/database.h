#pragma once

#include "platform/defaults.h"

#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

#include <functional>
#include <memory>

class QSqlQuery;

// The stores' database: one SQLite file, tobrix.sqlite, shared by every Tobrix process of the
// user (the window and each `tobrix run`). SQLite does the locking between processes, so a store
// never writes back a list it read earlier: each change is one statement group in one
// `BEGIN IMMEDIATE` transaction, waited for (busy timeout) while another process writes.
//
// One object per file in a process, shared by the stores (`forDefaults`). Nothing is opened until
// a store first reads or writes, so a command that records no run never opens it. The first open
// in a process checks the file (a file that is not a database, or fails `PRAGMA quick_check`, is
// renamed aside and a fresh one started), brings the schema up to date, and moves the lists the
// settings file held before (history, favourites, recents) into the tables once.
//
// Qt SQL wants one connection per thread: `connection()` gives the calling thread's own.
class Database : public QObject {
    Q_OBJECT

public:
    static constexpr auto kFileName = "tobrix.sqlite";
    // How long a write waits for another process's transaction to end. Under heavy disk load one
    // commit (a sync of the journal) can take seconds, and writers queue behind each other.
    static constexpr int kBusyTimeoutMs = 15000;
    // The journal is copied into the database once it holds this many pages (4 KB each).
    static constexpr int kCheckpointPages = 128;
    // How often the window looks whether another process changed the database.
    static constexpr int kFollowIntervalMs = 400;
    // The key under which the old settings file kept each list, moved into the tables once.
    static constexpr auto kOldHistoryKey = "tobrix.history.v1";
    static constexpr auto kOldUnreadableKey = "tobrix.history.v1.unreadable";
    static constexpr auto kOldFavoritesKey = "tobrix.favorites.v1";
    static constexpr auto kOldRecentKey = "tobrix.recent.v1";

    // One step of the schema: the statements that take a database from version N-1 (its index)
    // to N, run in one transaction with the new `PRAGMA user_version`.
    struct Migration {
        const char *what;
        QList<const char *> statements;
    };
    // Every step, oldest first. A new feature that keeps something appends one step here; a step
    // that shipped is never edited, as databases already made with it would not see the change.
    static const QList<Migration> &migrations();
    static int schemaVersion() { return int(migrations().size()); }

    // The database that goes with `defaults`: the user's own settings file keeps its database in
    // the data folder (XDG data home, Tobrix's folder); a settings file named by hand (a test, a
    // second profile) keeps one in its own folder. The lists of the old settings are read from
    // `defaults`. Shared with every other store of this process on the same file.
    static std::shared_ptr<Database> forDefaults(const Defaults &defaults);
    static QString pathFor(const Defaults &defaults);

    Database(QString path, Defaults settings);
    ~Database() override;

    QString path() const { return m_path; }

    // Opens the file (once in the process) and answers whether it can be used. When it cannot,
    // problem() says why, in French ("« FOLDER » : permission refusée"…).
    bool ready();
    QString problem() const { return m_problem; }
    // The French notice of a damaged file set aside when the database was opened, else empty.
    QString notice() const { return m_notice; }

    // This thread's connection (opened and configured the first time); invalid when not ready().
    QSqlDatabase connection();

    // Runs `change` inside one `BEGIN IMMEDIATE` … `COMMIT`. `change` answers false to roll back.
    // False when anything failed (nothing of the change stays); lastError() then says what.
    bool write(const std::function<bool(QSqlDatabase &)> &change);
    QString lastError() const { return m_lastError; }
    // The French reason the last write failed: the database's problem(), a full disk, or the file.
    QString writeProblem() const;

    // From now on, sends changed() shortly after another connection (another process) commits a
    // change, and after a write of this process (another store may show the same table). `PRAGMA data_version` is
    // looked at on a timer on this thread's connection: it moves only for other connections' commits, and reading it
    // costs no file access beyond the shared memory of the journal.
    void follow();

    // Prepares `sql` on `db` and runs it with `values` bound in order; a failure is logged.
    static bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

Q_SIGNALS:
    void changed();

private:
    enum class State { closed, ready, unavailable };
    QString connectionName() const;
    // Opens a connection with the pragmas every connection needs. Empty on failure.
    QSqlDatabase openConnection(const QString &name, QString *error, int *code);
    // The first open of the process: check, repair, migrate, import.
    void openFirst();
    enum class Check { good, damaged, failed };
    Check check(QSqlDatabase &db, QString *error);
    bool setAside();
    bool migrate(QSqlDatabase &db);
    void importOldSettings(QSqlDatabase &db);
    void unavailable(const QString &error);
    qint64 dataVersion();
    void lookForChanges();

    QString m_path;
    Defaults m_settings;
    State m_state = State::closed;
    QString m_problem;
    QString m_notice;
    QString m_lastError;
    int m_lastCode = 0;
    bool m_changedHere = false; // a write of this process since the last look
    QTimer *m_follow = nullptr;
    qint64 m_dataVersion = -1;
    QMutex m_namesLock;
    QStringList m_names; // connections opened, one per thread that asked
};
