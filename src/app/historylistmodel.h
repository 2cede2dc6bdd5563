#pragma once

#include "stores/historystore.h"

#include <QAbstractListModel>

// The history's runs for list views, newest first, with the totals the home screen shows. It
// follows the store it reads.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A double for QML, which has no 64-bit integer (exact up to 2^53 bytes).
    Q_PROPERTY(double totalBytesSaved READ totalBytesSavedValue NOTIFY totalsChanged)
    Q_PROPERTY(QString totalTimeSavedDescription READ totalTimeSavedDescription NOTIFY totalsChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        ToolIdRole,
        ToolNameRole,
        CategoryIdRole,
        DateRole,
        InputCountRole,
        OutputPathsRole,
        BytesSavedRole,
        SecondsSavedRole,
        // How many of the run's changes to the user's files an undo can still put back.
        PendingChangesRole,
    };
    Q_ENUM(Role)

    explicit HistoryListModel(HistoryStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    qint64 totalBytesSaved() const { return m_store->totalBytesSaved(); }
    double totalBytesSavedValue() const { return double(totalBytesSaved()); }
    QString totalTimeSavedDescription() const { return m_store->totalTimeSavedDescription(); }

Q_SIGNALS:
    void countChanged();
    void totalsChanged();

private:
    void reload();

    HistoryStore *m_store; // outlives this model (both belong to the application model)
    // The rows shown: a copy, since the store replaces its list before it says so.
    QList<HistoryEntry> m_items;
    // The undo journal's count of changes still to put back, by entry id (upper case).
    QHash<QString, int> m_pending;
};
