// The end of a run started from a file manager's menu, told through the desktop's notifications
// (org.freedesktop.Notifications) when no window took it. Qt D-Bus only.
#include "clicommands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
// How long the process waits for the user's choice: a notification kept by the desktop after
// this can no longer open the result.
constexpr int kWaitMs = 10 * 60 * 1000;

// Opens `path` with the desktop's application for it.
void open(const QString &path) {
    QProcess::startDetached(u"xdg-open"_s, {path});
}

// Shows `path` selected in the file manager, else opens its folder.
void show(const QString &path) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    if (QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ErrorMessage)
        open(QFileInfo(path).absolutePath());
}

// Waits for the notification `id` to be answered or closed.
class Answer : public QObject {
    Q_OBJECT

public:
    Answer(uint id, QStringList outputs) : m_id(id), m_outputs(std::move(outputs)) {}
    QEventLoop loop;

public Q_SLOTS:
    void actionInvoked(uint id, const QString &action) {
        if (id != m_id || m_outputs.isEmpty())
            return;
        if (action == QLatin1String("show"))
            show(m_outputs.first());
        else if (action == QLatin1String("open") || action == QLatin1String("default"))
            open(m_outputs.first());
        loop.quit();
    }
    void notificationClosed(uint id, uint) {
        if (id == m_id)
            loop.quit();
    }

private:
    uint m_id;
    QStringList m_outputs;
};

} // namespace

void tellDesktop(const QString &title, const QString &body, const QStringList &outputs, bool failed) {
    out().flush();
    err().flush();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    const QVariantMap hints{{u"desktop-entry"_s, u"io.orvane.tobrix"_s},
                            {u"category"_s, failed ? u"transfer.error"_s : u"transfer.complete"_s}};
    QStringList actions;
    if (!outputs.isEmpty())
        actions = {u"default"_s, u"Ouvrir"_s, u"open"_s, u"Ouvrir"_s, u"show"_s, u"Afficher"_s};
    call << u"Tobrix"_s << uint(0) << u"io.orvane.tobrix"_s << title << body << actions << hints << int(-1);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || actions.isEmpty())
        return;
    Answer answer(reply.value(), outputs);
    bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, &answer, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, &answer, SLOT(notificationClosed(uint, uint)));
    QTimer::singleShot(kWaitMs, &answer.loop, &QEventLoop::quit);
    answer.loop.exec();
}

} // namespace Commands

#include "desktopnotice.moc"
