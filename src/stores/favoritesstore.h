#pragma once

#include "core/tooldefinition.h"
#include "platform/defaults.h"

#include <QObject>
#include <QSet>
#include <QVariantList>

class SharedStoreWatcher;

// Favourite tools (a set) and the tools opened most recently (newest first), as tool ids. Each
// change is applied to the stored lists under the shared lock, so changes made in other processes
// in the meantime stay.
class FavoritesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList favoriteIDs READ favoriteIDList NOTIFY favoritesChanged)
    Q_PROPERTY(QStringList recentIDs READ recentIDs NOTIFY recentChanged)
    Q_PROPERTY(QVariantList favoriteTools READ favoriteToolsVariant NOTIFY favoritesChanged)
    Q_PROPERTY(QVariantList recentTools READ recentToolsVariant NOTIFY recentChanged)

public:
    static constexpr auto kFavKey = "tobrix.favorites.v1";
    static constexpr auto kRecentKey = "tobrix.recent.v1";
    static constexpr int kMaxRecent = 12;
    // A stored list longer than this is damaged (the catalog is a hundred-odd tools): ignored.
    static constexpr int kMaxStoredIDs = 4096;

    explicit FavoritesStore(Defaults defaults, QObject *parent = nullptr);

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
    // Reloads whenever the defaults file changes on disk.
    void followOtherProcesses();

Q_SIGNALS:
    void favoritesChanged();
    void recentChanged();

private:
    std::optional<QStringList> storedIDs(const char *key) const;
    void setFavoriteIDs(const QSet<QString> &ids);
    void setRecentIDs(const QStringList &ids);

    Defaults m_defaults;
    QSet<QString> m_favoriteIDs;
    QStringList m_recentIDs;
    SharedStoreWatcher *m_watcher = nullptr; // child of this store
};
