/*
 * Fetches four JSON documents for the chosen release channel, decodes each strictly and publishes
 * it to the properties QML reads. A sync chains syncStep calls in Document order: each fetch
 * blocks a worker of the one-thread pool, its result is queued back to this object's thread, a
 * body that decodes replaces the published data and is cached to disk, and only then does the next
 * document start. The constructor restores the stored channel, last sync time and cached bodies,
 * so cached data shows before any network use. Failures are logged and leave published data as it
 * was.
 */
#include "remoteplatform.h"

#include "core/logging.h"
#include "core/toolregistry.h"
#include "platform/paths.h"
#include "services/makerapi.h"
#include "toolvariant.h"

#include "platform/http.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

// The fallback covers a value outside the three enumerators.
QString rawValue(ReleaseChannel c) {
    switch (c) {
    case ReleaseChannel::stable:
        return QStringLiteral("stable");
    case ReleaseChannel::beta:
        return QStringLiteral("beta");
    case ReleaseChannel::experimental:
        return QStringLiteral("experimental");
    }
    return QStringLiteral("stable");
}

// Exact, case-sensitive match on each channel's raw value: "Beta" gives nothing.
template <> std::optional<ReleaseChannel> fromRawValue<ReleaseChannel>(const QString &raw) {
    for (ReleaseChannel c : allReleaseChannels())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

const QList<ReleaseChannel> &allReleaseChannels() {
    static const QList<ReleaseChannel> all{ReleaseChannel::stable, ReleaseChannel::beta, ReleaseChannel::experimental};
    return all;
}

QVariantMap WhatsNewEntry::toVariant() const {
    return QVariantMap{
        {u"id"_s, id()}, {u"date"_s, date}, {u"title"_s, title}, {u"kind"_s, kind}, {u"detail"_s, detail}};
}

QString RemoteSetup::defaultApiBase() {
    return MakerApi::base();
}

QString RemoteSetup::defaultCacheDir() {
    return Paths::applicationSupport() + QStringLiteral("/Tobrix");
}

namespace {

// Decoders: every one answers nothing when the document is not exactly of its type, so a
// damaged document is rejected as a whole.

std::optional<QJsonDocument> parse(const QByteArray &body) {
    // An empty or cut body is a parse error and yields nothing.
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

std::optional<QString> requiredText(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// An optional member: absent or null gives an empty optional; a present member of the wrong type
// makes `ok` false.
std::optional<QString> optionalText(const QJsonObject &o, const char *key, bool &ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        ok = false;
    // A wrong type still returns a value (empty text, as toString gives for a non-string), so
    // callers must check ok before using it.
    return v.toString();
}

std::optional<QStringList> optionalTexts(const QJsonObject &o, const char *key, bool &ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray()) {
        ok = false;
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString()) {
            ok = false;
            return std::nullopt;
        }
        list << e.toString();
    }
    return list;
}

// The root must be an object with a string version and a tools array; the version is checked for
// type only. A malformed entry rejects the whole catalog, while a well-formed entry with a
// built-in id or an unknown category is skipped alone.
std::optional<QList<ToolDefinition>> decodeCatalog(const QByteArray &body) {
    const auto doc = parse(body);
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject root = doc->object();
    if (!root.value(QLatin1String("version")).isString() || !root.value(QLatin1String("tools")).isArray())
        return std::nullopt;

    QList<ToolDefinition> tools;
    for (const QJsonValue &v : root.value(QLatin1String("tools")).toArray()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const auto id = requiredText(o, "id");
        const auto name = requiredText(o, "name");
        const auto category = requiredText(o, "category");
        const auto summary = requiredText(o, "summary");
        const auto systemImage = requiredText(o, "systemImage");
        if (!id || !name || !category || !summary || !systemImage)
            return std::nullopt;
        bool ok = true;
        const auto accepts = optionalTexts(o, "accepts", ok);
        const auto outputs = optionalTexts(o, "outputs", ok);
        const auto execution = optionalText(o, "execution", ok);
        const auto status = optionalText(o, "status", ok);
        const auto source = optionalText(o, "source", ok);
        const QJsonValue isNew = o.value(QLatin1String("isNew"));
        if (!isNew.isUndefined() && !isNew.isNull() && !isNew.isBool())
            ok = false;
        if (!ok)
            return std::nullopt;

        // Remote entries extend the catalog, never replace a built-in tool.
        if (ToolRegistry::byID().contains(*id))
            continue;
        const auto cat = fromRawValue<ToolCategory>(*category);
        if (!cat)
            continue;
        ToolDefinition t;
        t.id = *id;
        t.name = *name;
        t.category = *cat;
        t.summary = *summary;
        t.systemImage = *systemImage;
        t.acceptedExtensions = accepts.value_or(QStringList());
        t.outputExtensions = outputs.value_or(QStringList());
        // Absent execution means local, present but unknown means cloud. Only the exact status
        // "ready" is ready, anything else or nothing gives soon, and an absent isNew counts as
        // new.
        t.execution =
            execution ? fromRawValue<ExecutionMode>(*execution).value_or(ExecutionMode::cloud) : ExecutionMode::local;
        t.status = status == QLatin1String("ready") ? ToolStatus::ready : ToolStatus::soon;
        t.source = source ? fromRawValue<ToolSource>(*source).value_or(ToolSource::official) : ToolSource::official;
        t.isNew = isNew.isBool() ? isNew.toBool() : true;
        tools << t;
    }
    return tools;
}

// Every value must be a boolean: {"a": true, "b": 1} is rejected whole, while an empty object is
// accepted and, once published, clears every flag.
std::optional<QHash<QString, bool>> decodeFlags(const QByteArray &body) {
    const auto doc = parse(body);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QHash<QString, bool> flags;
    const QJsonObject o = doc->object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isBool())
            return std::nullopt;
        flags.insert(it.key(), it.value().toBool());
    }
    return flags;
}

