#pragma once

#include "core/tooldefinition.h"
#include "core/toolengine.h"
#include "platform/defaults.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUuid>
#include <QVariantList>

#include <memory>

// One successful run, as the history keeps it.
struct HistoryEntry {
    QUuid id;
    QString toolID;
    QString toolName;
    QString categoryRaw;
    QDateTime date;
    int inputCount = 0;
    QStringList outputPaths;
    qint64 bytesSaved = 0;
    double secondsSaved = 0;

    bool operator==(const HistoryEntry &) const = default;

    // A fresh entry for a run of `tool` on `inputCount` files that gave `result`, finished now.
    static HistoryEntry fromRun(const ToolDefinition &tool, int inputCount, const ToolResult &result,
                                const QDateTime &date = QDateTime::currentDateTimeUtc());

    // The stored form: "date" in seconds since 2001-01-01 00:00:00 UTC, "id" in upper case.
    QJsonObject toJson() const;
    // Nothing when any key is missing or of the wrong type.
    static std::optional<HistoryEntry> fromJson(const QJsonValue &value);
    QVariantMap toVariant() const;
};

class Database;
class QSqlDatabase;

// The runs the user made, newest first, kept in the `history` table of the stores' database
// (src/stores/database.h). Every process of the user (the window, each `tobrix run`) records into
// the same table, each run in one transaction, so no process drops another's runs; the window
// follows the others' writes. When the database cannot be used, this process still lists its own
// runs, and saveProblem() says once why they are not kept.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ itemsVariant NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(qint64 totalBytesSaved READ totalBytesSaved NOTIFY itemsChanged)
    Q_PROPERTY(double totalSecondsSaved READ totalSecondsSaved NOTIFY itemsChanged)
    Q_PROPERTY(QString totalTimeSavedDescription READ totalTimeSavedDescription NOTIFY itemsChanged)
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveFailed)

public:
    static constexpr int kMaxItems = 100;
    // An old stored value above this size is treated as damaged: decoding it would only stall.
    static constexpr qint64 kMaxStoredBytes = 16 * 1024 * 1024;

    // The database that goes with `defaults` (Database::forDefaults), opened and read at once.
    explicit HistoryStore(Defaults defaults, QObject *parent = nullptr, int maxItems = kMaxItems);
    ~HistoryStore() override;

    const QList<HistoryEntry> &items() const { return m_items; }
    QVariantList itemsVariant() const;
    int count() const { return int(m_items.size()); }
    int maxItems() const { return m_maxItems; }

    // Inserts at the front of the stored list, keeps the newest `maxItems`, saves. False when the
    // run could not be saved: saveProblem() says why, and saveFailed is sent the first time.
    bool record(const HistoryEntry &entry);
    // "Historique non enregistré : …" after a failed save; else the notice of a damaged database
    // set aside at start; else empty.
    QString saveProblem() const;
    // Empties the history and saves the empty list.
    Q_INVOKABLE void clear();
    // Re-reads the stored list (after another process wrote it); itemsChanged when it differs.
    void reload();
    // Reloads whenever another process (or another store of this one) changes the database (the
    // window does; a command-line run, which lives for one write, does not).
    void followOtherProcesses();

    qint64 totalBytesSaved() const;
    double totalSecondsSaved() const;
    QString totalTimeSavedDescription() const;

    static QString timeSavedDescription(double seconds);

    // The database the history is kept in (shared with the undo journal).
    std::shared_ptr<Database> database() const { return m_db; }

    // The list as the old settings file kept it (a JSON array, newest first), and its reading.
    // Nothing when a value has no JSON form (a non-finite number of seconds).
    static std::optional<QByteArray> encode(const QList<HistoryEntry> &items);
    // A stored value read entry by entry: the entries that read, and the texts of those that do
    // not (a value that is not a JSON array at all is one such text, as a JSON string).
    struct Reading {
        QList<HistoryEntry> items;
        QList<QByteArray> unreadable;
    };
    static Reading read(const QByteArray &data);

    // Moves the history of the old settings into the tables, inside the database's import
    // transaction: the readable entries as rows, the texts that do not read kept aside.
    static bool importOld(QSqlDatabase &db, const Defaults &settings);

Q_SIGNALS:
    void itemsChanged();
    // Sent once, at the first save that fails.
    void saveFailed(const QString &problem);

private:
    // The newest `maxItems` rows; nothing when they could not be read.
    std::optional<QList<HistoryEntry>> stored() const;
    void setItems(QList<HistoryEntry> items);
    void noteSaved(bool saved);

    std::shared_ptr<Database> m_db;
    int m_maxItems;
    QList<HistoryEntry> m_items;
    QString m_saveProblem;
};
