// How long the UI thread can be kept busy while a long run goes on: the main window is open on
// the tool's detail sheet, the run is started from the model, and a 5 ms timer on the UI thread
// records the longest gap between two of its ticks until the run has finished.
//
// TOBRIX_STALL_FILES sets the size of the generated input (default 3000 files);
// TOBRIX_STALL_LIMIT_MS, when set, fails a run whose UI thread worked that long without a tick.
// bench/ui-stall.sh runs this over 100 000 files.
#include "app/appmodel.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "tools/toolrunner.h"
#include "ui/window.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include <time.h>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::Literals::StringLiterals;

namespace {

int fileCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TOBRIX_STALL_FILES", &ok);
    return ok && n > 0 ? n : 3000;
}

qint64 threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Ticks every 5 ms on the thread it lives on and keeps the longest time between two ticks.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        m_longestNs = 0;
        m_ticks = 0;
        m_clock.start();
        m_last = 0;
        m_longestBusyNs = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    // Counts the time since the last tick too, in case the end itself came late.
    void stop() {
        tick();
        m_timer.stop();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    // The most processor time the thread used between two ticks: its own work, without the time
    // it waited (for the render thread, say) or was not scheduled on a busy machine.
    double longestBusyMs() const { return double(m_longestBusyNs) / 1e6; }
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    double elapsedMs() const { return double(m_last) / 1e6; }
    int ticks() const { return m_ticks; }
    // When the longest gap ended, from the start.
    double longestEndMs() const { return double(m_longestEnd) / 1e6; }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longestBusyNs = std::max(m_longestBusyNs, cpu - m_lastCpu);
        m_lastCpu = cpu;
        if (now - m_last > m_longestNs) {
            m_longestNs = now - m_last;
            m_longestEnd = now;
        }
        if (qEnvironmentVariableIsSet("TOBRIX_STALL_TRACE") && now - m_last > 15'000'000)
            qInfo("gap %.1f ms ending at %.1f ms", double(now - m_last) / 1e6, double(now) / 1e6);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestEnd = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestBusyNs = 0;
    int m_ticks = 0;
};

