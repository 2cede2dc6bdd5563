/*
 * Records each file change a tool run makes in the change_run and file_change tables, and takes
 * those changes back on request. DatabaseChangeJournal inserts the run row on its first record
 * call, stores each batch of changes under its mutex with a larger checkpoint interval, and on
 * finish fingerprints what the run created and stamps the run's end. The Undo functions read runs
 * and changes back. undo walks a run's pending changes newest first and decides each one against a
 * Places view of what earlier steps freed or filled. It acts unless it is a dry run, marks settled
 * changes undone in batches, and stores a real undo as a run of its own whose undo_of names the
 * undone run.
 */
#include "undojournal.h"

#include "database.h"

#include "core/logging.h"
#include "core/toolengine.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <unistd.h>

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// SQLite keeps a null string as NULL: the text columns want an empty one.
QString text(const QString &value) {
    return value.isNull() ? QStringLiteral("") : value;
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The columns of a change, after `seq`.
constexpr auto kChangeColumns = "seq, kind, path, target, size, mtime_ns, mode, is_dir, hash";

// Reads the columns in kChangeColumns' order, with seq first as the id. A kind name that kindNamed
// does not know is read as created.
FileChange changeFrom(const QSqlQuery &q) {
    FileChange c;
    c.id = q.value(0).toLongLong();
    c.kind = FileChange::kindNamed(q.value(1).toString()).value_or(FileChange::Kind::created);
    c.path = q.value(2).toString();
    c.target = q.value(3).toString();
    c.before.size = q.value(4).toLongLong();
    c.before.mtimeNs = q.value(5).toLongLong();
    c.before.mode = q.value(6).toInt();
    c.before.isDir = q.value(7).toInt() != 0;
    c.before.hash = q.value(8).toString().toLatin1();
    return c;
}

// Whether what is there now is what the journal saw: size, time and content (up to 64 MB).
// The mode may differ: a chmod changes no byte.
bool unchanged(const Fingerprint &now, const Fingerprint &then) {
    return now.isDir == then.isDir && now.size == then.size && now.mtimeNs == then.mtimeNs && now.hash == then.hash;
}

} // namespace

// --- Recording ---------------------------------------------------------------------------------

std::shared_ptr<DatabaseChangeJournal> DatabaseChangeJournal::forRun(const Defaults &defaults, const QString &runId,
                                                                     const QString &toolId, const QString &toolName,
                                                                     const QString &undoOf) {
    // A setting that is missing, not a number, zero or negative gives the fallback; for example
    // "0" or "abc" for the days kept gives kKeepDays.
    const auto setting = [&](const char *key, int fallback) {
        bool ok = false;
        const int v = defaults.value(QString::fromLatin1(key)).toInt(&ok);
        return ok && v > 0 ? v : fallback;
    };
    // Only the exact string "false" turns the journal off, and the caller then gets a null
    // journal. A missing key or any other value leaves it on.
    if (defaults.value(QString::fromLatin1(kEnabledKey)).toString() == QLatin1String("false"))
        return nullptr;
    return std::make_shared<DatabaseChangeJournal>(Database::forDefaults(defaults), runId, toolId, toolName, undoOf,
                                                   setting(kKeepDaysKey, kKeepDays), setting(kKeepRunsKey, kKeepRuns));
}

DatabaseChangeJournal::DatabaseChangeJournal(std::shared_ptr<Database> db, QString runId, QString toolId,
                                             QString toolName, QString undoOf, int keepDays, int keepRuns)
    : m_db(std::move(db)), m_runId(std::move(runId)), m_toolId(std::move(toolId)), m_toolName(std::move(toolName)),
      m_undoOf(std::move(undoOf)), m_keepDays(keepDays), m_keepRuns(keepRuns) {}

// The three statements stop at the first one that fails. The new row's started_ms is now, so with
// a positive day count the age cut (for 30 days, now minus 2 592 000 000 ms) never removes it. The
// count cut keeps the newest m_keepRuns rows by start time. An empty m_undoOf is stored as NULL,
// so last(), which wants undo_of IS NULL, treats the run as a regular one.
bool DatabaseChangeJournal::startRun(QSqlDatabase &db) {
    QSqlQuery q(db);
    const qint64 now = nowMs();
    // The journal ages out: runs older than the days kept, and beyond the number kept, go with
    // their changes.
    return Database::exec(q,
                          QStringLiteral("INSERT INTO change_run (id, tool_id, tool_name, started_ms, undo_of) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {m_runId, m_toolId, m_toolName, now,
                           m_undoOf.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(m_undoOf)}) &&
           Database::exec(q, QStringLiteral("DELETE FROM change_run WHERE started_ms < ?"),
                          {now - qint64(m_keepDays) * 24 * 3600 * 1000}) &&
           Database::exec(q,
                          QStringLiteral("DELETE FROM change_run WHERE id NOT IN "
                                         "(SELECT id FROM change_run ORDER BY started_ms DESC LIMIT ?)"),
                          {m_keepRuns});
}

