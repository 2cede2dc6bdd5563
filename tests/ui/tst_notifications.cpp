#include "app/appmodel.h"
#include "support/testsupport.h"
#include "ui/runnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;

} // namespace

// A notification service on its own connection to the test's session bus, as a desktop's is:
// it keeps what it is sent and sends the signals a user's click makes.
class LoopbackNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Sent {
        QString app, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Sent> sent;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"loopback-notifications"_s);

    bool start() {
        return bus.isConnected() && bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(kInterface);
    }
    void stop() {
        bus.unregisterService(kInterface);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(u"loopback-notifications"_s);
    }
    void click(uint id, const QString &action) {
        bus.send(QDBusMessage::createSignal(kPath, kInterface, u"ActionInvoked"_s) << id << action);
    }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints, int) {
        sent << Sent{app, summary, body, actions, hints};
        return uint(sent.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {u"actions"_s, u"body"_s}; }
    Q_SCRIPTABLE void CloseNotification(uint) {}
};

// What the desktop would open: file URLs come here instead of to an application.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class TestNotifications : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    LoopbackNotifications m_service;
    OpenedUrls m_opened;
    int m_case = 0;

    std::unique_ptr<AppModel> makeModel() {
        ++m_case;
        RemoteSetup remote;
        remote.apiBase = u"http://127.0.0.1:9"_s;
        remote.cacheDir = m_home.filePath(u"case%1/cache"_s.arg(m_case));
        return std::make_unique<AppModel>(Defaults(m_home.filePath(u"case%1/Tobrix.conf"_s.arg(m_case))), remote);
    }

    // Runs `tool` on `inputs`, closing its sheet while it runs when `closeSheet`.
    void run(AppModel &model, const QString &tool, const QList<QUrl> &inputs, bool closeSheet) {
        model.replacePendingFiles(inputs);
        model.openTool(tool);
        QSignalSpy finished(&model, &AppModel::runFinished);
        model.run();
        if (closeSheet)
            model.dismissTool();
        QVERIFY(finished.wait(30000));
        QVERIFY2(model.lastResult(), qPrintable(model.errorMessage().value_or(QString())));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        QVERIFY(m_service.start());
        QDesktopServices::setUrlHandler(u"file"_s, &m_opened, "open");
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        m_service.stop();
    }

    void init() {
        m_service.sent.clear();
        m_opened.urls.clear();
    }

    // A run that ends with its sheet closed is told with its summary; the notification's action
    // opens its output.
    void closedSheetGetsANotificationThatOpensTheOutput() {
        const QString folder = TestSupport::writeFile(m_home.filePath(u"Photos/a.txt"_s), "a");
        auto model = makeModel();
        RunNotifier notifier(model.get(), 0);
        run(*model, u"archive-creator"_s, {QUrl::fromLocalFile(QFileInfo(folder).absolutePath())}, true);
        QTRY_COMPARE(m_service.sent.size(), 1);
        const auto &sent = m_service.sent.first();
        QCOMPARE(sent.app, u"Tobrix"_s);
        QCOMPARE(sent.summary, u"Archive Creator"_s);
        QCOMPARE(sent.body, model->lastResult()->summary);
        QVERIFY(sent.actions.contains(u"default"_s));
        QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), u"io.orvane.tobrix"_s);

        const QUrl output = model->lastResult()->outputs.first();
        QVERIFY(QFileInfo::exists(output.toLocalFile()));
        m_service.click(7, u"default"_s); // not ours: nothing opens
        m_service.click(1, u"open"_s);
        QTRY_COMPARE(m_opened.urls, QList<QUrl>{output});
    }

    // A text result has no file: the action brings the window back instead.
    void textResultBringsTheWindowBack() {
        auto model = makeModel();
        RunNotifier notifier(model.get(), 0);
        QSignalSpy activate(&notifier, &RunNotifier::activateRequested);
        run(*model, u"uuid-generator"_s, {}, true);
        QTRY_COMPARE(m_service.sent.size(), 1);
        m_service.click(1, u"default"_s);
        QTRY_COMPARE(activate.size(), 1);
        QVERIFY(m_opened.urls.isEmpty());
    }

    // A queue of several runs is told once, when the last one ends, with how many went well;
    // its "Afficher" asks for the runs panel.
    void queueIsToldOnce() {
        auto model = makeModel();
        RunNotifier notifier(model.get(), 0);
        QSignalSpy showRuns(&notifier, &RunNotifier::showRunsRequested);
        QSignalSpy drained(model->queue(), &RunList::queueFinished);
        ToolOptions good;
        good.set(u"text"_s, u"[1]"_s);
        ToolOptions bad;
        bad.set(u"text"_s, u"{"_s);
        model->enqueue(u"json-formatter"_s, {}, good);
        model->enqueue(u"json-formatter"_s, {}, good);
        model->enqueue(u"json-formatter"_s, {}, bad);
        QVERIFY(drained.wait(30000));
        QTRY_COMPARE(m_service.sent.size(), 1);
        QTest::qWait(300);
        QCOMPARE(m_service.sent.size(), 1);
        const auto &sent = m_service.sent.first();
        QCOMPARE(sent.summary, u"Traitements terminés"_s);
        QCOMPARE(sent.body, u"2 réussis, 1 en échec."_s);
        QVERIFY(sent.actions.contains(u"show"_s));
        m_service.click(1, u"show"_s);
        QTRY_COMPARE(showRuns.size(), 1);
        QVERIFY(m_opened.urls.isEmpty());
    }

    // "Ne rien faire" sends nothing.
    void queueDoneDoesNothingWhenAsked() {
        auto model = makeModel();
        RunNotifier notifier(model.get(), 0);
        model->queue()->setWhenDone(u"none"_s);
        run(*model, u"uuid-generator"_s, {}, true);
        QTest::qWait(300);
        QVERIFY(m_service.sent.isEmpty());
    }

    // A short run is watched as it ends: nothing is sent.
    void shortRunIsNotTold() {
        auto model = makeModel();
        RunNotifier notifier(model.get(), 3600);
        run(*model, u"uuid-generator"_s, {}, true);
        QTest::qWait(300);
        QVERIFY(m_service.sent.isEmpty());
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
