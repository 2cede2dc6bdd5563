// tobrix undo: takes a run's changes back from the journal (stores/undojournal.h).

#include "clicommands.h"
#include "clistores.h"

#include "core/tobrixerror.h"
#include "stores/database.h"
#include "stores/historystore.h"
#include "stores/undojournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>

namespace Commands {

namespace {

// Each step gives its kind, path and description; a moved step also carries its target under
// "from", and a reason appears only when one was recorded.
QJsonArray stepsJson(const QList<Undo::Step> &steps) {
    QJsonArray list;
    for (const Undo::Step &s : steps) {
        QJsonObject o{{QStringLiteral("kind"), FileChange::kindName(s.change.kind)},
                      {QStringLiteral("path"), s.change.path},
                      {QStringLiteral("description"), s.description()}};
        if (s.change.kind == FileChange::Kind::moved)
            o.insert(QStringLiteral("from"), s.change.target);
        if (!s.reason.isEmpty())
            o.insert(QStringLiteral("reason"), s.reason);
        list << o;
    }
    return list;
}

} // namespace

int undo(const QStringList &args) {
    bool json = false;
    bool dryRun = false;
    bool last = false;
    QString id;
    // A bare argument is the run ID; a second bare argument, or any unknown argument starting with
    // a dash, is a usage error.
    for (const QString &a : args) {
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--dry-run"))
            dryRun = true;
        else if (a == QLatin1String("--last"))
            last = true;
        else if (a.startsWith(u'-') || !id.isEmpty())
            return usageError(QStringLiteral("Option inconnue pour « undo » : %1").arg(a));
        else
            id = a;
    }
    // Exactly one of an ID and --last is required: both or neither give the same usage error.
    if (last == !id.isEmpty())
        return usageError(QStringLiteral("Indiquez un traitement : tobrix undo ID ou tobrix undo --last"));

    // In JSON mode a failure is printed as an error object of kind "undo", otherwise as a line on
    // stderr; both streams are flushed and kFailure is returned.
    const auto fail = [json](const QString &message) {
        if (json)
            out() << QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                                QJsonObject{{QStringLiteral("kind"), QStringLiteral("undo")},
                                                            {QStringLiteral("message"), message}}}})
                         .toJson(QJsonDocument::Indented);
        else
            err() << message << '\n';
        out().flush();
        err().flush();
        return kFailure;
    };
    const Defaults defaults;
    const std::shared_ptr<Database> db = Database::forDefaults(defaults);
    // An unreadable database ends the command before any run is looked up.
    if (!db->ready())
        return fail(QStringLiteral("Journal des changements illisible : %1").arg(db->problem()));
    if (last) {
        // --last resolves to the newest journalled run; when there is none, there is nothing to
        // undo.
        const auto newest = Undo::last(*db);
        if (!newest)
            return fail(QStringLiteral("Aucun traitement à annuler."));
        id = newest->id;
    }
    Undo::Report report;
    try {
        // Journal errors become the failure message; on that path no report is used.
        report = Undo::undo(*db, id, dryRun);
    } catch (const TobrixError &e) {
        return fail(e.description());
    }
    // The undo is a run of its own in the history.
    if (!report.undoRunId.isEmpty()) {
        HistoryEntry entry;
        // The history entry reuses the undo run's ID, so both records name the same run;
        // inputCount is the number of steps undone.
        entry.id = QUuid::fromString(report.undoRunId);
        entry.toolID = QStringLiteral("undo");
        entry.toolName = QStringLiteral("Annuler les changements");
        entry.categoryRaw = QStringLiteral("files");
        entry.date = QDateTime::currentDateTimeUtc();
        entry.inputCount = int(report.done.size());
        HistoryStore history(defaults);
        history.record(entry);
    }
    // Reports the run undone, whether it was a dry run, the summary, the undone and skipped steps,
    // and the undo run's ID.
    if (json) {
        out() << QJsonDocument(QJsonObject{
                                   {QStringLiteral("run"), report.run.id},
                                   {QStringLiteral("tool"), report.run.toolId},
                                   {QStringLiteral("dryRun"), dryRun},
                                   {QStringLiteral("summary"), report.summary()},
                                   {QStringLiteral("undone"), stepsJson(report.done)},
                                   {QStringLiteral("skipped"), stepsJson(report.skipped)},
                                   {QStringLiteral("undoRun"), report.undoRunId},
                               })
                     .toJson(QJsonDocument::Indented);
    } else {
        // Plain output: the tool name, the run ID in parentheses, then the report's text.
        out() << report.run.toolName << QStringLiteral(" (") << report.run.id << QStringLiteral(")\n") << report.text()
              << '\n';
    }
    out().flush();
    return kSuccess;
}

} // namespace Commands
