#pragma once

#include "core/tooldefinition.h"

#include <QAbstractListModel>
#include <QSet>

#include <functional>

// A list of tools for a grid or a list view. Its rows come from a source the owner gives (the
// tools of a category, the favourites, the suggestions…) and are read again by refresh(), which
// resets the view only when the list changed. The favourite star of each row follows
// setFavorites().
class ToolListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The id's role is "toolId": QML keeps "id" for its own object names.
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        SummaryRole,
        SymbolRole,
        CategoryIdRole,
        CategoryTitleRole,
        HexRole,
        ModeRole,
        StatusRole,
        IsNewRole,
        IsFavoriteRole,
    };
    Q_ENUM(Role)

    using Source = std::function<QList<ToolDefinition>()>;

    explicit ToolListModel(Source source = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_tools.size()); }
    const QList<ToolDefinition> &tools() const { return m_tools; }
    QStringList ids() const;
    // The id of row `row`, empty outside the list.
    Q_INVOKABLE QString idAt(int row) const;

    void setSource(Source source);
    // Reads the source again.
    void refresh();
    void setFavorites(const QSet<QString> &ids);

Q_SIGNALS:
    void countChanged();

private:
    void setTools(const QList<ToolDefinition> &tools);

    Source m_source;
    QList<ToolDefinition> m_tools;
    QSet<QString> m_favorites;
};

// The command palette's rows: the tools that answer `query` (see paletteResults).
class PaletteModel : public ToolListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Shown instead of the list when no tool answers the query.
    Q_PROPERTY(QString noResultText READ noResultText CONSTANT)

public:
    // `candidates` gives the built-in tools then the remote extras.
    using Candidates = std::function<std::pair<QList<ToolDefinition>, QList<ToolDefinition>>()>;
    explicit PaletteModel(Candidates candidates, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    static QString noResultText();

Q_SIGNALS:
    void queryChanged();

private:
    Candidates m_candidates;
    QString m_query;
};
