/*
 * Keeps the window's run queue in the database's `run` table. write stores an active run's JSON
 * record under its id and deletes the row once the record's state is a finished one. forget
 * deletes a row by id, and interrupted reads every record back in queue order. Each method does
 * nothing while the database is not ready.
 */
#include "runjournal.h"

#include "core/logging.h"
#include "stores/database.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>

DatabaseRunJournal::DatabaseRunJournal(std::shared_ptr<Database> database) : m_db(std::move(database)) {}

void DatabaseRunJournal::write(const QJsonObject &run) {
    const QString id = run.value(QStringLiteral("id")).toString();
    const QString state = run.value(QStringLiteral("state")).toString();
    // Same states as Run::isActive; "done", "failed" or "cancelled" take the branch that deletes
    // the row.
    const bool active =
        state == QLatin1String("queued") || state == QLatin1String("running") || state == QLatin1String("paused");
    if (id.isEmpty() || !m_db->ready())
        return;
    const bool written = m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!active)
            return Database::exec(q, QStringLiteral("DELETE FROM run WHERE id = ?"), {id});
        const QDateTime queued =
            QDateTime::fromString(run.value(QStringLiteral("queuedAt")).toString(), Qt::ISODateWithMs);
        // On conflict only the record changes, so queued_ms keeps its first value; an unreadable
        // queuedAt is stored as the current time.
        return Database::exec(q,
                              QStringLiteral("INSERT INTO run (id, queued_ms, record) VALUES (?, ?, ?) "
                                             "ON CONFLICT(id) DO UPDATE SET record = excluded.record"),
                              {id, queued.isValid() ? queued.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(),
                               QString::fromUtf8(QJsonDocument(run).toJson(QJsonDocument::Compact))});
    });
    if (!written)
        qCWarning(lcStores) << "Run" << id << "not kept in the queue:" << m_db->lastError();
}

void DatabaseRunJournal::forget(const QString &id) {
    if (!m_db->ready())
        return;
    m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q, QStringLiteral("DELETE FROM run WHERE id = ?"), {id});
    });
}

QList<QJsonObject> DatabaseRunJournal::interrupted() const {
    QList<QJsonObject> runs;
    if (!m_db->ready())
        return runs;
    QSqlQuery q(m_db->connection());
    // Runs queued in the same millisecond are ordered by id.
    if (!Database::exec(q, QStringLiteral("SELECT record FROM run ORDER BY queued_ms, id")))
        return runs;
    while (q.next()) {
        const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8());
        // A row whose text is not a JSON object is skipped but stays in the table.
        if (doc.isObject())
            runs << doc.object();
    }
    return runs;
}
