#pragma once

#include "core/tooldefinition.h"
#include "core/toolengine.h"
#include "platform/defaults.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUuid>
#include <QVariantList>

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

class SharedStoreWatcher;

// The runs the user made, newest first, kept under "tobrix.history.v1" as one JSON byte string.
// Every process of the user (the window, each `tobrix run`) records into the same value: a write
// re-reads the stored list under the shared lock and adds to it, so no process drops another's runs.
// Each entry is read on its own: one that cannot be read (a damaged number, a cut-off end) is left
// out of the list, and the next write moves its text under "tobrix.history.v1.unreadable" instead
// of losing it; a write never keeps fewer readable entries than it read.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ itemsVariant NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(qint64 totalBytesSaved READ totalBytesSaved NOTIFY itemsChanged)
    Q_PROPERTY(double totalSecondsSaved READ totalSecondsSaved NOTIFY itemsChanged)
    Q_PROPERTY(QString totalTimeSavedDescription READ totalTimeSavedDescription NOTIFY itemsChanged)
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveFailed)

public:
    static constexpr auto kKey = "tobrix.history.v1";
    // Where the texts of entries that could not be read are kept, as a JSON array, oldest first.
    static constexpr auto kUnreadableSuffix = ".unreadable";
    static constexpr int kMaxItems = 100;
    // A stored value above this size is treated as damaged: decoding it would only stall start-up.
    static constexpr qint64 kMaxStoredBytes = 16 * 1024 * 1024;

    explicit HistoryStore(Defaults defaults, QObject *parent = nullptr, QString key = QString::fromLatin1(kKey),
                          int maxItems = kMaxItems);

    const QList<HistoryEntry> &items() const { return m_items; }
    QVariantList itemsVariant() const;
    int count() const { return int(m_items.size()); }
    QString key() const { return m_key; }
    int maxItems() const { return m_maxItems; }

    // Inserts at the front of the stored list, keeps the newest `maxItems`, saves. False when the
    // list could not be saved: saveProblem() says why, and saveFailed is sent the first time.
    bool record(const HistoryEntry &entry);
    // "Historique non enregistré : …" after a failed save, else empty.
    QString saveProblem() const { return m_saveProblem; }
    QString unreadableKey() const { return m_key + QLatin1String(kUnreadableSuffix); }
    // Empties the history and saves the empty list.
    Q_INVOKABLE void clear();
    // Re-reads the stored list (after another process wrote it); itemsChanged when it differs.
    void reload();
    // Reloads whenever the defaults file changes on disk (the window does; a command-line run,
    // which lives for one write, does not).
    void followOtherProcesses();

    qint64 totalBytesSaved() const;
    double totalSecondsSaved() const;
    QString totalTimeSavedDescription() const;

    static QString timeSavedDescription(double seconds);
    // The persisted form of a list, and its reading (nothing when anything does not decode).
    // Nothing when a value has no JSON form (a non-finite number of seconds): JSON would store it
    // as null and the whole history would fail to load at the next start.
    static std::optional<QByteArray> encode(const QList<HistoryEntry> &items);
    static std::optional<QList<HistoryEntry>> decode(const QByteArray &data);

    // A stored value read entry by entry: the entries that read, and the texts of those that do
    // not (a value that is not a JSON array at all is one such text, as a JSON string).
    struct Reading {
        QList<HistoryEntry> items;
        QList<QByteArray> unreadable;
    };
    static Reading read(const QByteArray &data);

Q_SIGNALS:
    void itemsChanged();
    // Sent once, at the first save that fails.
    void saveFailed(const QString &problem);

private:
    // The stored value read as it is now, its list cut to `maxItems`.
    Reading storedReading() const;
    QList<HistoryEntry> stored() const { return storedReading().items; }
    void setItems(QList<HistoryEntry> items);
    // Moves the texts that could not be read under the unreadable key, within the size limit.
    void keepAside(const QList<QByteArray> &texts);
    void noteSaved(bool saved);

    Defaults m_defaults;
    QString m_key;
    int m_maxItems;
    QList<HistoryEntry> m_items;
    QString m_saveProblem;
    SharedStoreWatcher *m_watcher = nullptr; // child of this store
};
