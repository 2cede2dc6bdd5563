#include "runnotifier.h"

#include "app/appmodel.h"
#include "core/logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// "default" is a click on the notification itself; "open" its button.
const QString kDefaultAction = QStringLiteral("default");
const QString kOpenAction = QStringLiteral("open");

} // namespace

RunNotifier::RunNotifier(AppModel *model, double minSeconds, QObject *parent)
    : QObject(parent), m_model(model), m_minSeconds(minSeconds) {
    connect(model, &AppModel::runFinished, this, &RunNotifier::runFinished);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

bool RunNotifier::userLooksElsewhere() const {
    return QGuiApplication::applicationState() != Qt::ApplicationActive || !m_model->session()->isOpen();
}

void RunNotifier::runFinished() {
    if (m_model->lastRunSeconds() < m_minSeconds || !userLooksElsewhere())
        return;
    const QString tool = m_model->session()->name();
    if (const auto &result = m_model->lastResult()) {
        QStringList outputs;
        for (const QUrl &u : result->outputs)
            if (u.isLocalFile())
                outputs << u.toLocalFile();
        notify(tool, result->summary, outputs);
    } else if (const auto &error = m_model->errorMessage(); error && *error != ToolError::cancelled().description()) {
        // A cancel was the user's own gesture: nothing to tell.
        notify(tool, *error, {});
    }
}

void RunNotifier::notify(const QString &title, const QString &body, const QStringList &outputs) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("io.orvane.tobrix")},
                            {QStringLiteral("category"), QStringLiteral("transfer.complete")}};
    call << QStringLiteral("Tobrix") << uint(0) << QStringLiteral("io.orvane.tobrix") << title << body
         << QStringList{kDefaultAction, QStringLiteral("Ouvrir"), kOpenAction, QStringLiteral("Ouvrir")} << hints
         << int(-1);
    // Not waited for: a notification service that is slow, or absent, must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, outputs](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            qCInfo(lcDesktop) << "no notification:" << reply.error().message();
        else
            m_sent.insert(reply.value(), outputs);
        w->deleteLater();
    });
}

void RunNotifier::actionInvoked(uint id, const QString &action) {
    const auto it = m_sent.constFind(id);
    if (it == m_sent.cend() || (action != kOpenAction && action != kDefaultAction))
        return;
    const QStringList outputs = *it;
    if (outputs.isEmpty())
        Q_EMIT activateRequested();
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(outputs.first()));
}

void RunNotifier::notificationClosed(uint id, uint) {
    m_sent.remove(id);
}
