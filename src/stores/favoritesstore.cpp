#include "favoritesstore.h"

#include "core/toolregistry.h"
#include "toolvariant.h"

#include <algorithm>

FavoritesStore::FavoritesStore(Defaults defaults, QObject *parent) : QObject(parent), m_defaults(std::move(defaults)) {
    load();
}

std::optional<QStringList> FavoritesStore::storedIDs(const char *key) const {
    auto ids = m_defaults.stringList(QString::fromLatin1(key));
    if (!ids || ids->size() > kMaxStoredIDs)
        return std::nullopt;
    return ids;
}

void FavoritesStore::load() {
    if (const auto fav = storedIDs(kFavKey))
        m_favoriteIDs = QSet<QString>(fav->cbegin(), fav->cend());
    if (const auto recent = storedIDs(kRecentKey))
        m_recentIDs = *recent;
}

QStringList FavoritesStore::favoriteIDList() const {
    QStringList ids(m_favoriteIDs.cbegin(), m_favoriteIDs.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FavoritesStore::toggleFavorite(const QString &id) {
    if (!m_favoriteIDs.remove(id))
        m_favoriteIDs.insert(id);
    m_defaults.setStringList(QString::fromLatin1(kFavKey), QStringList(m_favoriteIDs.cbegin(), m_favoriteIDs.cend()));
    Q_EMIT favoritesChanged();
}

void FavoritesStore::markUsed(const QString &id) {
    m_recentIDs.removeAll(id);
    m_recentIDs.prepend(id);
    if (m_recentIDs.size() > kMaxRecent)
        m_recentIDs.resize(kMaxRecent);
    m_defaults.setStringList(QString::fromLatin1(kRecentKey), m_recentIDs);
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