std::optional<QHash<QString, QString>> decodeConfig(const QByteArray &body) {
    const auto doc = parse(body);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QHash<QString, QString> config;
    const QJsonObject o = doc->object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        config.insert(it.key(), it.value().toString());
    }
    return config;
}

// The feed is a top-level array; one entry missing any of its four texts rejects the feed.
std::optional<QList<WhatsNewEntry>> decodeWhatsNew(const QByteArray &body) {
    const auto doc = parse(body);
    if (!doc || !doc->isArray())
        return std::nullopt;
    QList<WhatsNewEntry> entries;
    for (const QJsonValue &v : doc->array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const auto date = requiredText(o, "date");
        const auto title = requiredText(o, "title");
        const auto kind = requiredText(o, "kind");
        const auto detail = requiredText(o, "detail");
        if (!date || !title || !kind || !detail)
            return std::nullopt;
        entries << WhatsNewEntry{*date, *title, *kind, *detail};
    }
    return entries;
}

} // namespace

RemotePlatform::RemotePlatform(Defaults defaults, QObject *parent, RemoteSetup setup)
    : QObject(parent), m_defaults(std::move(defaults)), m_setup(std::move(setup)) {
    // One thread means transfers never overlap, even when a second sync starts while one runs.
    m_pool.setMaxThreadCount(1);
    // A sync comes once a day: its thread does not stay for the next one.
    m_pool.setExpiryTimeout(2000);
    // An unknown stored channel falls back to stable without being rewritten.
    if (const auto stored = m_defaults.string(QString::fromLatin1(kChannelKey)))
        m_channel = fromRawValue<ReleaseChannel>(*stored).value_or(ReleaseChannel::stable);
    loadCache();
}

RemotePlatform::~RemotePlatform() {
    // A transfer still under way stops at its next check (within about a second); what it would
    // have delivered is dropped with this object's pending events.
    m_stopping->store(true);
    m_pool.waitForDone();
}

