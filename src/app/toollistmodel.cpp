/*
 * Lists tool definitions as rows with named roles for QML. The rows come from a source function
 * that is called again on each refresh. A new list resets the model only when it differs from the
 * current one. Favorites are a separate set of ids and only repaint the favorite role.
 * PaletteModel reuses this with a source that searches built-in and extra candidates for its
 * query, so each query change rebuilds the rows.
 */
#include "toollistmodel.h"

#include "app/palettesearch.h"

using namespace Qt::Literals::StringLiterals;

ToolListModel::ToolListModel(Source source, QObject *parent) : QAbstractListModel(parent), m_source(std::move(source)) {
    // The rows are filled from construction; a null source gives an empty list.
    refresh();
}

int ToolListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_tools.size());
}

QVariant ToolListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ToolDefinition &t = m_tools.at(index.row());
    switch (Role(role)) {
    case IdRole:
        return t.id;
    case NameRole:
        return t.name;
    case SummaryRole:
        return t.summary;
    case SymbolRole:
        return t.systemImage;
    case CategoryIdRole:
        return rawValue(t.category);
    case CategoryTitleRole:
        return ToolCategories::title(t.category);
    case HexRole:
        return ToolCategories::hex(t.category);
    case ModeRole:
        return rawValue(t.execution);
    case StatusRole:
        return rawValue(t.status);
    case IsNewRole:
        return t.isNew;
    case IsFavoriteRole:
        return m_favorites.contains(t.id);
    }
    return {};
}

QHash<int, QByteArray> ToolListModel::roleNames() const {
    return {{IdRole, "toolId"},
            {NameRole, "name"},
            {SummaryRole, "summary"},
            {SymbolRole, "symbol"},
            {CategoryIdRole, "categoryId"},
            {CategoryTitleRole, "categoryTitle"},
            {HexRole, "hex"},
            {ModeRole, "mode"},
            {StatusRole, "status"},
            {IsNewRole, "isNew"},
            {IsFavoriteRole, "isFavorite"}};
}

QStringList ToolListModel::ids() const {
    QStringList out;
    out.reserve(m_tools.size());
    for (const ToolDefinition &t : m_tools)
        out << t.id;
    return out;
}

QString ToolListModel::idAt(int row) const {
    // A row out of range gives an empty id rather than hitting at()'s bounds check.
    return row >= 0 && row < m_tools.size() ? m_tools.at(row).id : QString();
}

void ToolListModel::setSource(Source source) {
    m_source = std::move(source);
    refresh();
}

void ToolListModel::refresh() {
    setTools(m_source ? m_source() : QList<ToolDefinition>());
}

void ToolListModel::setTools(const QList<ToolDefinition> &tools) {
    // Equal lists skip the reset, so views keep their place. countChanged fires only on a new
    // size: 12 tools replaced by another 12 reset the rows but emit no countChanged.
    if (tools == m_tools)
        return;
    const bool countChanges = tools.size() != m_tools.size();
    beginResetModel();
    m_tools = tools;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void ToolListModel::setFavorites(const QSet<QString> &ids) {
    if (ids == m_favorites)
        return;
    m_favorites = ids;
    // With no rows, index(0) would be invalid, so no dataChanged is sent.
    if (!m_tools.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_tools.size()) - 1), {IsFavoriteRole});
}

PaletteModel::PaletteModel(Candidates candidates, QObject *parent)
    : ToolListModel({}, parent), m_candidates(std::move(candidates)) {
    // The source reads m_query and m_candidates on every call, so a refresh after changing either
    // picks them up.
    setSource([this] {
        const auto [builtIn, extras] = m_candidates();
        return paletteResults(m_query, builtIn, extras);
    });
}

QString PaletteModel::noResultText() {
    return PaletteSearch::noResultText();
}

void PaletteModel::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    // The rows are rebuilt before queryChanged, so its listeners already see the new results.
    refresh();
    Q_EMIT queryChanged();
}