namespace {

// While a run records, its connection copies the journal into the database less often: each copy
// syncs the disk twice, and a run of 10 000 moves would otherwise pay a dozen of them (seconds on
// a busy disk). The journal stays bounded (16 MB); the run's end sets the usual size back.
constexpr int kRunCheckpointPages = 4096;

void setCheckpointPages(Database &db, int pages) {
    QSqlDatabase c = db.connection();
    if (!c.isOpen())
        return;
    QSqlQuery q(c);
    // A number of our own: a pragma takes no bound value.
    q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(pages));
}

} // namespace

// Takes the changes by reference so that each gets its seq, the row id the insert produced. The
// run row goes in inside the same write as the first batch. `started` is a local copy, so
// m_started turns true only when that write succeeds, and a failed first batch inserts the run row
// again on the next call.
bool DatabaseChangeJournal::record(QList<FileChange> &changes) {
    const std::lock_guard lock(m_mutex);
    // Raised before every batch; only finish sets it back to Database::kCheckpointPages.
    setCheckpointPages(*m_db, kRunCheckpointPages);
    bool started = m_started;
    const bool ok = m_db->write([&](QSqlDatabase &db) {
        if (!started && !startRun(db))
            return false;
        started = true;
        QSqlQuery q(db);
        // One prepared statement serves every change. A failed exec ends the write with false and
        // logs a warning.
        if (!q.prepare(QStringLiteral("INSERT INTO file_change (run, kind, path, target, size, mtime_ns, mode, "
                                      "is_dir, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
            return false;
        for (FileChange &c : changes) {
            q.bindValue(0, m_runId);
            q.bindValue(1, FileChange::kindName(c.kind));
            q.bindValue(2, c.path);
            q.bindValue(3, text(c.target));
            q.bindValue(4, c.before.size);
            q.bindValue(5, c.before.mtimeNs);
            q.bindValue(6, c.before.mode);
            q.bindValue(7, c.before.isDir ? 1 : 0);
            q.bindValue(8, text(QString::fromLatin1(c.before.hash)));
            if (!q.exec()) {
                qCWarning(lcStores) << "cannot record a change:" << q.lastError().text();
                return false;
            }
            c.id = q.lastInsertId().toLongLong();
        }
        return true;
    });
    if (!ok)
        return false;
    m_started = true;
    m_count += int(changes.size());
    // Only created changes are kept, so that finish can fingerprint them.
    for (const FileChange &c : changes)
        if (c.kind == FileChange::Kind::created)
            m_created.append({c.id, c.path});
    return true;
}

// Stores where in the trash a change's item went, keyed by its seq; decide later restores from
// this target. The write's outcome is not passed back to the caller.
void DatabaseChangeJournal::trashed(qint64 id, const QString &inTrash) {
    const std::lock_guard lock(m_mutex);
    m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q, QStringLiteral("UPDATE file_change SET target = ? WHERE seq = ?"), {inTrash, id});
    });
}

// A journal that never recorded anything has no run row, so there is nothing to update. Created
// items that no longer exist keep what record stored for them. The end time is set in the same
// write as the fingerprints, and the checkpoint interval goes back to the usual one whatever that
// write returns.
void DatabaseChangeJournal::finish() {
    const std::lock_guard lock(m_mutex);
    if (!m_started)
        return;
    // What the run made, as it left it: an undo puts it in the trash only if nobody changed it.
    QList<std::pair<qint64, Fingerprint>> prints;
    for (const auto &[id, path] : std::as_const(m_created))
        if (const auto print = Fingerprint::of(path))
            prints.append({id, *print});
    m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral(
                "UPDATE file_change SET size = ?, mtime_ns = ?, mode = ?, is_dir = ?, hash = ? WHERE seq = ?")))
            return false;
        for (const auto &[id, f] : std::as_const(prints)) {
            q.bindValue(0, f.size);
            q.bindValue(1, f.mtimeNs);
            q.bindValue(2, f.mode);
            q.bindValue(3, f.isDir ? 1 : 0);
            q.bindValue(4, text(QString::fromLatin1(f.hash)));
            q.bindValue(5, id);
            if (!q.exec())
                return false;
        }
        QSqlQuery end(db);
        return Database::exec(end, QStringLiteral("UPDATE change_run SET ended_ms = ? WHERE id = ?"),
                              {nowMs(), m_runId});
    });
    setCheckpointPages(*m_db, Database::kCheckpointPages);
    m_created.clear();
}

