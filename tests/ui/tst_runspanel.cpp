#include "core/fileinspector.h"
#include "support/windowtest.h"
#include "ui/instanceservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

// The runs panel and the toolbar's ring, from the keyboard, and the queue as the command line
// reaches it through the window's name on the session bus.
class TestRunsPanel : public WindowTest::WindowTestCase {
    Q_OBJECT

    QString m_clip;

    // The window's bus name and its runs object, as the window program sets them up.
    struct Window {
        InstanceService instance;
        std::unique_ptr<RunsService> runs;
    };
    std::unique_ptr<Window> m_bus;

    bool publish() {
        m_bus = std::make_unique<Window>();
        m_bus->runs = std::make_unique<RunsService>(m_model.get());
        return m_bus->instance.registerOnSessionBus() && m_bus->runs->registerOnSessionBus();
    }

    // `tobrix` with `args`, while this process's event loop runs: the window here must answer
    // the command line's calls on the bus.
    static TestSupport::Process tobrix(const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(TOBRIX_BINARY), args);
        p.closeWriteChannel();
        TestSupport::Process result;
        if (!p.waitForStarted())
            return result;
        QElapsedTimer clock;
        clock.start();
        while (p.state() != QProcess::NotRunning && clock.elapsed() < 120000)
            QTest::qWait(20);
        result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        result.out = QString::fromUtf8(p.readAllStandardOutput());
        result.err = QString::fromUtf8(p.readAllStandardError());
        return result;
    }

    void tab() { QTest::keyClick(m_window, Qt::Key_Tab); }
    // Tabs until the item called `name` (inside `within`, when given) has the keyboard; false
    // after a whole lap.
    bool tabTo(const QString &name, const QQuickItem *within = nullptr) {
        for (int i = 0; i < 80; ++i) {
            if (focusName() == name && (!within || within->isAncestorOf(m_window->activeFocusItem())))
                return true;
            tab();
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        prepareApplication();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        m_clip = m_home.filePath(u"clip.mp4"_s);
        QProcess p;
        p.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=640x360:r=25"_s,
                              u"-frames:v"_s, u"150"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
                              u"-pix_fmt"_s, u"yuv420p"_s, m_clip});
        QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
    }
    void init() { openWindowForTest(); }
    void cleanup() {
        m_bus.reset();
        closeWindowAfterTest();
    }

    // `tobrix run … --queue` hands the run to the window and prints its id at once; the panel
    // shows it, `tobrix runs` lists it and `tobrix runs --wait ID` prints its result as
    // `tobrix run` would. Without a window, --queue says so.
    void commandLineQueuesIntoThePanel() {
        QVERIFY(publish());
        const auto queued = tobrix({u"run"_s, u"json-formatter"_s, u"--text"_s, u"{\"a\":1}"_s, u"--queue"_s});
        QCOMPARE(queued.exitCode, 0);
        const QString id = queued.out.trimmed();
        QVERIFY2(!id.isEmpty() && !id.contains(u'\n'), qPrintable(queued.out));
        QVERIFY(m_model->queue()->find(id));

        m_model->setSelectionKey(u"runs"_s);
        QTRY_VERIFY(find(u"runRow_"_s + id));

        const auto waited = tobrix({u"runs"_s, u"--wait"_s, id, u"--json"_s});
        QCOMPARE(waited.exitCode, 0);
        const QJsonObject result = QJsonDocument::fromJson(waited.out.toUtf8()).object();
        QVERIFY2(result.value("text").toString().contains(u"\"a\""_s), qPrintable(waited.out));
        const auto direct = tobrix({u"run"_s, u"json-formatter"_s, u"--text"_s, u"{\"a\":1}"_s, u"--json"_s});
        QCOMPARE(result.value("text"), QJsonDocument::fromJson(direct.out.toUtf8()).object().value("text"));

        const auto listed = tobrix({u"runs"_s, u"--json"_s});
        QCOMPARE(listed.exitCode, 0);
        const QJsonArray runs = QJsonDocument::fromJson(listed.out.toUtf8()).array();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().toObject().value("id").toString(), id);
        QCOMPARE(runs.first().toObject().value("state").toString(), u"done"_s);
        const auto text = tobrix({u"runs"_s});
        QVERIFY2(text.out.startsWith(id + u"  Terminé"_s), qPrintable(text.out));

        // The window checks what it is handed as the command line does.
        const auto missing = tobrix({u"run"_s, u"hash-generator"_s, u"/nonexistent/x.bin"_s, u"--queue"_s});
        QCOMPARE(missing.exitCode, 1);
        const auto unknown = tobrix({u"runs"_s, u"--wait"_s, u"nothing"_s});
        QCOMPARE(unknown.exitCode, 1);
        QCOMPARE(unknown.err.trimmed(), u"Traitement inconnu : nothing"_s);

        m_bus.reset();
        const auto alone = tobrix({u"run"_s, u"json-formatter"_s, u"--text"_s, u"[]"_s, u"--queue"_s});
        QCOMPARE(alone.exitCode, 1);
        QVERIFY2(alone.err.contains(u"Aucune fenêtre Tobrix ouverte"_s), qPrintable(alone.err));
    }

    // From the keyboard alone: the ring appears while a run goes and opens the panel; the
    // panel's buttons take the focus with a ring and act (pause, resume, cancel). Screenshots at
    // the smallest window size, light then dark, go beside the test program.
    void panelFromTheKeyboard() {
        inLightAndDark([this](const QString &scheme) {
            m_window->resize(940, 620);
            QVERIFY(!find(u"runsRing"_s) || !find(u"runsRing"_s)->isVisible());
            const QList<DroppedFile> clip{FileInspector::inspect(QUrl::fromLocalFile(m_clip))};
            ToolOptions bad;
            bad.set(u"text"_s, u"{"_s);
            Run *failed = m_model->enqueue(u"json-formatter"_s, {}, bad);
            Run *first = m_model->enqueue(u"video-denoise"_s, clip, {});
            Run *second = m_model->enqueue(u"video-denoise"_s, clip, {});
            QTRY_VERIFY(failed->isFinished());
            QCOMPARE(second->state(), Run::State::queued);

            QVERIFY(tabTo(u"runsRing"_s));
            QVERIFY(showsFocusRing(find(u"runsRing"_s)));
            QCOMPARE(m_model->queue()->activeCount(), 2);
            QTest::keyClick(m_window, Qt::Key_Return);
            QTRY_COMPARE(m_model->selectionKey(), u"runs"_s);
            QTRY_VERIFY(find(u"runRow_"_s + first->id()));
            QCOMPARE(find(u"whenDoneMenu"_s)->property("currentText").toString(), u"Me prévenir"_s);

            // Pause shows once the run can wait; Space on it pauses, again resumes.
            QTRY_VERIFY_WITH_TIMEOUT(first->canPause(), 60000);
            QQuickItem *row = find(u"runRow_"_s + first->id());
            QQuickItem *pause = childNamed(row, u"runPause"_s);
            QTRY_VERIFY(pause && pause->isVisible());
            QVERIFY(tabTo(u"runPause"_s, row));
            QVERIFY(showsFocusRing(m_window->activeFocusItem()));
            QTest::keyClick(m_window, Qt::Key_Space);
            QTRY_COMPARE(first->state(), Run::State::paused);
            QCOMPARE(pause->property("text").toString(), u"Reprendre"_s);
            QCOMPARE(childNamed(row, u"runState"_s)->property("text").toString(), u"En pause"_s);
            QCOMPARE(childNamed(find(u"runRow_"_s + second->id()), u"runState"_s)->property("text").toString(),
                     u"En attente"_s);
            QCOMPARE(childNamed(find(u"runRow_"_s + failed->id()), u"runError"_s)->property("text").toString(),
                     failed->error());
            saveScreenshot(u"runs-panel-"_s + scheme);
            const QString shots = u"/tmp/shots-runs"_s;
            QDir().mkpath(shots);
            QFile::remove(shots + u"/runs-panel-"_s + scheme + u".png"_s);
            QFile::copy(screenshotPath(u"runs-panel-"_s + scheme), shots + u"/runs-panel-"_s + scheme + u".png"_s);

            QTest::keyClick(m_window, Qt::Key_Space);
            QTRY_COMPARE(first->state(), Run::State::running);
            // Annuler, from the keyboard, stops this run only; the waiting one then starts.
            QVERIFY(tabTo(u"runCancel"_s, row));
            QTest::keyClick(m_window, Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(first->state(), Run::State::cancelled, 30000);
            QTRY_VERIFY(second->state() == Run::State::running);
            m_model->queue()->cancel(second->id());
            QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 30000);
            QTRY_VERIFY(!find(u"runsRing"_s)->isVisible());
        });
    }

    // A run that changed the user's files offers to take them back from its row: the dialog lists
    // what will be put back, and confirming puts it back.
    void undoFromThePanel() {
        QTemporaryDir folder(m_home.filePath(u"ranger-XXXXXX"_s));
        const QString a = TestSupport::writeFile(folder.filePath(u"notes.txt"_s), "notes");
        const QString b = TestSupport::writeFile(folder.filePath(u"photo.jpg"_s), "photo");
        ToolOptions apply;
        apply.set(u"applyDelete"_s, true);
        Run *run = m_model->enqueue(u"smart-folder-organizer"_s,
                                    {FileInspector::inspect(QUrl::fromLocalFile(folder.path()))}, apply);
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 30000);
        QCOMPARE(run->state(), Run::State::done);
        QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(b));
        QCOMPARE(run->changeCount(), 4); // two folders, two moves

        m_model->setSelectionKey(u"runs"_s);
        QTRY_VERIFY(find(u"runRow_"_s + run->id()));
        QQuickItem *undo = childNamed(find(u"runRow_"_s + run->id()), u"runUndo"_s);
        QVERIFY(undo && undo->isVisible());
        QCOMPARE(undo->property("text").toString(), u"4 changements · Annuler"_s);
        click(undo);
        QTRY_VERIFY(find(u"undoConfirm"_s) && find(u"undoConfirm"_s)->isVisible());
        const QString listed = text(u"undoText"_s);
        QVERIFY2(listed.startsWith(u"4 changement(s) à annuler."_s), qPrintable(listed));
        QVERIFY2(listed.contains(u"Texte/notes.txt » → « "_s + a + u" »"_s), qPrintable(listed));
        saveScreenshot(u"undo-dialog"_s);
        click(find(u"undoConfirm"_s));
        QTRY_VERIFY(QFileInfo::exists(a) && QFileInfo::exists(b));
        QVERIFY(!QFileInfo::exists(folder.filePath(u"Texte"_s)));
        QVERIFY2(text(u"undoText"_s).startsWith(u"4 changement(s) annulé(s)."_s), qPrintable(text(u"undoText"_s)));
        QTRY_VERIFY(!undo->isVisible()); // nothing left to take back
        QCOMPARE(m_model->history()->items().first().toolID, u"undo"_s);
        click(find(u"undoClose"_s));
    }

    // The sheet's result offers the undo of a run that changed the user's files.
    void undoOfferUnderTheResult() {
        QTemporaryDir folder(m_home.filePath(u"ranger-XXXXXX"_s));
        TestSupport::writeFile(folder.filePath(u"notes.txt"_s), "notes");
        m_model->importChosen({QUrl::fromLocalFile(folder.path())});
        m_model->openTool(u"smart-folder-organizer"_s);
        QVERIFY(m_model->setOption(u"applyDelete"_s, true));
        m_model->run();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->currentRun() && m_model->currentRun()->isFinished(), 30000);
        QTRY_VERIFY(find(u"undoOffer"_s) && find(u"undoOffer"_s)->isVisible());
        QCOMPARE(text(u"undoOffer"_s), u"2 changements · Annuler"_s);
        saveScreenshot(u"undo-offer"_s);
        click(find(u"undoOffer"_s));
        QTRY_VERIFY(find(u"undoConfirm"_s) && find(u"undoConfirm"_s)->isVisible());
        click(find(u"undoConfirm"_s));
        QTRY_VERIFY(QFileInfo::exists(folder.filePath(u"notes.txt"_s)));
        QTRY_VERIFY(!find(u"undoOffer"_s)->isVisible());
    }
};

QTEST_MAIN(TestRunsPanel)
#include "tst_runspanel.moc"
