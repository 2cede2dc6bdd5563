#pragma once

#include "core/tooldefinition.h"
#include "platform/defaults.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The release channel whose documents the application follows.
enum class ReleaseChannel { stable, beta, experimental };

QString rawValue(ReleaseChannel c);
template <typename E> std::optional<E> fromRawValue(const QString &raw);
template <> std::optional<ReleaseChannel> fromRawValue<ReleaseChannel>(const QString &raw);
const QList<ReleaseChannel> &allReleaseChannels();

// One item of the what's-new feed.
struct WhatsNewEntry {
    QString date;
    QString title;
    QString kind; // "new", "improvement" or "fix"
    QString detail;

    QString id() const { return date + title; }
    QVariantMap toVariant() const;
    bool operator==(const WhatsNewEntry &) const = default;
};

// Where and how the remote documents are fetched. The defaults are the deployment's; tests
// shorten the time-outs and point the cache at a temporary folder.
struct RemoteSetup {
    QString apiBase = defaultApiBase();
    QString cacheDir = defaultCacheDir();
    // Per request, without a byte arriving (the time-out the maker's API is given).
    int timeoutMs = 10000;
    // Per request, whatever arrives: a server that trickles bytes cannot hold a sync forever.
    int totalTimeoutMs = 60000;
    // The whole sync, all four documents: each request gets at most an even share of what is
    // left, so one slow document cannot take the time of the others.
    int syncTimeoutMs = 30000;
    // A body above this is not a document the maker sends: the download is aborted as soon as
    // that many bytes arrived, announced or not.
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    double ttlSeconds = 86400;

    // The deployment's API base (https, no trailing slash), or TOBRIX_API_BASE when it is set.
    static QString defaultApiBase();
    // The application data folder + "Tobrix".
    static QString defaultCacheDir();
};

// The maker's remote documents for the current channel: extra catalog entries, feature flags,
// configuration texts and the what's-new feed. Every failure is silent and keeps what was there;
// the last good body of each document is cached byte for byte and loaded at start.
class RemotePlatform : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList extraTools READ extraToolsVariant NOTIFY extraToolsChanged)
    Q_PROPERTY(QVariantMap flags READ flagsVariant NOTIFY flagsChanged)
    Q_PROPERTY(QVariantMap config READ configVariant NOTIFY configChanged)
    Q_PROPERTY(QVariantList whatsNew READ whatsNewVariant NOTIFY whatsNewChanged)
    // Invalid when no sync was ever recorded.
    Q_PROPERTY(QDateTime lastSync READ lastSyncValue NOTIFY lastSyncChanged)
    Q_PROPERTY(QString channel READ channelRaw WRITE setChannelRaw NOTIFY channelChanged)
    Q_PROPERTY(QStringList channels READ channels CONSTANT)
    Q_PROPERTY(QString apiBase READ apiBase CONSTANT)
    Q_PROPERTY(bool syncing READ isSyncing NOTIFY syncingChanged)

public:
    static constexpr auto kChannelKey = "tobrix.channel";
    static constexpr auto kLastSyncKey = "tobrix.lastSync";

    explicit RemotePlatform(Defaults defaults, QObject *parent = nullptr, RemoteSetup setup = {});
    ~RemotePlatform() override;

    const QList<ToolDefinition> &extraTools() const { return m_extraTools; }
    const QHash<QString, bool> &flags() const { return m_flags; }
    const QHash<QString, QString> &config() const { return m_config; }
    const QList<WhatsNewEntry> &whatsNew() const { return m_whatsNew; }
    std::optional<QDateTime> lastSync() const { return m_lastSync; }
    ReleaseChannel channel() const { return m_channel; }
    QString apiBase() const { return m_setup.apiBase; }
    QString cacheDir() const { return m_setup.cacheDir; }
    double ttl() const { return m_setup.ttlSeconds; }
    bool isSyncing() const { return m_activeSyncs > 0; }

    // Starts a sync unless the last one is less than a day old.
    Q_INVOKABLE void syncIfNeeded();
    // Fetches the four documents of the current channel, one after the other, then records the
    // time of the sync whatever happened. The whole sync takes at most syncTimeoutMs. Returns at once; syncFinished()
    // tells the end. `force` is accepted for the callers' sake: every sync fetches everything.
    Q_INVOKABLE void sync(bool force = false);
    void setChannel(ReleaseChannel channel);

    QVariantList extraToolsVariant() const;
    QVariantMap flagsVariant() const;
    QVariantMap configVariant() const;
    QVariantList whatsNewVariant() const;
    QDateTime lastSyncValue() const { return m_lastSync.value_or(QDateTime()); }
    QString channelRaw() const { return rawValue(m_channel); }
    // Unknown names are ignored.
    void setChannelRaw(const QString &raw);
    QStringList channels() const;

Q_SIGNALS:
    void extraToolsChanged();
    void flagsChanged();
    void configChanged();
    void whatsNewChanged();
    void lastSyncChanged();
    void channelChanged();
    void syncingChanged();
    void syncFinished();

private:
    enum class Document { catalog, flags, config, whatsNew };

    void loadCache();
    // `reached`: whether a document of this sync has come back so far.
    void syncStep(Document doc, QDeadlineTimer deadline, std::shared_ptr<bool> reached);
    // Downloads one document within `timeLimitMs`; `done` gets the body of a complete 200
    // answer from the API's own origin, or nothing.
    void fetch(Document doc, int timeLimitMs, std::function<void(std::optional<QByteArray>)> done);
    // Decodes and publishes a body; false when it does not decode (nothing changes then).
    bool publish(Document doc, const QByteArray &body);
    void writeCache(Document doc, const QByteArray &body) const;
    QString documentPath(Document doc) const;
    static QString cacheFileName(const QString &documentPath);

    Defaults m_defaults;
    RemoteSetup m_setup;
    // Where the transfers wait (one at a time: a sync fetches its documents in turn).
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);

    QList<ToolDefinition> m_extraTools;
    QHash<QString, bool> m_flags;
    QHash<QString, QString> m_config;
    QList<WhatsNewEntry> m_whatsNew;
    std::optional<QDateTime> m_lastSync;
    ReleaseChannel m_channel = ReleaseChannel::stable;
    int m_activeSyncs = 0;
};
