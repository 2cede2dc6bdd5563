/*
 * Keeps the user's favourite tools and most recently used tools in the shared database, with an
 * in-memory copy that the window reads. Each change is one Database::write transaction followed by
 * a fresh read of the table, so changes other processes made in between come along too. When the
 * write or the read fails, the in-memory copy is edited by hand instead, so the click still shows.
 * followOtherProcesses ties Database::changed to reload. importOld runs inside another transaction
 * to move the old settings lists into the tables.
 */
#include "favoritesstore.h"

#include "core/toolregistry.h"
#include "database.h"
#include "toolvariant.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

FavoritesStore::FavoritesStore(Defaults defaults, QObject *parent)
    : QObject(parent), m_db(Database::forDefaults(defaults)) {
    // A database that is not ready, or a failed query, leaves both lists empty here rather than
    // failing the construction.
    m_favoriteIDs = storedFavorites().value_or(QSet<QString>());
    m_recentIDs = storedRecent().value_or(QStringList());
}

FavoritesStore::~FavoritesStore() = default;

std::optional<QSet<QString>> FavoritesStore::storedFavorites() const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT tool_id FROM favorite")))
        return std::nullopt;
    QSet<QString> ids;
    while (q.next())
        ids.insert(q.value(0).toString());
    return ids;
}

std::optional<QStringList> FavoritesStore::storedRecent() const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT tool_id FROM recent ORDER BY used DESC LIMIT ?"), {kMaxRecent}))
        return std::nullopt;
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

QStringList FavoritesStore::favoriteIDList() const {
    // The set has no order of its own: sorting gives the favourites a stable order from one call
    // to the next.
    QStringList ids(m_favoriteIDs.cbegin(), m_favoriteIDs.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FavoritesStore::toggleFavorite(const QString &id) {
    // The user toggled what this window shows; the other stored favourites are kept as stored.
    const bool add = !m_favoriteIDs.contains(id);
    const bool saved = m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return add ? Database::exec(q, QStringLiteral("INSERT OR IGNORE INTO favorite (tool_id) VALUES (?)"), {id})
                   : Database::exec(q, QStringLiteral("DELETE FROM favorite WHERE tool_id = ?"), {id});
    });
    // Read back only after a committed write; a failed write or read falls through to the hand
    // edit below.
    std::optional<QSet<QString>> ids = saved ? storedFavorites() : std::nullopt;
    if (!ids) {
        ids = m_favoriteIDs;
        if (add)
            ids->insert(id);
        else
            ids->remove(id);
    }
    m_favoriteIDs = std::move(*ids);
    Q_EMIT favoritesChanged();
}

void FavoritesStore::markUsed(const QString &id) {
    const bool saved = m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // The new mark is one above the highest stored mark, so the newest use sorts first: with
        // marks 1, 2 and 3, using the tool at 1 gives it 4. The second statement then drops every
        // row outside the kMaxRecent newest.
        return Database::exec(q,
                              QStringLiteral("INSERT INTO recent (tool_id, used)"
                                             " VALUES (?, (SELECT coalesce(max(used), 0) + 1 FROM recent))"
                                             " ON CONFLICT (tool_id) DO UPDATE SET used = excluded.used"),
                              {id}) &&
               Database::exec(q,
                              QStringLiteral("DELETE FROM recent WHERE tool_id NOT IN"
                                             " (SELECT tool_id FROM recent ORDER BY used DESC LIMIT ?)"),
                              {kMaxRecent});
    });
    std::optional<QStringList> ids = saved ? storedRecent() : std::nullopt;
    if (!ids) {
        // Same result as the two statements above: move the id to the front and cut the list to
        // kMaxRecent.
        ids = m_recentIDs;
        ids->removeAll(id);
        ids->prepend(id);
        if (ids->size() > kMaxRecent)
            ids->resize(kMaxRecent);
    }
    m_recentIDs = std::move(*ids);
    Q_EMIT recentChanged();
}

void FavoritesStore::reload() {
    if (const auto favorites = storedFavorites())
        setFavoriteIDs(*favorites);
    if (const auto recent = storedRecent())
        setRecentIDs(*recent);
}

void FavoritesStore::followOtherProcesses() {
    m_db->follow();
    // UniqueConnection keeps a second call from connecting reload twice; Database::follow itself
    // starts its timer only once.
    connect(m_db.get(), &Database::changed, this, &FavoritesStore::reload, Qt::UniqueConnection);
}

void FavoritesStore::setFavoriteIDs(const QSet<QString> &ids) {
    // An unchanged list sends no signal, so the timer's reloads after this process's own writes
    // stay quiet.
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

bool FavoritesStore::importOld(QSqlDatabase &db, const Defaults &settings) {
    QSqlQuery q(db);
    // A value that is not a list of strings (or a list too long to be one) is kept aside whole,
    // in the settings' own binary form of a value.
    const auto listAt = [&](const char *key, std::optional<QStringList> *ids) {
        const QString name = QString::fromLatin1(key);
        if (!settings.contains(name))
            return true;
        *ids = settings.stringList(name);
        // An absent optional means the value is not a list of strings; such a value, or a list
        // longer than kMaxStoredIDs, goes to the unreadable table and the list is then treated as
        // missing.
        if (*ids && (*ids)->size() <= kMaxStoredIDs)
            return true;
        ids->reset();
        QByteArray content;
        QDataStream stream(&content, QIODevice::WriteOnly);
        stream << settings.value(name);
        return Database::exec(q, QStringLiteral("INSERT INTO unreadable (source, content, kept_ms) VALUES (?, ?, ?)"),
                              {name, content, QDateTime::currentMSecsSinceEpoch()});
    };
    std::optional<QStringList> favorites;
    std::optional<QStringList> recent;
    // Any false answer here makes Database::write roll back the whole move, favourites and history
    // alike.
    if (!listAt(Database::kOldFavoritesKey, &favorites) || !listAt(Database::kOldRecentKey, &recent))
        return false;
    for (const QString &id : favorites.value_or(QStringList())) {
        if (!Database::exec(q, QStringLiteral("INSERT OR IGNORE INTO favorite (tool_id) VALUES (?)"), {id}))
            return false;
    }
    // Most recent first: the first gets the highest mark.
    QStringList ids = recent.value_or(QStringList());
    // removeDuplicates keeps the first occurrence. Marks count down from the list size:
    // ["a","b","c"] gives a 3, b 2 and c 1, matching ORDER BY used DESC.
    ids.removeDuplicates();
    if (ids.size() > kMaxRecent)
        ids.resize(kMaxRecent);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!Database::exec(q, QStringLiteral("INSERT OR REPLACE INTO recent (tool_id, used) VALUES (?, ?)"),
                            {ids[i], qint64(ids.size() - i)}))
            return false;
    }
    return true;
}

namespace {

// Ids that ToolRegistry does not know are skipped here but stay stored in the tables.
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