QString DatabaseChangeJournal::problem() const {
    return m_db->writeProblem();
}

// Locks because record updates m_count under the same mutex.
int DatabaseChangeJournal::count() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

// --- Reading -----------------------------------------------------------------------------------

namespace Undo {

namespace {

// Eight columns, in runFrom's order. The last two count all of a run's changes and those not yet
// undone (undone_ms NULL).
constexpr auto kRunColumns = "r.id, r.tool_id, r.tool_name, r.started_ms, r.ended_ms, r.undo_of, "
                             "(SELECT COUNT(*) FROM file_change c WHERE c.run = r.id), "
                             "(SELECT COUNT(*) FROM file_change c WHERE c.run = r.id AND c.undone_ms IS NULL)";

JournaledRun runFrom(const QSqlQuery &q) {
    JournaledRun r;
    r.id = q.value(0).toString();
    r.toolId = q.value(1).toString();
    r.toolName = q.value(2).toString();
    // started_ms is read as milliseconds since the epoch in UTC. ended only tells whether ended_ms
    // is set, and a NULL undo_of reads as an empty string.
    r.started = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::UTC);
    r.ended = !q.value(4).isNull();
    r.undoOf = q.value(5).toString();
    r.changes = q.value(6).toInt();
    r.pending = q.value(7).toInt();
    return r;
}

} // namespace

// Matches a run by the start of its id after trimming and upper-casing the given text, so "ab12"
// finds a run whose id begins "AB12". An empty or blank id, a closed connection or no match gives
// nothing. LIMIT 2 is enough to tell one match from several.
std::optional<JournaledRun> run(Database &db, const QString &id) {
    QSqlDatabase c = db.connection();
    if (!c.isOpen() || id.trimmed().isEmpty())
        return std::nullopt;
    const QString wanted = id.trimmed().toUpper();
    QSqlQuery q(c);
    if (!Database::exec(q,
                        QStringLiteral("SELECT %1 FROM change_run r WHERE substr(r.id, 1, ?) = ? LIMIT 2")
                            .arg(QLatin1String(kRunColumns)),
                        {int(wanted.size()), wanted}) ||
        !q.next())
        return std::nullopt;
    JournaledRun found = runFrom(q);
    // A start shared by two runs names neither, unless it is one's whole id.
    if (q.next() && found.id != wanted)
        return std::nullopt;
    return found;
}

// Finds the newest run that is not itself an undo and still has at least one change not undone.
// Fully undone runs and undo runs are passed over.
std::optional<JournaledRun> last(Database &db) {
    QSqlDatabase c = db.connection();
    if (!c.isOpen())
        return std::nullopt;
    QSqlQuery q(c);
    if (!Database::exec(q, QStringLiteral("SELECT %1 FROM change_run r WHERE r.undo_of IS NULL AND EXISTS "
                                          "(SELECT 1 FROM file_change c WHERE c.run = r.id AND c.undone_ms IS NULL) "
                                          "ORDER BY r.started_ms DESC LIMIT 1")
                               .arg(QLatin1String(kRunColumns))) ||
        !q.next())
        return std::nullopt;
    return runFrom(q);
}

// Binds one placeholder per id. A run with no pending change has no row in the result, so it is
// absent from the hash rather than mapped to zero. An empty id list returns before any query runs.
QHash<QString, int> pending(Database &db, const QStringList &ids) {
    QHash<QString, int> counts;
    QSqlDatabase c = db.connection();
    if (!c.isOpen() || ids.isEmpty())
        return counts;
    QStringList marks;
    QVariantList values;
    for (const QString &id : ids) {
        marks << QStringLiteral("?");
        values << id;
    }
    QSqlQuery q(c);
    if (!Database::exec(q,
                        QStringLiteral("SELECT run, COUNT(*) FROM file_change WHERE undone_ms IS NULL AND run IN (%1) "
                                       "GROUP BY run")
                            .arg(marks.join(u',')),
                        values))
        return counts;
    while (q.next())
        counts.insert(q.value(0).toString(), q.value(1).toInt());
    return counts;
}

