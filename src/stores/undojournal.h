#pragma once

#include "core/changejournal.h"
#include "core/runcontext.h"
#include "platform/defaults.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class Database;
class QSqlDatabase;

// A run's changes in the stores' database (tables `change_run` and `file_change`). The run's row
// is written with its first change, so a run that changes nothing leaves nothing. Every record is
// one transaction; a parallel batch may record from several threads.
class DatabaseChangeJournal : public ChangeJournal {
public:
    // How long the journal keeps runs, unless the settings say otherwise.
    static constexpr int kKeepDays = 90;
    static constexpr int kKeepRuns = 1000;
    static constexpr auto kKeepDaysKey = "tobrix.undo.keepDays";
    static constexpr auto kKeepRunsKey = "tobrix.undo.keepRuns";
    // Set to "false" to run without a journal (the bench's comparison).
    static constexpr auto kEnabledKey = "tobrix.undo.journal";

    // The journal of the run `runId` (its history entry's id, upper case) of a tool, in the
    // database of `defaults`; null when the settings turned the journal off. `undoOf` names the
    // run an undo takes back.
    static std::shared_ptr<DatabaseChangeJournal> forRun(const Defaults &defaults, const QString &runId,
                                                         const QString &toolId, const QString &toolName,
                                                         const QString &undoOf = {});

    DatabaseChangeJournal(std::shared_ptr<Database> db, QString runId, QString toolId, QString toolName, QString undoOf,
                          int keepDays, int keepRuns);

    bool record(QList<FileChange> &changes) override;
    void trashed(qint64 id, const QString &inTrash) override;
    void finish() override;
    QString problem() const override;

    int count() const override;

    QString runId() const { return m_runId; }

private:
    bool startRun(QSqlDatabase &db);

    std::shared_ptr<Database> m_db;
    QString m_runId;
    QString m_toolId;
    QString m_toolName;
    QString m_undoOf;
    int m_keepDays;
    int m_keepRuns;
    mutable std::mutex m_mutex;
    bool m_started = false;
    int m_count = 0;
    QList<std::pair<qint64, QString>> m_created;
};

// A run as the journal holds it.
struct JournaledRun {
    QString id;
    QString toolId;
    QString toolName;
    QDateTime started;
    bool ended = false;
    QString undoOf;
    int changes = 0; // recorded
    int pending = 0; // not put back yet
};

// Reading the journal, and taking runs back.
namespace Undo {

// The run `id` (a whole id or the start of a single one, any case); nothing when unknown.
std::optional<JournaledRun> run(Database &db, const QString &id);
// The newest run with changes not yet put back (undo runs aside).
std::optional<JournaledRun> last(Database &db);
// For each of `ids` that the journal holds: how many changes are not put back yet.
QHash<QString, int> pending(Database &db, const QStringList &ids);
// The run's changes, oldest first.
QList<FileChange> changes(Database &db, const QString &id, bool pendingOnly);

// One change taken back, or left with the reason.
struct Step {
    FileChange change;
    QString reason; // empty: put back (or will be, for a dry run)
    // The change was put back by an earlier undo, or never happened (a run cut short): nothing
    // to do, nothing to say.
    bool nothing = false;
    // A folder the run created, empty by then: removed rather than put in the trash.
    bool emptyFolder = false;
    // "« Vidéo/a.mp4 » → « a.mp4 »" and the like, in French.
    QString description() const;
};

struct Report {
    JournaledRun run;
    bool dryRun = false;
    QList<Step> done;    // put back (a dry run: would be)
    QList<Step> skipped; // kept as they are, each with its reason
    QString undoRunId;   // the undo's own run, recorded in the history (empty for a dry run)
    // "3 changements annulés." / "Rien à annuler : …"
    QString summary() const;
    // The summary, then the lists.
    QString text() const;
};

// Takes the run `id` back: its changes in reverse order, each only when the file is as the run
// left it (size, time, hash up to 64 MB) and its former place is free; moved files go back,
// removed ones come back from the trash, created ones go to the trash. Changes put back are
// marked, so a second undo does nothing. A dry run only looks. Throws ToolError::failed (French)
// when the journal does not know the run or cannot be read.
Report undo(Database &db, const QString &id, bool dryRun, const RunContext &context = {});

} // namespace Undo
