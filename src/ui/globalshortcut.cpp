/*
 * Binds the palette's global shortcut through the GlobalShortcuts portal in a chain of
 * asynchronous steps. start() reads the interface's "version" property; any answer marks the
 * feature available and sends CreateSession. sessionCreated() keeps the session handle, subscribes
 * to Activated and sends BindShortcuts; shortcutsBound() only logs a refusal. For each request,
 * the Response on its predicted path is subscribed before the call goes out. portalActivated()
 * emits activated() only for this object's session and shortcut id.
 */
#include "globalshortcut.h"

#include "core/logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace {

// Bus name, object path and interfaces for the property read, the portal calls and the
// subscriptions; a subscription catches its signal only when these match what the portal sends.
const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;

// One shortcut as the portal takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Fields go out in the order of the (sa{sv}) signature; operator>> reads them back in the same
// order.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

// "tobrix" followed by a random 32-bit number in decimal, e.g. "tobrix123456", so only letters and
// digits are used, as object path elements require.
QString token() {
    return u"tobrix%1"_s.arg(QRandomGenerator::global()->generate());
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

GlobalShortcut::GlobalShortcut(QObject *parent) : QObject(parent) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// The bus's unique name, e.g. ":1.42", becomes "1_42", giving
// "/org/freedesktop/portal/desktop/request/1_42/<token>".
QString GlobalShortcut::requestPath(const QString &token) const {
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPortalPath + u"/request/"_s + sender + u'/' + token;
}

void GlobalShortcut::listen(const QString &token, const char *slot) {
    // Called before each request so its Response cannot arrive before the subscription exists.
    QDBusConnection::sessionBus().connect(kPortal, requestPath(token), kRequest, u"Response"_s, this, slot);
}

void GlobalShortcut::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The portal's version of the interface: no answer, no global shortcuts.
    QDBusMessage get =
        QDBusMessage::createMethodCall(kPortal, kPortalPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kInterface << u"version"_s;
    // Any error, including a timeout after 5 seconds or a portal without the interface, leaves
    // m_available false and stops the chain.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qCInfo(lcDesktop) << "no global shortcuts portal:" << reply.error().message();
            return;
        }
        m_available = true;
        Q_EMIT availableChanged(true);
        // Two separate tokens: one names the CreateSession request's Response path, the other the
        // session object the portal will create.
        const QString handle = token();
        const QString session = token();
        listen(handle, SLOT(sessionCreated(uint, QVariantMap)));
        QDBusMessage create = QDBusMessage::createMethodCall(kPortal, kPortalPath, kInterface, u"CreateSession"_s);
        create << QVariantMap{{u"handle_token"_s, handle}, {u"session_handle_token"_s, session}};
        // The call's direct reply is not read; the session handle arrives in the Response that
        // sessionCreated() receives.
        QDBusConnection::sessionBus().asyncCall(create);
    });
}

void GlobalShortcut::sessionCreated(uint response, const QVariantMap &results) {
    // Ignores refusals and any further answer once a session is stored, so the shortcut is bound
    // at most once.
    if (response != 0 || !m_session.isEmpty())
        return;
    m_session = results.value(u"session_handle"_s).toString();
    if (m_session.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Activated is heard for any session of this portal; portalActivated() filters it.
    bus.connect(kPortal, kPortalPath, kInterface, u"Activated"_s, this,
                SLOT(portalActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const QString handle = token();
    listen(handle, SLOT(shortcutsBound(uint, QVariantMap)));
    // No preferred key: the desktop asks the user, or lets them choose in its settings.
    const QList<PortalShortcut> shortcuts{
        {QString::fromLatin1(kShortcutId), {{u"description"_s, u"Ouvrir la palette de commandes de Tobrix"_s}}}};
    QDBusMessage bind = QDBusMessage::createMethodCall(kPortal, kPortalPath, kInterface, u"BindShortcuts"_s);
    // Arguments in BindShortcuts' order: session path, shortcut list, an empty parent window, then
    // options holding the request token.
    bind << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{u"handle_token"_s, handle}};
    bus.asyncCall(bind);
}

void GlobalShortcut::shortcutsBound(uint response, const QVariantMap &) {
    // 1: the user declined; the shortcut can still be set later in the desktop's settings.
    if (response != 0)
        qCInfo(lcDesktop) << "the global shortcut was not bound, answer" << response;
}

void GlobalShortcut::portalActivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                     const QVariantMap &) {
    // Both the session path and the shortcut id must match before activated() is emitted.
    if (session.path() == m_session && id == QLatin1String(kShortcutId))
        Q_EMIT activated();
}
