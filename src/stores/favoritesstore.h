#pragma once

#include "core/tooldefinition.h"
#include "platform/defaults.h"

#include <QObject>
#include <QSet>
#include <QVariantList>

#include <memory>

class Database;
class QSqlDatabase;

// Favourite tools (a set) and the tools opened most recently (newest first), as tool ids, in the
// `favorite` and `recent` tables of the stores' database. Each change is one transaction on the
// tables, so changes made in other processes in the meantime stay. When the database cannot be
// used, changes are kept in this process only.
class FavoritesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList favoriteIDs READ favoriteIDList NOTIFY favoritesChanged)
    Q_PROPERTY(QStringList recentIDs READ recentIDs NOTIFY recentChanged)
    Q_PROPERTY(QVariantList favoriteTools READ favoriteToolsVariant NOTIFY favoritesChanged)
    Q_PROPERTY(QVariantList recentTools READ recentToolsVariant NOTIFY recentChanged)

public:
    static constexpr int kMaxRecent = 12;
    // An old stored list longer than this is damaged (the catalog is a hundred-odd tools).
    static constexpr int kMaxStoredIDs = 4096;

    // The database that goes with `defaults` (Database::forDefaults), opened and read at once.
    explicit FavoritesStore(Defaults defaults, QObject *parent = nullptr);
    ~FavoritesStore() override;

    const QSet<QString> &favoriteIDs() const { return m_favoriteIDs; }
    // The favourite ids sorted, for views that need a stable order.
    QStringList favoriteIDList() const;
    const QStringList &recentIDs() const { return m_recentIDs; }

    Q_INVOKABLE bool isFavorite(const QString &id) const { return m_favoriteIDs.contains(id); }
    Q_INVOKABLE void toggleFavorite(const QString &id);
    Q_INVOKABLE void markUsed(const QString &id);

    // Built-in definitions only; ids the catalog does not know are skipped (and stay stored).
    QList<ToolDefinition> favoriteTools() const;
    QList<ToolDefinition> recentTools() const;
    QVariantList favoriteToolsVariant() const;
    QVariantList recentToolsVariant() const;

    // Re-reads both lists (after another process wrote them); a signal for each that differs.
    void reload();
    // Reloads whenever another process (or another store of this one) changes the database.
    void followOtherProcesses();

    // Moves the lists of the old settings into the tables, inside the database's import
    // transaction; a value that does not read is kept aside as it was.
    static bool importOld(QSqlDatabase &db, const Defaults &settings);

Q_SIGNALS:
    void favoritesChanged();
    void recentChanged();

private:
    std::optional<QSet<QString>> storedFavorites() const;
    std::optional<QStringList> storedRecent() const;
    void setFavoriteIDs(const QSet<QString> &ids);
    void setRecentIDs(const QStringList &ids);

    std::shared_ptr<Database> m_db;
    QSet<QString> m_favoriteIDs;
    QStringList m_recentIDs;
};
