/*
 * Tells the desktop when the run queue finishes, and acts on the answer. queueFinished weighs the
 * queue's when-done setting, the batch's duration and whether the window already shows the result,
 * posts at most one notification, then may ask logind to suspend. notify posts without waiting and
 * records each returned notification id with its local output paths. The notification service's
 * ActionInvoked and NotificationClosed signals, subscribed in the constructor, look those ids up
 * to open the first output, bring the window forward or show the runs, and forget the id once the
 * notification is closed.
 */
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

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// "default" is a click on the notification itself; "open" its button.
const QString kDefaultAction = QStringLiteral("default");
const QString kOpenAction = QStringLiteral("open");
const QString kShowAction = QStringLiteral("show");

} // namespace

RunNotifier::RunNotifier(AppModel *model, double minSeconds, QObject *parent)
    : QObject(parent), m_model(model), m_minSeconds(minSeconds) {
    connect(model->queue(), &RunList::queueFinished, this, &RunNotifier::queueFinished);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // D-Bus signal connections take SLOT strings; these signals arrive for every application's
    // notifications, which is why actionInvoked only acts on ids this object recorded.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

void RunNotifier::queueFinished(const QList<Run *> &runs) {
    RunList *queue = m_model->queue();
    // Read before the reset below, so this call still suspends even though the setting falls back
    // to notify for the next queue.
    const QString action = queue->whenDone();
    if (action == QLatin1String("suspend")) {
        // Asked for one queue at a time: the next one only notifies.
        queue->setWhenDone(QStringLiteral("notify"));
    }
    QList<const Run *> ended;
    // first ends as the earliest start among the non-cancelled runs, so seconds measures the whole
    // batch, not its last run.
    QDateTime first;
    for (const Run *run : runs) {
        // A cancel was the user's own gesture: nothing to tell of it.
        if (run->state() == Run::State::cancelled)
            continue;
        ended << run;
        if (run->startedAt().isValid() && (!first.isValid() || run->startedAt() < first))
            first = run->startedAt();
    }
    // With no valid start time seconds is 0, which notifies only when m_minSeconds is 0 or less,
    // or under suspend.
    const double seconds = first.isValid() ? first.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 : 0;
    // True only for a single run that is the session's current run with its sheet open; even then
    // a notification is posted when the window is not active.
    const bool sheetShowsIt =
        ended.size() == 1 && m_model->session()->isOpen() && m_model->currentRun() == ended.first();
    const bool elsewhere = QGuiApplication::applicationState() != Qt::ApplicationActive || !sheetShowsIt;
    // "none" silences everything and "suspend" always notifies; otherwise, with m_minSeconds at
    // 10, a 4-second batch posts nothing while an unseen 12-second one does.
    if (action != QLatin1String("none") && !ended.isEmpty() &&
        (action == QLatin1String("suspend") || (seconds >= m_minSeconds && elsewhere))) {
        if (ended.size() == 1) {
            const Run *run = ended.first();
            QStringList outputs;
            // A run with a tool result passes its local outputs so a click can open the first; one
            // without shows its error text, and a click only brings the window forward.
            if (const auto &result = run->toolResult()) {
                for (const QUrl &u : result->outputs)
                    if (u.isLocalFile())
                        outputs << u.toLocalFile();
                notify(run->toolName(), result->summary, outputs, false);
            } else {
                notify(run->toolName(), run->error(), {}, false);
            }
        } else {
            // Cancelled runs are already left out, so each ended run not done counts as failed: 3
            // ended with 2 done reads "2 réussis, 1 en échec.".
            const auto done = std::count_if(ended.cbegin(), ended.cend(),
                                            [](const Run *r) { return r->state() == Run::State::done; });
            const qsizetype failed = ended.size() - done;
            QString body = done == 1 ? QStringLiteral("1 réussi") : QStringLiteral("%1 réussis").arg(done);
            if (failed > 0)
                body += failed == 1 ? QStringLiteral(", 1 en échec") : QStringLiteral(", %1 en échec").arg(failed);
            notify(QStringLiteral("Traitements terminés"), body + u'.', {}, true);
        }
    }
    // Suspend follows the notification call once it is sent, without waiting for its reply.
    if (action == QLatin1String("suspend"))
        suspend();
}

// Through logind, as the desktop's own menu does; `interactive` lets polkit ask the user when
// the session may not suspend on its own.
void RunNotifier::suspend() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Suspend"));
    // logind's interactive flag.
    call << true;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        if (w->isError())
            qCInfo(lcDesktop) << "no suspend:" << w->error().message();
        w->deleteLater();
    });
}

void RunNotifier::notify(const QString &title, const QString &body, const QStringList &outputs, bool showRuns) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("io.orvane.tobrix")},
                            {QStringLiteral("category"), QStringLiteral("transfer.complete")}};
    const QString label = showRuns ? QStringLiteral("Afficher") : QStringLiteral("Ouvrir");
    // Notify's arguments: app name, replaces-id 0 for a new notification, icon, summary, body,
    // actions as id/label pairs, hints, and timeout -1 for the server's default. The click action
    // and the button share one label.
    call << QStringLiteral("Tobrix") << uint(0) << QStringLiteral("io.orvane.tobrix") << title << body
         << QStringList{kDefaultAction, label, showRuns ? kShowAction : kOpenAction, label} << hints << int(-1);
    // Not waited for: a notification service that is slow, or absent, must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, outputs, showRuns](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCInfo(lcDesktop) << "no notification:" << reply.error().message();
        } else {
            // Recorded only when the server's reply arrives; an action invoked before then finds
            // no entry and is ignored.
            m_sent.insert(reply.value(), outputs);
            if (showRuns)
                m_showRuns.insert(reply.value());
        }
        w->deleteLater();
    });
}

void RunNotifier::actionInvoked(uint id, const QString &action) {
    const auto it = m_sent.constFind(id);
    // Ids not found belong to other applications or to notifications already closed.
    if (it == m_sent.cend() || (action != kOpenAction && action != kDefaultAction && action != kShowAction))
        return;
    // A batch notification leads to the runs list, whichever of its actions was invoked.
    if (m_showRuns.contains(id)) {
        Q_EMIT showRunsRequested();
        return;
    }
    const QStringList outputs = *it;
    if (outputs.isEmpty())
        Q_EMIT activateRequested();
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(outputs.first()));
}

void RunNotifier::notificationClosed(uint id, uint) {
    // Forgetting on close limits both records to notifications the server still holds.
    m_sent.remove(id);
    m_showRuns.remove(id);
}