// Returns the changes in seq order, the order record inserted them; pendingOnly leaves out those
// already marked undone. A closed connection or a failed query gives an empty list.
QList<FileChange> changes(Database &db, const QString &id, bool pendingOnly) {
    QList<FileChange> list;
    QSqlDatabase c = db.connection();
    if (!c.isOpen())
        return list;
    QSqlQuery q(c);
    q.setForwardOnly(true);
    if (!Database::exec(
            q,
            QStringLiteral("SELECT %1 FROM file_change WHERE run = ?%2 ORDER BY seq")
                .arg(QLatin1String(kChangeColumns), pendingOnly ? QStringLiteral(" AND undone_ms IS NULL") : QString()),
            {id}))
        return list;
    while (q.next())
        list << changeFrom(q);
    return list;
}

// --- Taking back -------------------------------------------------------------------------------

QString Step::description() const {
    // For a move, target is where the run put the item and path is where it was, so the undo reads
    // as target back to path. A created item is described as removed when it is an empty folder
    // and as trashed otherwise.
    switch (change.kind) {
    case FileChange::Kind::moved:
        return QStringLiteral("« %1 » → « %2 »").arg(native(change.target), native(change.path));
    case FileChange::Kind::removed:
        return QStringLiteral("« %1 » sorti de la corbeille").arg(native(change.path));
    case FileChange::Kind::replaced:
        return QStringLiteral("« %1 » remis dans sa version d'avant").arg(native(change.path));
    case FileChange::Kind::created:
        return emptyFolder
                   ? QStringLiteral("« %1 », dossier créé par le traitement, retiré").arg(native(change.path))
                   : QStringLiteral("« %1 », créé par le traitement, mis à la corbeille").arg(native(change.path));
    }
    return {};
}

QString Report::summary() const {
    // With nothing done or skipped, run.changes tells a run whose changes are all already marked
    // undone from one that recorded none.
    if (done.isEmpty() && skipped.isEmpty())
        return run.changes > 0 ? QStringLiteral("Rien à annuler : ce traitement a déjà été annulé.")
                               : QStringLiteral("Rien à annuler : ce traitement n'a rien changé.");
    // The count is of what would be undone in a dry run and of what was undone otherwise.
    QString s = dryRun ? QStringLiteral("%1 changement(s) à annuler.").arg(done.size())
                       : QStringLiteral("%1 changement(s) annulé(s).").arg(done.size());
    if (!skipped.isEmpty())
        s += QStringLiteral(" %1 laissé(s) en place.").arg(skipped.size());
    return s;
}

// Gives the summary, then the done steps, then the skipped ones with their reasons; trimmed drops
// the trailing newline.
QString Report::text() const {
    QString t = summary();
    if (!done.isEmpty()) {
        t += dryRun ? QStringLiteral("\n\nSera remis en place :\n") : QStringLiteral("\n\nRemis en place :\n");
        for (const Step &s : done)
            t += QStringLiteral("  • ") + s.description() + u'\n';
    }
    if (!skipped.isEmpty()) {
        t += QStringLiteral("\n\nLaissé en place :\n");
        for (const Step &s : skipped)
            t += QStringLiteral("  • « %1 » : %2\n").arg(native(s.change.path), s.reason);
    }
    return t.trimmed();
}

namespace {

// The file system as the undo leaves it so far: a dry run acts on nothing, yet each step must see
// the places the earlier steps would free or fill.
class Places {
public:
    // A path filled by an earlier step counts as taken even though, in a dry run, the disk still
    // shows it empty. A freed path counts as free; otherwise the disk decides.
    bool taken(const QString &path) const {
        if (m_filled.contains(path))
            return true;
        if (m_freed.contains(path))
            return false;
        return Fingerprint::of(path).has_value();
    }
    // A freed path reads as gone. Any other path, filled ones included, is read from disk.
    std::optional<Fingerprint> at(const QString &path) const {
        if (m_freed.contains(path))
            return std::nullopt;
        return Fingerprint::of(path);
    }
    // An empty folder once the earlier steps took out what they took.
    bool emptyFolder(const QString &path) const {
        // Lists the real entries, hidden and system ones included. Each entry must have been freed
        // by an earlier step and not filled again, so a folder with no entries at all counts as
        // empty.
        const QStringList entries =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : entries)
            if (!m_freed.contains(path + u'/' + name) || m_filled.contains(path + u'/' + name))
                return false;
        return true;
    }
    // free and fill keep the two sets apart, so a path is in at most one of them.
    void free(const QString &path) {
        m_freed.insert(path);
        m_filled.remove(path);
    }
    void fill(const QString &path) {
        m_filled.insert(path);
        m_freed.remove(path);
    }

private:
    QSet<QString> m_freed;
    QSet<QString> m_filled;
};

