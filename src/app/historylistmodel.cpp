/*
 * Shows the history store's entries as list rows, each with the undo journal's count of changes
 * still pending. The model keeps its own copy of the entries and of those counts, taken at
 * construction and again on each itemsChanged through a full reset. Counts are keyed by the entry
 * id in upper case without braces, the form passed to the journal query.
 */
#include "historylistmodel.h"

#include "stores/database.h"
#include "stores/undojournal.h"

namespace {

QString idOf(const HistoryEntry &e) {
    return e.id.toString(QUuid::WithoutBraces).toUpper();
}

QHash<QString, int> pendingOf(const HistoryStore *store, const QList<HistoryEntry> &items) {
    const auto db = store->database();
    // Without a database, or before it is ready, the map is empty and every row's pendingChanges
    // reads 0 through QHash::value's default.
    if (!db || !db->ready())
        return {};
    QStringList ids;
    for (const HistoryEntry &e : items)
        ids << idOf(e);
    return Undo::pending(*db, ids);
}

} // namespace

HistoryListModel::HistoryListModel(HistoryStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_items(store->items()), m_pending(pendingOf(store, m_items)) {
    connect(m_store, &HistoryStore::itemsChanged, this, &HistoryListModel::reload);
}

void HistoryListModel::reload() {
    // Compared before the copy replaces m_items, so countChanged fires only when the number of
    // entries differs; totalsChanged fires on every reload, because the same count can hide
    // different entries and totals.
    const bool countChanges = m_store->items().size() != m_items.size();
    beginResetModel();
    m_items = m_store->items();
    m_pending = pendingOf(m_store, m_items);
    endResetModel();
    Q_EMIT totalsChanged();
    if (countChanges)
        Q_EMIT countChanged();
}

int HistoryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HistoryEntry &e = m_items.at(index.row());
    switch (Role(role)) {
    case EntryIdRole:
        // The id is shown in the Uuid's own case, while m_pending is looked up with the upper-case
        // form from idOf.
        return e.id.toString(QUuid::WithoutBraces);
    case ToolIdRole:
        return e.toolID;
    case ToolNameRole:
        return e.toolName;
    case CategoryIdRole:
        return e.categoryRaw;
    case DateRole:
        return e.date;
    case InputCountRole:
        return e.inputCount;
    case OutputPathsRole:
        return e.outputPaths;
    case BytesSavedRole:
        return e.bytesSaved;
    case SecondsSavedRole:
        return e.secondsSaved;
    case PendingChangesRole:
        return m_pending.value(idOf(e));
    }
    return {};
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{EntryIdRole, "entryId"},
            {ToolIdRole, "toolId"},
            {ToolNameRole, "toolName"},
            {CategoryIdRole, "categoryId"},
            {DateRole, "date"},
            {InputCountRole, "inputCount"},
            {OutputPathsRole, "outputPaths"},
            {BytesSavedRole, "bytesSaved"},
            {SecondsSavedRole, "secondsSaved"},
            {PendingChangesRole, "pendingChanges"}};
}
