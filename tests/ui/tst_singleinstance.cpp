#include "support/windowtest.h"
#include "ui/instanceservice.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::Literals::StringLiterals;

// One window per session: a later `tobrix FILE…` hands its files to the window that runs, on the
// test's private session bus, and ends; commands never go there.
class TestSingleInstance : public WindowTest::WindowTestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        prepareApplication();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
    }

    void laterStartHandsItsFilesToTheWindow() {
        openWindowForTest();
        InstanceService service;
        QVERIFY(service.registerOnSessionBus());
        Window::takeHandOvers(service, *m_model, m_window);
        // The name is the first window's: another cannot take it.
        QVERIFY(!InstanceService().registerOnSessionBus());

        // A sheet is open when the files arrive: the drop replaces it with the suggestions.
        m_model->openTool(u"json-formatter"_s);
        QTemporaryDir dir;
        const QString photo = TestSupport::writeFile(dir.filePath(u"photo été.png"_s), "png");
        const QString folder = dir.filePath(u"Dossier"_s);
        QVERIFY(QDir().mkpath(folder));

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(TOBRIX_BINARY), {photo, folder});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_COMPARE(m_model->pendingFiles().size(), 2);
        QCOMPARE(m_model->pendingFiles().at(0).path(), photo);
        QCOMPARE(m_model->pendingFiles().at(1).kind, FileKind::folder);
        QVERIFY(m_model->showSuggestions());
        QVERIFY(!m_model->presentedTool());
        for (const QSize size : {QSize(940, 620), QSize(1600, 1000)}) {
            m_window->resize(size);
            saveScreenshot(u"handover-suggestions-%1x%2"_s.arg(size.width()).arg(size.height()));
        }

        // A bare `tobrix` only brings the window forward; the pending files stay.
        QProcess bare;
        bare.start(QStringLiteral(TOBRIX_BINARY), {});
        QTRY_COMPARE_WITH_TIMEOUT(bare.state(), QProcess::NotRunning, 20000);
        QCOMPARE(bare.exitCode(), 0);
        QCOMPARE(m_model->pendingFiles().size(), 2);

        // Commands run in their own process while the window is there.
        const auto listed = TestSupport::runTobrix({u"list"_s, u"--category"_s, u"developer"_s});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY(listed.out.startsWith(u"json-formatter"_s));
        closeWindowAfterTest();
    }

    // `tobrix --palette` (the global shortcut's command) brings the running window back, out of
    // its minimised state, with the command palette open over the sheet the user had open.
    void paletteCommandRaisesTheWindow() {
        openWindowForTest();
        InstanceService service;
        QVERIFY(service.registerOnSessionBus());
        Window::takeHandOvers(service, *m_model, m_window);
        m_model->openTool(u"json-formatter"_s);
        m_window->setWindowStates(Qt::WindowMinimized);
        QVERIFY(!m_model->showCommandPalette());

        QProcess palette;
        palette.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        palette.start(QStringLiteral(TOBRIX_BINARY), {u"--palette"_s});
        QVERIFY(palette.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(palette.state(), QProcess::NotRunning, 20000);
        QCOMPARE(palette.exitCode(), 0);
        QTRY_VERIFY(m_model->showCommandPalette());
        QVERIFY(!(m_window->windowStates() & Qt::WindowMinimized));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_model->presentedTool());
        const QObject *sheet = m_window->findChild<QObject *>(u"paletteSheet"_s);
        QVERIFY(sheet);
        QVERIFY(sheet->property("shown").toBool());
        // The palette's field takes the keys at once.
        QTRY_VERIFY(find(u"paletteField"_s) && find(u"paletteField"_s)->hasActiveFocus());
        saveScreenshot(u"palette-from-command"_s);
        closeWindowAfterTest();
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
