/*
 * Opens the desktop's file chooser through the XDG desktop portal over the session bus, without
 * blocking. open() first subscribes to the Response signal on the request path it predicts. Only
 * then does it send OpenFile asynchronously. When the call's reply names a different handle, it
 * moves the subscription to that path. response() unsubscribes, keeps only local-file URIs and
 * emits chosen() or canceled(); failed() is emitted only when the OpenFile call itself errors.
 * m_requestPath is the shared state: non-empty means a Response subscription is live, and
 * stopListening() is the one place that drops it.
 */
#include "filechooser.h"

#include "core/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QUuid>
#include <QWindow>

namespace {

// The bus name, object path and request interface shared by the OpenFile call and every Response
// subscription; the subscription catches the answer only when all three match what the portal
// uses.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// The portal names a window of the X11 session by its id; other sessions get no parent.
QString parentWindow(QWindow *window) {
    // Only the "xcb" platform gives an X11 window id; on any other platform, or with no window,
    // the empty string asks the portal for no parent.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // The id is written in hexadecimal after "x11:", e.g. winId 255 gives "x11:ff".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// The request object the portal will answer on, known before the call so that no answer is missed.
QString requestPath(const QString &token) {
    // The unique bus name such as ":1.42" loses its leading colon and has its dots turned to
    // underscores, so the path ends in "/request/1_42/<token>".
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

} // namespace

// Written as a structure (us), kind then pattern; operator>> must read the fields in the same
// order.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilterRule &rule) {
    arg.beginStructure();
    arg << rule.kind << rule.pattern;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilterRule &rule) {
    arg.beginStructure();
    arg >> rule.kind >> rule.pattern;
    arg.endStructure();
    return arg;
}

// Written as (sa(us)), the name then the rule list, which relies on QList<PortalFilterRule> being
// registered in the constructor.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilter &filter) {
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilter &filter) {
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

// Registration lets QtDBus marshal these types inside the a{sv} options map; without it open()
// could not send "filters" or "current_filter".
FileChooser::FileChooser(QObject *parent) : QObject(parent) {
    qDBusRegisterMetaType<PortalFilterRule>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilterRule>>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
}

// Each {name, extensions} map gives one filter, e.g. {name: "Images", extensions: ["png", "123"]}
// gives rules "*.png", "*.PNG" and "*.123". A value that is not a map gives a filter with an empty
// name and the "*" rule.
QList<PortalFilter> FileChooser::portalFilters(const QVariantList &filters) {
    QList<PortalFilter> out;
    for (const QVariant &value : filters) {
        const QVariantMap map = value.toMap();
        PortalFilter filter{map.value(QStringLiteral("name")).toString(), {}};
        const QStringList extensions = map.value(QStringLiteral("extensions")).toStringList();
        // No extensions means the filter accepts every file.
        if (extensions.isEmpty())
            filter.rules << PortalFilterRule{0, QStringLiteral("*")};
        for (const QString &ext : extensions) {
            filter.rules << PortalFilterRule{0, QStringLiteral("*.") + ext.toLower()};
            // The upper-case rule is added only when case changes the text, so "123" yields a
            // single rule rather than a duplicate.
            if (ext.toUpper() != ext.toLower())
                filter.rules << PortalFilterRule{0, QStringLiteral("*.") + ext.toUpper()};
        }
        out << filter;
    }
    return out;
}

// A portal counts as available when it is already running or when the bus can start it on demand;
// a failed ListActivatableNames call counts as unavailable.
bool FileChooser::portalAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (bus.interface()->isServiceRegistered(kPortal))
        return true;
    const QDBusReply<QStringList> activatable = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(kPortal);
}

bool FileChooser::open(bool folders, const QString &title, const QString &folder, const QVariantList &filters,
                       QWindow *window) {
    if (!portalAvailable())
        return false;
    // Drops any earlier request's subscription, so a second open() replaces the first and the
    // first's answer is no longer heard.
    stopListening();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Id128 gives 32 hex digits with no braces or dashes, so the token stays valid as an element
    // of a D-Bus object path.
    const QString token = QStringLiteral("tobrix") + QUuid::createUuid().toString(QUuid::Id128);
    m_requestPath = requestPath(token);
    // Subscribing before the call means a Response sent right after OpenFile cannot arrive
    // unobserved.
    bus.connect(kPortal, m_requestPath, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    // Files may be picked several at a time; a folder request asks for a single directory.
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), !folders},
                        {QStringLiteral("directory"), folders}};
    if (!folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QByteArray(QFile::encodeName(folder) + '\0')); // a C string
    // Type filters apply only when choosing files; the first filter is preselected.
    if (const QList<PortalFilter> types = portalFilters(filters); !folders && !types.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(types));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(types.first()));
    }
    // Arguments in the order OpenFile takes them: parent window, title, options.
    call << parentWindow(window) << title << options;
    // The 30-second timeout covers only the reply carrying the request handle; the user's choice
    // comes later as the Response signal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> handle = *w;
        if (handle.isError()) {
            qCWarning(lcDesktop) << "the file chooser portal refused:" << handle.error().message();
            stopListening();
            Q_EMIT failed();
            return;
        }
        // An older portal answers on a path of its own making.
        if (!m_requestPath.isEmpty() && handle.value().path() != m_requestPath) {
            stopListening();
            m_requestPath = handle.value().path();
            QDBusConnection::sessionBus().connect(kPortal, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                                  SLOT(response(uint, QVariantMap)));
        }
    });
    return true;
}

void FileChooser::response(uint code, const QVariantMap &results) {
    // A request answers once, so its subscription is dropped before the result is read.
    stopListening();
    QList<QUrl> urls;
    for (const QString &uri : results.value(QStringLiteral("uris")).toStringList()) {
        const QUrl url(uri);
        // URIs that are not local files are dropped.
        if (url.isLocalFile())
            urls << url;
    }
    // 0: chosen; 1: the user cancelled; 2: the chooser failed. Only local files can be used.
    if (code == 0 && !urls.isEmpty())
        Q_EMIT chosen(urls);
    else
        Q_EMIT canceled();
}

void FileChooser::stopListening() {
    // Calling it while not listening does nothing.
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(kPortal, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                             SLOT(response(uint, QVariantMap)));
    m_requestPath.clear();
}
