#include "instanceservice.h"

#include "core/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

QString serviceName() {
    return QString::fromLatin1(InstanceService::kServiceName);
}

QString objectPath() {
    return QString::fromLatin1(InstanceService::kObjectPath);
}

QString interfaceName() {
    return QStringLiteral("org.freedesktop.Application");
}

} // namespace

InstanceService::InstanceService(QObject *parent) : QObject(parent) {}

InstanceService::~InstanceService() {
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    bus.unregisterService(serviceName());
}

bool InstanceService::handOver(const QList<QUrl> &urls) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(serviceName()))
        return false;
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Open"));
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        call << uris << QVariantMap();
    }
    // The first window answers once its event loop runs, which can take a while on a loaded
    // machine when it was started just before; one that stays silent this long is hung, and a new
    // window is more use to the user.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcDesktop) << "the running window did not take the files:" << reply.errorMessage();
        return false;
    }
    return true;
}

bool InstanceService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots))
        return false;
    // Not queued: when another window got the name first, this process hands over to it instead.
    if (bus.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement) !=
        QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath());
        return false;
    }
    m_registered = true;
    return true;
}

void InstanceService::Activate(const QVariantMap &) {
    Q_EMIT openRequested({});
}

void InstanceService::Open(const QStringList &uris, const QVariantMap &) {
    QList<QUrl> urls;
    for (const QString &uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        // Only local files: the model inspects paths, and a remote URL would be read as one.
        if (url.isValid() && url.isLocalFile())
            urls << url;
    }
    Q_EMIT openRequested(urls);
}

void InstanceService::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {
    Q_EMIT openRequested({});
}
