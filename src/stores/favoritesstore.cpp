#include "favoritesstore.h"

#include "core/toolregistry.h"
#include "sharedstorefile.h"
#include "toolvariant.h"

#include <algorithm>

FavoritesStore::FavoritesStore(Defaults defaults, QObject *parent) : QObject(parent), m_defaults(std::move(defaults)) {
    const QStringList fav = storedIDs(kFavKey).value_or(QStringList());
    m_favoriteIDs = QSet<QString>(fav.cbegin(), fav.cend());
    m_recentIDs = storedIDs(kRecentKey).value_or(QStringList());
}

std::optional<QStringList> FavoritesStore::storedIDs(const char *key) const {
    auto ids = m_defaults.stringList(QString::fromLatin1(key));
    if (!ids || ids->size() > kMaxStoredIDs)
        return std::nullopt;
    return ids;
}

QStringList FavoritesStore::favoriteIDList() const {
    QStringList ids(m_favoriteIDs.cbegin(), m_favoriteIDs.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FavoritesStore::toggleFavorite(const QString &id) {
    // The user toggled what this window shows; the other stored favourites are kept as stored.
    const bool add = !m_favoriteIDs.contains(id);
    QSet<QString> ids;
    SharedStoreFile::update(m_defaults, [&] {
        const QStringList stored = storedIDs(kFavKey).value_or(QStringList());
        ids = QSet<QString>(stored.cbegin(), stored.cend());
        if (add)
            ids.insert(id);
        else
            ids.remove(id);
        m_defaults.setStringList(QString::fromLatin1(kFavKey), QStringList(ids.cbegin(), ids.cend()));
    });
    m_favoriteIDs = ids;
    Q_EMIT favoritesChanged();
}

void FavoritesStore::markUsed(const QString &id) {
    QStringList ids;
    SharedStoreFile::update(m_defaults, [&] {
        ids = storedIDs(kRecentKey).value_or(QStringList());
        ids.removeAll(id);
        ids.prepend(id);
        if (ids.size() > kMaxRecent)
            ids.resize(kMaxRecent);
        m_defaults.setStringList(QString::fromLatin1(kRecentKey), ids);
    });
    m_recentIDs = ids;
    Q_EMIT recentChanged();
}

void FavoritesStore::reload() {
    SharedStoreFile::reread(m_defaults);
    const QStringList fav = storedIDs(kFavKey).value_or(QStringList());
    setFavoriteIDs(QSet<QString>(fav.cbegin(), fav.cend()));
    setRecentIDs(storedIDs(kRecentKey).value_or(QStringList()));
}

void FavoritesStore::followOtherProcesses() {
    if (m_watcher)
        return;
    m_watcher = new SharedStoreWatcher(m_defaults, this);
    connect(m_watcher, &SharedStoreWatcher::changed, this, &FavoritesStore::reload);
}

void FavoritesStore::setFavoriteIDs(const QSet<QString> &ids) {
    if (ids == m_favoriteIDs)
        return;
    m_favoriteIDs = ids;
    Q_EMIT favoritesChanged();
}

void FavoritesStore::setRecentIDs(const QStringList &ids) {
    if (ids == m_recentIDs)
        return;
    m_recentIDs = ids;
    Q_EMIT recentChanged();
}

namespace {

QList<ToolDefinition> builtIn(const QStringList &ids) {
    QList<ToolDefinition> tools;
    const auto &catalog = ToolRegistry::byID();
    for (const auto &id : ids) {
        const auto it = catalog.constFind(id);
        if (it != catalog.cend())
            tools << *it;
    }
    return tools;
}

} // namespace

QList<ToolDefinition> FavoritesStore::favoriteTools() const {
    return builtIn(favoriteIDList());
}

QList<ToolDefinition> FavoritesStore::recentTools() const {
    return builtIn(m_recentIDs);
}

QVariantList FavoritesStore::favoriteToolsVariant() const {
    return toolsToVariant(favoriteTools());
}

QVariantList FavoritesStore::recentToolsVariant() const {
    return toolsToVariant(recentTools());
}
