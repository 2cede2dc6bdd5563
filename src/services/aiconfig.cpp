/*
 * Builds an AIConfig from the settings store, the OLLAMA_HOST variable and the keyring. load reads
 * each setting with its built-in default and reads the API key only when asked. readCloudKey
 * prefers a key still in the settings file, moves it into the keyring through saveCloudKey, and
 * drops it from the file only once the keyring holds it. ollamaBaseFrom turns the environment
 * value into a URL that always has a scheme, a host and a port.
 */
#include "aiconfig.h"

#include "keychain.h"
#include "makerapi.h"
#include "platform/defaults.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString stringOr(const Defaults &defaults, const char *key, const QString &fallback) {
    // An empty string is a value of its own: only an absent key takes the default.
    return defaults.string(QString::fromLatin1(key)).value_or(fallback);
}

QString keyAccount() {
    return QString::fromLatin1(AIConfig::kCloudKeyKey);
}

// Splits "host:port" the way Go's net.SplitHostPort does: a port is required, an IPv6 host
// comes in brackets. False when `hostport` is not of that form.
bool splitHostPort(const QString &hostport, QString *host, QString *port) {
    // "[::1]:11434" gives host ::1 and port 11434; brackets with no colon right after them are
    // refused.
    if (hostport.startsWith(u'[')) {
        const qsizetype close = hostport.indexOf(u']');
        if (close < 0 || close + 1 >= hostport.size() || hostport.at(close + 1) != u':')
            return false;
        *host = hostport.mid(1, close - 1);
        *port = hostport.mid(close + 2);
        return true;
    }
    const qsizetype colon = hostport.lastIndexOf(u':');
    // Exactly one colon is required, so a bare IPv6 address such as ::1 is refused, as is a name
    // without a port; ":8080" gives an empty host.
    if (colon < 0 || hostport.indexOf(u':') != colon)
        return false;
    *host = hostport.left(colon);
    *port = hostport.mid(colon + 1);
    return true;
}

QString joinHostPort(const QString &host, const QString &port) {
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + port;
}

} // namespace

QString AIConfig::rawValue(Provider provider) {
    switch (provider) {
    case Provider::ollama:
        return u"ollama"_s;
    case Provider::openai:
        return u"openai"_s;
    case Provider::tobrix:
        break;
    }
    return u"tobrix"_s;
}

AIConfig::Provider AIConfig::providerFrom(const QString &raw) {
    if (raw == u"tobrix"_s)
        return Provider::tobrix;
    if (raw == u"openai"_s)
        return Provider::openai;
    return Provider::ollama;
}

QString AIConfig::ollamaBaseFrom(const QString &ollamaHost) {
    QString defaultPort = u"11434"_s;
    QString scheme = u"http"_s;
    QString rest = ollamaHost.trimmed();
    if (const qsizetype sep = rest.indexOf(u"://"_s); sep >= 0) {
        scheme = rest.left(sep);
        rest = rest.mid(sep + 3);
        if (scheme == u"http"_s)
            defaultPort = u"80"_s;
        else if (scheme == u"https"_s)
            defaultPort = u"443"_s;
    }
    QString path;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        path = rest.mid(slash);
        rest = rest.left(slash);
    }
    QString host;
    QString port;
    if (!splitHostPort(rest, &host, &port)) {
        port = defaultPort;
        QString bare = rest;
        if (bare.startsWith(u'[') && bare.endsWith(u']'))
            bare = bare.mid(1, bare.size() - 2);
        host = bare.isEmpty() ? u"127.0.0.1"_s : bare;
    }
    bool ok = false;
    const int number = port.toInt(&ok, 10);
    if (!ok || number < 0 || number > 65535) {
        host = u"127.0.0.1"_s;
        port = defaultPort;
    }
    if (host.isEmpty())
        host = u"127.0.0.1"_s;
    while (path.endsWith(u'/'))
        path.chop(1);
    return scheme + u"://"_s + joinHostPort(host, port) + path;
}

AIConfig AIConfig::load(KeyReading key) {
    Defaults defaults;
    return load(defaults, key);
}

AIConfig AIConfig::load(Defaults &defaults, KeyReading key) {
    AIConfig config;
    config.provider = providerFrom(defaults.string(QString::fromLatin1(kProviderKey)).value_or(QString()));
    config.ollamaModel = stringOr(defaults, kOllamaModelKey, QString::fromLatin1(kDefaultOllamaModel));
    config.ollamaBase = ollamaBaseFrom(qEnvironmentVariable("OLLAMA_HOST"));
    config.cloudBase = stringOr(defaults, kCloudBaseKey, QString::fromLatin1(kDefaultCloudBase));
    config.cloudModel = stringOr(defaults, kCloudModelKey, QString::fromLatin1(kDefaultCloudModel));
    config.tobrixBase = MakerApi::base();
    if (key == KeyReading::read)
        config.readCloudKey(defaults);
    return config;
}

void AIConfig::readCloudKey(Defaults &defaults) {
    cloudKey.clear();
    cloudKeyUnavailable = false;
    // A key left in the settings file moves into the keyring; the file keeps it only while no
    // keyring takes it, so that it is never lost.
    if (defaults.contains(keyAccount())) {
        const QString inFile = defaults.string(keyAccount()).value_or(QString());
        // An empty key in the file takes the same path: saveCloudKey then removes any keyring
        // entry, and the file entry goes once the keyring reports none.
        if (saveCloudKey(inFile)) {
            defaults.remove(keyAccount());
            defaults.sync();
        }
        // The file's value is used whether or not the keyring took it, and the keyring is not
        // asked on this path, so cloudKeyUnavailable stays false.
        cloudKey = inFile;
        return;
    }
    const Keychain::Lookup found = Keychain::lookup(keyAccount());
    cloudKey = found.value;
    cloudKeyUnavailable = found.status == Keychain::Status::unavailable;
}

bool AIConfig::saveCloudKey(const QString &key) {
    if (!key.isEmpty())
        return Keychain::store(key, keyAccount());
    // Removal counts as success only when a lookup then finds nothing, so an unreachable keyring
    // gives false.
    Keychain::remove(keyAccount());
    return Keychain::lookup(keyAccount()).status == Keychain::Status::absent;
}