void RemotePlatform::syncIfNeeded() {
    // A last sync dated in the future (a clock set back) counts as stale, or syncs would stop.
    if (m_lastSync) {
        // Age in seconds; msecsTo is negative when the stored time lies ahead of the clock. With
        // the default ttl of 86400, a sync 23 hours old is kept and one 25 hours old runs again.
        const double age = double(m_lastSync->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
        if (age >= 0 && age < m_setup.ttlSeconds)
            return;
    }
    sync(false);
}

void RemotePlatform::sync(bool) {
    // A counter, not a flag: a channel change during a sync starts a second chain, and syncing
    // stays true until both end, with syncingChanged only when the count leaves or returns to
    // zero.
    if (m_activeSyncs++ == 0)
        Q_EMIT syncingChanged();
    // Each sync has its own deadline and its own reached flag, shared by the callbacks of its four
    // steps.
    syncStep(Document::catalog, QDeadlineTimer(m_setup.syncTimeoutMs), std::make_shared<bool>(false));
}

void RemotePlatform::syncStep(Document doc, QDeadlineTimer deadline, std::shared_ptr<bool> reached) {
    // An even share of the time left among the documents still to fetch.
    const int left = int(Document::whatsNew) - int(doc) + 1;
    const int share = int(std::max<qint64>(1, deadline.remainingTime() / left));
    fetch(doc, std::min(share, m_setup.totalTimeoutMs), [this, doc, deadline, reached](std::optional<QByteArray> body) {
        // Any body counts as reaching the service, even one that fails to decode; a non-200 answer
        // brings no body.
        if (body)
            *reached = true;
        // Only a body that decodes is cached, so the cache keeps the last good copy.
        if (body && publish(doc, *body))
            writeCache(doc, *body);
        if (doc != Document::whatsNew) {
            syncStep(Document(int(doc) + 1), deadline, reached);
            return;
        }
        // Only a sync that reached the service is dated: offline, "Dernière synchro" keeps the
        // time of the last one that did, and the next start tries again.
        if (*reached) {
            m_lastSync = QDateTime::currentDateTimeUtc();
            m_defaults.setDate(QString::fromLatin1(kLastSyncKey), *m_lastSync);
            Q_EMIT lastSyncChanged();
        }
        if (--m_activeSyncs == 0)
            Q_EMIT syncingChanged();
        Q_EMIT syncFinished();
    });
}

// Syncs even when the channel is unchanged; the published data stays that of the previous channel
// until each new document arrives.
void RemotePlatform::setChannel(ReleaseChannel channel) {
    m_channel = channel;
    m_defaults.setString(QString::fromLatin1(kChannelKey), rawValue(channel));
    Q_EMIT channelChanged();
    sync(false);
}

void RemotePlatform::setChannelRaw(const QString &raw) {
    if (const auto c = fromRawValue<ReleaseChannel>(raw))
        setChannel(*c);
}

QStringList RemotePlatform::channels() const {
    QStringList names;
    for (ReleaseChannel c : allReleaseChannels())
        names << rawValue(c);
    return names;
}

// Only the catalog path carries the leading slash; fetch adds one for the others, so every URL is
// apiBase, "/", the name, ".php?channel=" and the channel.
QString RemotePlatform::documentPath(Document doc) const {
    const QString query = QStringLiteral("?channel=") + rawValue(m_channel);
    switch (doc) {
    case Document::catalog:
        return QStringLiteral("/catalog.php") + query;
    case Document::flags:
        return QStringLiteral("flags.php") + query;
    case Document::config:
        return QStringLiteral("config.php") + query;
    case Document::whatsNew:
        return QStringLiteral("whatsnew.php") + query;
    }
    return {};
}

// Strips a leading slash and everything from ".php", query included: "/catalog.php?channel=beta"
// gives "catalog.json", the same file for every channel. Nothing before ".php" gives "data.json".
QString RemotePlatform::cacheFileName(const QString &documentPath) {
    QString stem = documentPath;
    if (stem.startsWith(u'/'))
        stem.remove(0, 1);
    const qsizetype php = stem.indexOf(QLatin1String(".php"));
    if (php >= 0)
        stem.truncate(php);
    return (stem.isEmpty() ? QStringLiteral("data") : stem) + QStringLiteral(".json");
}

void RemotePlatform::fetch(Document doc, int timeLimitMs, std::function<void(std::optional<QByteArray>)> done) {
    const QString path = documentPath(doc);
    const QString text =
        doc == Document::catalog ? QString(m_setup.apiBase + path) : QString(m_setup.apiBase + u'/' + path);
    Http::Request request;
    request.url = QUrl(text, QUrl::StrictMode);
    request.timeoutMs = timeLimitMs;
    request.idleTimeoutMs = m_setup.timeoutMs;
    request.maxBytes = m_setup.maxBodyBytes;
    // What answers from elsewhere is not the maker's document.
    request.redirects = Http::Redirects::sameOrigin;
    // The copied shared pointer gives the request's cancel check its own reference to the flag the
    // destructor sets.
    const auto stopping = m_stopping;
    request.context = RunContext({}, [stopping] { return stopping->load(); });

    // The transfer blocks a thread of our own; its outcome comes back on this object's thread,
    // always from the event loop, so a sync never completes inside the call that started it.
    m_pool.start([this, request, done = std::move(done)] {
        std::optional<QByteArray> body;
        try {
            const Http::Response response = Http::send(request);
            // Any status but 200 is a failed document, its body ignored.
            if (response.status == 200)
                body = response.body;
            else
                qCInfo(lcSync) << "Document" << request.url.path() << "answered" << response.status;
        } catch (const TobrixError &e) {
            // A failed document changes nothing the user sees: what was there stays.
            qCInfo(lcSync) << "Document" << request.url.path() << "not fetched:" << e.description();
        } catch (const std::exception &e) {
            qCInfo(lcSync) << "Document" << request.url.path() << "not fetched:" << e.what();
        }
        // Queued to this object, so done, and the next syncStep with it, runs on its thread; the
        // body is empty when the transfer failed.
        QMetaObject::invokeMethod(
            this, [done, body] { done(body); }, Qt::QueuedConnection);
    });
}

// Each document replaces its data whole; a body that does not decode leaves the previous data and
// emits nothing.
bool RemotePlatform::publish(Document doc, const QByteArray &body) {
    switch (doc) {
    case Document::catalog: {
        auto tools = decodeCatalog(body);
        if (!tools)
            return false;
        m_extraTools = std::move(*tools);
        Q_EMIT extraToolsChanged();
        return true;
    }
    case Document::flags: {
        auto flags = decodeFlags(body);
        if (!flags)
            return false;
        m_flags = std::move(*flags);
        Q_EMIT flagsChanged();
        return true;
    }
    case Document::config: {
        auto config = decodeConfig(body);
        if (!config)
            return false;
        m_config = std::move(*config);
        Q_EMIT configChanged();
        return true;
    }
    case Document::whatsNew: {
        auto entries = decodeWhatsNew(body);
        if (!entries)
            return false;
        m_whatsNew = std::move(*entries);
        Q_EMIT whatsNewChanged();
        return true;
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

void RemotePlatform::writeCache(Document doc, const QByteArray &body) const {
    // Written whole or not at all: a cut file would be rejected at the next start anyway, and the
    // previous good copy is worth more.
    QDir().mkpath(m_setup.cacheDir);
    // QSaveFile replaces the target only on commit; a folder or file that cannot be created skips
    // caching silently.
    QSaveFile file(QDir(m_setup.cacheDir).filePath(cacheFileName(documentPath(doc))));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(body);
        file.commit();
    }
}

void RemotePlatform::loadCache() {
    // Restoring the last sync time here lets syncIfNeeded skip a start that follows a recent sync.
    m_lastSync = m_defaults.date(QString::fromLatin1(kLastSyncKey));
    for (Document doc : {Document::catalog, Document::flags, Document::config, Document::whatsNew}) {
        QFile file(QDir(m_setup.cacheDir).filePath(cacheFileName(documentPath(doc))));
        // A file above the download limit is skipped unread; a missing or undecodable file leaves
        // that document empty.
        if (!file.open(QIODevice::ReadOnly) || file.size() > m_setup.maxBodyBytes)
            continue;
        // Runs from the constructor, so these signals fire before any connection a caller makes to
        // this object.
        publish(doc, file.readAll());
    }
}

QVariantList RemotePlatform::extraToolsVariant() const {
    return toolsToVariant(m_extraTools);
}

// Converted for QML; a QVariantMap gives its keys sorted, unlike the hash.
QVariantMap RemotePlatform::flagsVariant() const {
    QVariantMap map;
    for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap RemotePlatform::configVariant() const {
    QVariantMap map;
    for (auto it = m_config.cbegin(); it != m_config.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantList RemotePlatform::whatsNewVariant() const {
    QVariantList list;
    for (const auto &e : m_whatsNew)
        list << e.toVariant();
    return list;
}