// `count` small files spread over 30 folders of 50 sub-folders each.
void makeTree(const QString &root, int count) {
    for (int i = 0; i < count; ++i) {
        const QString dir = root + u"/top%1/sub%2"_s.arg(i % 30, 2, 10, QChar(u'0')).arg(i % 50, 2, 10, QChar(u'0'));
        if (i < 1500)
            QDir().mkpath(dir);
        QFile f(dir + u"/file%1.txt"_s.arg(i, 6, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write(QByteArray(i % 64, 'x'));
    }
}

int countFiles(const QString &root) {
    int n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

class TestUiStall : public WindowTest::WindowTestCase {
    Q_OBJECT

    QTemporaryDir m_work;
    double m_lastExtractorProgress = 0;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        prepareApplication(false); // a measurement: QML warnings are not recorded here

        // The inputs: a tree of small files, and the same tree as one ZIP archive.
        QElapsedTimer clock;
        clock.start();
        makeTree(m_work.filePath(u"tree"_s), fileCount());
        const auto zipper = *ToolRegistry::tool(u"archive-creator"_s);
        const ToolResult zipped =
            ToolRunner::run(zipper, {FileInspector::inspect(m_work.filePath(u"tree"_s))}, ToolOptions(), {});
        // Moved into a folder of its own, where the extraction makes its folder.
        QVERIFY(QDir().mkpath(m_work.filePath(u"archive"_s)));
        QVERIFY(QFile::rename(zipped.outputs.first().toLocalFile(), m_work.filePath(u"archive/tree.zip"_s)));
        // The extractor once on its own, for the last progress value it reports on this archive.
        const auto extractor = *ToolRegistry::tool(u"archive-extractor"_s);
        const ToolResult reference =
            ToolRunner::run(extractor, {FileInspector::inspect(m_work.filePath(u"archive/tree.zip"_s))}, ToolOptions(),
                            RunContext([this](double value) { m_lastExtractorProgress = value; }, {}));
        QVERIFY(m_lastExtractorProgress > 0);
        QVERIFY(QDir(reference.outputs.first().toLocalFile()).removeRecursively());
        qInfo("inputs: %d files and their ZIP, made in %.1f s", fileCount(), double(clock.elapsed()) / 1000);

        // Shown, never activated.
        openMainWindowIn(m_work.filePath(u"state"_s), false);
        QTest::qWait(1500); // the first screen is loaded and drawn
    }

    void cleanupTestCase() { closeMainWindow(); }

    // The same sheet with nothing running: what the display alone costs the UI thread.
    void idle() {
        m_window->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_model->openTool(u"archive-extractor"_s);
        m_model->replacePendingFiles({QUrl::fromLocalFile(m_work.filePath(u"archive/tree.zip"_s))});
        QTest::qWait(1500);
        StallMeter meter;
        meter.start();
        QTest::qWait(1000);
        meter.stop();
        // The timer runs: at least a quarter of the ticks of an idle second come on a busy machine.
        QVERIFY2(meter.ticks() > 50, qPrintable(QString::number(meter.ticks())));
        qInfo("idle for %.0f ms: %d ticks, longest UI-thread stall %.1f ms, longest busy stretch %.1f ms",
              meter.elapsedMs(), meter.ticks(), meter.longestMs(), meter.longestBusyMs());
        m_model->dismissTool();
    }

    // Each run with the window shown, then hidden: the difference is the drawing of the frames,
    // whose cost depends on the display (software rendering under Xvfb is slow).
    void longRun_data() {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("shown");
        for (const bool shown : {true, false}) {
            const char *window = shown ? "window shown" : "window hidden";
            // No progress, one long walk of the tree.
            QTest::addRow("folder size, %s", window) << u"folder-size-analyzer"_s << u"tree"_s << shown;
            // One progress value per extracted file.
            QTest::addRow("archive extraction, %s", window) << u"archive-extractor"_s << u"archive/tree.zip"_s << shown;
        }
    }
    void longRun() {
        QFETCH(QString, toolId);
        QFETCH(QString, input);
        QFETCH(bool, shown);
        m_window->setVisible(shown);
        if (shown)
            QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // As from the detail sheet: the tool opened, then the input dropped on it.
        m_model->openTool(toolId);
        m_model->replacePendingFiles({QUrl::fromLocalFile(m_work.filePath(input))});
        QCOMPARE(m_model->pendingFiles().size(), 1);
        QTest::qWait(1500); // the detail sheet is open, drawn and settled before the run starts

        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        QList<double> progress;
        connect(m_model.get(), &AppModel::progressChanged, this, [&] { progress << m_model->progress(); });
        StallMeter meter;
        meter.start();
        m_model->run();
        QVERIFY(finished.wait(600'000));
        const double finishedAt = meter.now();
        meter.stop();
        disconnect(m_model.get(), &AppModel::progressChanged, this, nullptr);

        QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));
        QVERIFY(m_model->lastResult());
        if (toolId == u"archive-extractor"_s) {
            QCOMPARE(countFiles(m_model->lastResult()->outputs.first().toLocalFile()), fileCount());
            // The values arrive in order, and the last one the extractor reports is the one left.
            QVERIFY(!progress.isEmpty());
            QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
            // (to the 1/10 000 steps the run's future carries)
            QVERIFY(std::abs(m_model->progress() - m_lastExtractorProgress) <= 1e-4);
            // One value per file comes from the extractor; at most 25 a second reach the model.
            QVERIFY2(progress.size() <= finishedAt / 40 + 2, qPrintable(QString::number(progress.size())));
        } else {
            QCOMPARE(m_model->lastResult()->summary, u"30 éléments analysés."_s);
        }
        QVERIFY(meter.ticks() > 1);

        qInfo("%s over %d files: run %.0f ms, %d ticks, %d progress updates, longest UI-thread stall %.1f ms "
              "(ending at %.0f ms), longest busy stretch %.1f ms",
              qPrintable(toolId), fileCount(), finishedAt, meter.ticks(), int(progress.size()), meter.longestMs(),
              meter.longestEndMs(), meter.longestBusyMs());
        // The limit is on the thread's own work: the wall-clock gaps also hold the waits for the
        // display and for a processor, which this program does not choose.
        bool limited = false;
        const int limitMs = qEnvironmentVariableIntValue("TOBRIX_STALL_LIMIT_MS", &limited);
        if (limited)
            QVERIFY2(meter.longestBusyMs() < limitMs,
                     qPrintable(u"busy for %1 ms without a tick"_s.arg(meter.longestBusyMs())));
        m_model->dismissTool();
    }

    // Three runs at once, watched in the runs panel: two extractions of the archive (one progress
    // value per file each) and the folder walk; each run's progress, elapsed time and state
    // reach the panel's rows.
    void threeRuns_data() {
        QTest::addColumn<bool>("shown");
        QTest::addRow("three runs, runs panel, window shown") << true;
        QTest::addRow("three runs, runs panel, window hidden") << false;
    }
    void threeRuns() {
        QFETCH(bool, shown);
        m_window->setVisible(shown);
        if (shown)
            QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_model->queue()->clearFinished();
        m_model->setSelectionKey(u"runs"_s);
        QTest::qWait(1500);

        const auto file = [this](const QString &path) { return FileInspector::inspect(m_work.filePath(path)); };
        QSignalSpy drained(m_model->queue(), &RunList::queueFinished);
        StallMeter meter;
        meter.start();
        Run *first = m_model->enqueue(u"archive-extractor"_s, {file(u"archive/tree.zip"_s)}, {});
        Run *second = m_model->enqueue(u"archive-extractor"_s, {file(u"archive/tree.zip"_s)}, {});
        Run *walk = m_model->enqueue(u"folder-size-analyzer"_s, {file(u"tree"_s)}, {});
        QCOMPARE(m_model->queue()->activeCount(), 3);
        QVERIFY(drained.wait(600'000));
        const double finishedAt = meter.now();
        meter.stop();
        for (const Run *run : {first, second, walk})
            QVERIFY2(run->state() == Run::State::done, qPrintable(run->error()));
        for (const Run *run : {first, second})
            QVERIFY(QDir(run->toolResult()->outputs.first().toLocalFile()).removeRecursively());

        qInfo("3 runs over %d files: queue %.0f ms, %d ticks, longest UI-thread stall %.1f ms (ending at %.0f ms), "
              "longest busy stretch %.1f ms",
              fileCount(), finishedAt, meter.ticks(), meter.longestMs(), meter.longestEndMs(), meter.longestBusyMs());
        bool limited = false;
        const int limitMs = qEnvironmentVariableIntValue("TOBRIX_STALL_LIMIT_MS", &limited);
        if (limited)
            QVERIFY2(meter.longestBusyMs() < limitMs,
                     qPrintable(u"busy for %1 ms without a tick"_s.arg(meter.longestBusyMs())));
        m_model->setSelectionKey(u"home"_s);
    }
};

QTEST_MAIN(TestUiStall)
#include "tst_uistall.moc"