// none with a reason is a skip; none without one means there is nothing to take back.
enum class Action { none, moveBack, restore, trashCreated, removeFolder };

struct Decision {
    Action action = Action::none;
    QString reason;
    QString from; // for restore: the path in the trash
};

// For each kind, checks that the item is where the run left it and as it left it, and that the
// place it goes back to is free, before choosing an action. Any failed check is a skip with its
// reason.
Decision decide(const FileChange &c, const Places &places) {
    const QString changedSince = QStringLiteral("modifié depuis le traitement, laissé tel quel");
    const auto placeTaken = [](const QString &path) {
        return QStringLiteral("la place « %1 » est prise").arg(native(path));
    };
    switch (c.kind) {
    case FileChange::Kind::created: {
        const auto now = places.at(c.path);
        if (!now)
            return {};
        // An empty folder is removed whatever its fingerprint says.
        if (now->isDir && places.emptyFolder(c.path))
            return {Action::removeFolder, {}, {}};
        // A run cut short never took the fingerprint of what it was making: it goes as it is.
        if (c.before.known() && !unchanged(*now, c.before))
            return {Action::none, changedSince, {}};
        return {Action::trashCreated, {}, {}};
    }
    case FileChange::Kind::moved: {
        // After a move the item is at target, and it is compared with the fingerprint taken before
        // the move.
        const auto now = places.at(c.target);
        if (!now) {
            // Never moved (a run stopped between its record and the move): nothing to do.
            if (const auto there = places.at(c.path); there && unchanged(*there, c.before))
                return {};
            return {Action::none, QStringLiteral("introuvable à « %1 »").arg(native(c.target)), {}};
        }
        if (!unchanged(*now, c.before))
            return {Action::none, changedSince, {}};
        if (places.taken(c.path))
            return {Action::none, placeTaken(c.path), {}};
        return {Action::moveBack, {}, {}};
    }
    case FileChange::Kind::removed:
    case FileChange::Kind::replaced: {
        // target holds the trash path set by trashed. When it is empty, "?" or no longer there,
        // the item is looked for in the trash by its original path.
        QString inTrash = c.target;
        if (inTrash.isEmpty() || inTrash == QLatin1String("?") || !places.at(inTrash))
            inTrash = Changes::findInTrash(c.path);
        const auto now = inTrash.isEmpty() ? std::optional<Fingerprint>() : places.at(inTrash);
        if (!now) {
            // The item is already back in its place and unchanged, so it is settled with no
            // action.
            if (const auto there = places.at(c.path); there && unchanged(*there, c.before))
                return {};
            return {Action::none, QStringLiteral("n'est plus dans la corbeille"), {}};
        }
        if (!unchanged(*now, c.before))
            return {Action::none, changedSince, {}};
        if (places.taken(c.path))
            return {Action::none, placeTaken(c.path), {}};
        return {Action::restore, {}, inTrash};
    }
    }
    return {};
}

// Makes the decision; false (errno set) when the system refused.
bool act(const FileChange &c, const Decision &d) {
    switch (d.action) {
    case Action::none:
        return true;
    case Action::moveBack:
        // The original folder may no longer exist, so it is made before the move.
        QDir().mkpath(QFileInfo(c.path).absolutePath());
        return Changes::moveWithoutReplacing(c.target, c.path);
    case Action::restore:
        return Changes::restoreFromTrash(d.from, c.path);
    case Action::trashCreated:
        return !Changes::moveToTrash(c.path).isEmpty();
    case Action::removeFolder:
        // rmdir removes only an empty folder, so an entry that appeared after decide makes this
        // fail with errno set.
        return ::rmdir(QFile::encodeName(c.path).constData()) == 0;
    }
    return false;
}

// Called after each done step, dry or not, so that later decisions see the places this step freed
// or filled.
void note(Places &places, const FileChange &c, const Decision &d) {
    switch (d.action) {
    case Action::none:
        break;
    case Action::moveBack:
        places.free(c.target);
        places.fill(c.path);
        break;
    case Action::restore:
        places.free(d.from);
        places.fill(c.path);
        break;
    case Action::trashCreated:
    case Action::removeFolder:
        places.free(c.path);
        break;
    }
}

// Every id gets the same time stamp. An empty list writes nothing.
bool markUndone(Database &db, const QList<qint64> &ids) {
    if (ids.isEmpty())
        return true;
    return db.write([&](QSqlDatabase &c) {
        QSqlQuery q(c);
        if (!q.prepare(QStringLiteral("UPDATE file_change SET undone_ms = ? WHERE seq = ?")))
            return false;
        const qint64 now = nowMs();
        for (qint64 id : ids) {
            q.bindValue(0, now);
            q.bindValue(1, id);
            if (!q.exec())
                return false;
        }
        return true;
    });
}

} // namespace

// Throws when the journal cannot be read or when the id names no single run.
Report undo(Database &db, const QString &id, bool dryRun, const RunContext &context) {
    if (!db.ready())
        throw ToolError::failed(QStringLiteral("Journal des changements illisible : %1").arg(db.problem()));
    const auto found = run(db, id);
    if (!found)
        throw ToolError::failed(QStringLiteral("Traitement introuvable dans le journal : %1").arg(id));
    Report report;
    report.run = *found;
    report.dryRun = dryRun;
    const QList<FileChange> list = changes(db, found->id, true);
    Places places;
    QList<qint64> settled;
    // In a dry run nothing is marked; the list is only emptied.
    const auto flush = [&] {
        if (!dryRun && !markUndone(db, settled))
            qCWarning(lcStores) << "the undone changes could not be marked:" << db.lastError();
        settled.clear();
    };
    try {
        // Goes newest change first, so each change is taken back before the ones made earlier. For
        // example, a file created and then moved is moved back before it is trashed.
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            // Checked at every index divisible by 64, so a run of 10 changes is checked once, at i
            // = 0.
            if (i % 64 == 0)
                context.checkCancelled();
            const FileChange &c = list.at(i);
            const Decision d = decide(c, places);
            Step step{c, d.reason, false, d.action == Action::removeFolder};
            // Nothing to take back: the change is marked undone so that it no longer counts as
            // pending, and it stays out of the report.
            if (d.action == Action::none && d.reason.isEmpty()) {
                settled << c.id;
                continue;
            }
            if (!d.reason.isEmpty()) {
                report.skipped << step;
                continue;
            }
            // In a dry run act is skipped and the step counts as done.
            if (!dryRun && !act(c, d)) {
                // errno is read right after act, which leaves it set when it fails.
                step.reason = FileSystemError::reason(errno);
                report.skipped << step;
                continue;
            }
            note(places, c, d);
            report.done << step;
            settled << c.id;
            // Marks in batches of 256, so an undo cut short still keeps the marks for what it did.
            if (settled.size() >= 256)
                flush();
            // Reports the fraction of changes visited from the newest: with 100 changes, i = 99
            // reports 0.01 and i = 0 reports 1. Only done steps report progress.
            context.report(double(list.size() - i) / double(list.size()));
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
    // Skipped steps alone are enough for the undo run to be written; its start and end get the
    // current time.
    if (!dryRun && !(report.done.isEmpty() && report.skipped.isEmpty())) {
        // The undo is a run of its own: the journal keeps it (marked as the undo of this one), and
        // the caller records it in the history under this id.
        report.undoRunId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        db.write([&](QSqlDatabase &c) {
            QSqlQuery q(c);
            return Database::exec(q,
                                  QStringLiteral("INSERT INTO change_run (id, tool_id, tool_name, started_ms, "
                                                 "ended_ms, undo_of) VALUES (?, ?, ?, ?, ?, ?)"),
                                  {report.undoRunId, QStringLiteral("undo"), QStringLiteral("Annuler les changements"),
                                   nowMs(), nowMs(), found->id});
        });
    }
    // Read again so that the returned counts take in the changes just marked. The earlier copy
    // stays if that read fails.
    report.run = run(db, found->id).value_or(report.run);
    return report;
}

} // namespace Undo
