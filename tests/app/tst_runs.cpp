#include "app/appmodel.h"
#include "core/fileinspector.h"
#include "core/parallel.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A clip made by the real ffmpeg from a test pattern.
QString makeClip(const QString &path, const QString &size, int frames, int rate) {
    QProcess p;
    p.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                          u"testsrc2=s=%1:r=%2"_s.arg(size).arg(rate), u"-frames:v"_s, QString::number(frames),
                          u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("cannot make %s: %s", qPrintable(path), p.readAllStandardError().constData());
    return path;
}

// The decoded pictures of a video, as one digest: two encodes of the same frames compare equal
// whatever their containers say of when they were written.
QByteArray framesDigest(const QString &path) {
    QProcess p;
    p.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, path, u"-map"_s, u"0:v"_s, u"-f"_s, u"md5"_s, u"-"_s});
    p.waitForFinished(120000);
    return p.readAllStandardOutput().trimmed();
}

// The children of this process that run `program`.
QList<pid_t> childrenRunning(const QString &program) {
    QList<pid_t> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields.at(1).toInt() == ::getpid() && QString::fromLatin1(name) == program)
            found << pid;
    }
    return found;
}

// The processor time a process has used so far (user and system, in clock ticks), and its
// state letter ("T" when stopped).
struct CpuTime {
    qint64 ticks = -1;
    char state = '?';
};
CpuTime cpuTime(pid_t pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3 of the file, utime 14 and stime 15.
    return {fields.value(11).toLongLong() + fields.value(12).toLongLong(),
            fields.value(0).isEmpty() ? char(0x3f) : fields.value(0).at(0)};
}

} // namespace

class TestRuns : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_case = 0;
    QString m_smallClip;
    QString m_clip;
    // Long enough (20 s) that a run on it is still going when the test looks, on a busy machine.
    QString m_longClip;

    std::unique_ptr<AppModel> makeModel() {
        ++m_case;
        RemoteSetup setup;
        setup.apiBase = u"http://127.0.0.1:9"_s;
        setup.cacheDir = m_home.filePath(u"case%1/cache"_s.arg(m_case));
        setup.timeoutMs = 400;
        return std::make_unique<AppModel>(Defaults(m_home.filePath(u"case%1/Tobrix.conf"_s.arg(m_case))), setup);
    }

    static QList<QUrl> urls(const QString &path) { return {QUrl::fromLocalFile(path)}; }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        QDir().mkpath(m_home.filePath(u"clips"_s));
        m_smallClip = makeClip(m_home.filePath(u"clips/small.mp4"_s), u"320x180"_s, 12, 10);
        m_clip = makeClip(m_home.filePath(u"clips/clip.mp4"_s), u"640x360"_s, 100, 25);
        m_longClip = makeClip(m_home.filePath(u"clips/long.mp4"_s), u"640x360"_s, 500, 25);
    }

    // The fault a new user met: a long run started, its sheet closed, another tool opened. That
    // sheet is idle, its GO works, its Annuler (or a second GO's) acts on its own run only, and
    // the long run goes on to its end with its output.
    void anotherToolsSheetLeavesTheLongRunAlone() {
        auto model = makeModel();
        model->replacePendingFiles(urls(m_smallClip));
        model->openTool(u"video-upscale"_s);
        QVERIFY(model->setOption(u"preset"_s, u"1080"_s));
        model->session()->run();
        Run *upscale = model->currentRun();
        QVERIFY(upscale);
        QVERIFY(model->session()->running());
        model->session()->dismiss();

        model->openTool(u"json-formatter"_s);
        ToolSession *json = model->session();
        QVERIFY(!json->running());
        QCOMPARE(json->progress(), 0.0);
        QVERIFY(json->error().isEmpty() && !json->result());
        QVERIFY(!json->currentRun());
        // Annuler (and Escape, which calls the same) with nothing of its own going does nothing.
        json->cancel();
        QVERIFY(upscale->isActive());

        json->setText(uR"({"a":[1,2]})"_s);
        QVERIFY(json->canRun());
        QSignalSpy finished(model.get(), &AppModel::runFinished);
        json->run();
        QVERIFY(json->currentRun() && json->currentRun() != upscale);
        QVERIFY(finished.wait(30000));
        QVERIFY2(json->result(), qPrintable(json->error()));
        QVERIFY(json->result()->text().contains(u"\"a\""_s));
        QVERIFY(upscale->isActive());

        // A run of this sheet cancelled: that one ends "Traitement annulé.", the upscale goes on.
        json->setText(u"[1]"_s);
        json->run();
        Run *mine = json->currentRun();
        json->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(mine->isFinished(), 30000);
        QVERIFY(mine->state() == Run::State::cancelled || mine->state() == Run::State::done);
        QVERIFY(upscale->isActive());
        QCOMPARE(model->queue()->activeCount(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(upscale->isFinished(), 240000);
        QCOMPARE(upscale->state(), Run::State::done);
        QVERIFY(QFileInfo(upscale->toolResult()->outputs.value(0).toLocalFile()).size() > 0);
        // The JSON sheet never showed the upscale's outcome; the history has both successes.
        QVERIFY(!json->result() || !json->result()->summary().contains(u"1080p"_s));
        QVERIFY(model->history()->items().size() >= 2);
    }

    // Heavy runs take turns: with one at a time, the second waits "En attente" until the first
    // has ended; with two at a time, both go at once. A light run never waits for them.
    void heavyRunsTakeTurns_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two at a time") << 2;
    }
    void heavyRunsTakeTurns() {
        QFETCH(int, limit);
        auto model = makeModel();
        model->settings()->setHeavyRunsAtOnce(limit);
        QCOMPARE(model->queue()->heavyLimit(), limit);
        RunList *queue = model->queue();
        const QList<DroppedFile> clip{FileInspector::inspect(QUrl::fromLocalFile(m_clip))};
        Run *first = model->enqueue(u"video-denoise"_s, clip, {});
        Run *second = model->enqueue(u"video-denoise"_s, clip, {});
        QVERIFY(first && second && first->heavy());
        QCOMPARE(first->state(), Run::State::running);
        QCOMPARE(second->state(), limit == 1 ? Run::State::queued : Run::State::running);
        if (limit == 1)
            QCOMPARE(second->stateText(), u"En attente"_s);
        ToolOptions text;
        text.set(u"text"_s, u"[1]"_s);
        Run *light = model->enqueue(u"json-formatter"_s, {}, text);
        QVERIFY(!light->heavy());
        QCOMPARE(light->state(), Run::State::running);

        QSignalSpy drained(queue, &RunList::queueFinished);
        QVERIFY(drained.wait(240000));
        QCOMPARE(drained.size(), 1); // once for the whole queue
        QCOMPARE(drained.first().first().value<QList<Run *>>().size(), 3);
        for (const Run *run : {first, second, light})
            QVERIFY2(run->state() == Run::State::done, qPrintable(run->error()));
        if (limit == 1)
            QVERIFY(second->startedAt() >= first->endedAt());
        else
            QVERIFY(second->startedAt() < first->endedAt());
        // Two outputs, under two names beside the input.
        QVERIFY(first->toolResult()->outputs != second->toolResult()->outputs);
    }

    // A paused ffmpeg uses no processor time at all (it is stopped, read from /proc), and once
    // resumed it ends with the same pictures as a run that never paused.
    void pauseStopsTheChildAndResumeFinishesTheSame() {
        auto model = makeModel();
        RunList *queue = model->queue();
        const QList<DroppedFile> clip{FileInspector::inspect(QUrl::fromLocalFile(m_longClip))};

        Run *plain = model->enqueue(u"video-denoise"_s, clip, {});
        QTRY_VERIFY_WITH_TIMEOUT(plain->isFinished(), 240000);
        QVERIFY2(plain->state() == Run::State::done, qPrintable(plain->error()));

        Run *run = model->enqueue(u"video-denoise"_s, clip, {});
        QList<pid_t> ffmpeg;
        QTRY_VERIFY_WITH_TIMEOUT(!(ffmpeg = childrenRunning(u"ffmpeg"_s)).isEmpty() && run->progress() > 0, 60000);
        QVERIFY(queue->pause(run->id()));
        QCOMPARE(run->state(), Run::State::paused);
        QVERIFY(run->canPause());
        const pid_t pid = ffmpeg.first();
        QTRY_COMPARE(cpuTime(pid).state, 'T');
        const CpuTime before = cpuTime(pid);
        QTest::qWait(1500);
        const CpuTime after = cpuTime(pid);
        QCOMPARE(after.state, 'T');
        QCOMPARE(after.ticks, before.ticks);
        const double progress = run->progress();
        QCOMPARE(run->progress(), progress);

        QVERIFY(queue->resume(run->id()));
        QCOMPARE(run->state(), Run::State::running);
        QTRY_VERIFY(cpuTime(pid).state != 'T');
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 240000);
        QVERIFY2(run->state() == Run::State::done, qPrintable(run->error()));
        const QString a = plain->toolResult()->outputs.value(0).toLocalFile();
        const QString b = run->toolResult()->outputs.value(0).toLocalFile();
        QVERIFY(a != b);
        QCOMPARE(framesDigest(b), framesDigest(a));
        QVERIFY(!framesDigest(a).isEmpty());
        // The pause does not count as time spent.
        QVERIFY(run->elapsedSeconds() < run->startedAt().msecsTo(run->endedAt()) / 1000.0 - 1.0);
    }

    // A cancelled paused run ends at once (its stopped child is killed) and leaves nothing.
    void pausedRunCancels() {
        auto model = makeModel();
        RunList *queue = model->queue();
        const QString folder = m_home.filePath(u"clips"_s);
        const QStringList before = QDir(folder).entryList(QDir::Files);
        Run *run = model->enqueue(u"video-denoise"_s, {FileInspector::inspect(QUrl::fromLocalFile(m_clip))}, {});
        QTRY_VERIFY_WITH_TIMEOUT(!childrenRunning(u"ffmpeg"_s).isEmpty() && run->progress() > 0, 60000);
        QVERIFY(queue->pause(run->id()));
        QVERIFY(queue->cancel(run->id()));
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 10000);
        QCOMPARE(run->state(), Run::State::cancelled);
        QCOMPARE(run->error(), u"Traitement annulé."_s);
        QTRY_VERIFY(childrenRunning(u"ffmpeg"_s).isEmpty());
        QStringList after = QDir(folder).entryList(QDir::Files);
        // The outputs of earlier cases stay; this run added nothing.
        for (const QString &name : before)
            after.removeAll(name);
        QVERIFY2(after.isEmpty(), qPrintable(after.join(u", "_s)));
    }

    // An in-process loop waits between two items while its run is paused, still cancellable.
    void loopsWaitBetweenItemsWhilePaused() {
        auto pause = std::make_shared<PauseSwitch>();
        std::atomic<bool> cancel{false};
        const RunContext context(
            {}, [&cancel] { return cancel.load(); }, pause);
        std::atomic<int> done{0};
        pause->pause();
        std::thread loop([&] {
            try {
                Parallel::forEach(
                    200, [&](size_t) { done++; }, context);
            } catch (...) {
            }
        });
        QTest::qWait(300);
        QCOMPARE(done.load(), 0);
        QVERIFY(pause->reachedPausePoint());
        pause->resume();
        loop.join();
        QCOMPARE(done.load(), 200);

        // Paused again, a cancel ends the wait.
        pause->pause();
        std::atomic<bool> stopped{false};
        std::thread waiting([&] {
            try {
                context.checkCancelled();
            } catch (const ToolError &e) {
                stopped = e.kind() == ToolError::Kind::cancelled;
            }
        });
        QTest::qWait(100);
        QVERIFY(!stopped);
        cancel = true;
        waiting.join();
        QVERIFY(stopped);
    }

    // A run as the stores will keep it: read back, it is the same run.
    void runsReadBackFromJson() {
        auto model = makeModel();
        ToolOptions options;
        options.set(u"text"_s, u"{\"b\":1}"_s);
        Run *run = model->enqueue(u"json-formatter"_s, {}, options);
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 30000);
        const QJsonObject json = run->toJson();
        const auto back = Run::fromJson(
            json, [&](const QString &id) { return model->toolByID(id); }, [](const QString &) { return false; });
        QVERIFY(back);
        QCOMPARE(back->id(), run->id());
        QCOMPARE(back->toolId(), u"json-formatter"_s);
        QCOMPARE(back->state(), Run::State::done);
        QCOMPARE(back->options(), options);
        QCOMPARE(back->toolResult()->text, run->toolResult()->text);
        QCOMPARE(back->startedAt(), run->startedAt());
        QCOMPARE(back->endedAt(), run->endedAt());
        QCOMPARE(back->toJson(), json);
        QVERIFY(!Run::fromJson(
            QJsonObject{{"id", "x"}, {"tool", "make-coffee"}, {"state", "done"}},
            [&](const QString &id) { return model->toolByID(id); }, [](const QString &) { return false; }));
    }

    // A password typed for a run never reaches the stores; the other options do.
    void passwordsStayOutOfTheStoredRun() {
        auto model = makeModel();
        ToolOptions options = ToolRunner::optionsFor(u"pdf-sign"_s);
        options.set(u"password"_s, u"s3cret"_s);
        options.set(u"reason"_s, u"Accord"_s);
        Run *run = model->enqueue(u"pdf-sign"_s, {}, options);
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 30000);
        const QJsonObject stored = run->toJson().value("options").toObject();
        QCOMPARE(stored.value("reason").toString(), u"Accord"_s);
        QVERIFY(!stored.contains("password"));
        QVERIFY(!QJsonDocument(run->toJson()).toJson().contains("s3cret"));
    }

    // The window killed (a crash, a power cut) with one run going and one waiting: the next
    // start lists both as interrupted, the going one's partial output is gone, and nothing runs
    // until asked. "Reprendre" runs one again from the start; "Ignorer" drops the other for good.
    void killedWindowLeavesInterruptedRuns() {
        const QString folder = m_home.filePath(u"killed"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString clip = folder + u"/clip.mp4"_s;
        QVERIFY(QFile::copy(m_clip, clip));

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        window.setProcessEnvironment(env);
        window.start(QFileInfo(QStringLiteral(TOBRIX_BINARY)).dir().filePath(u"tobrix-window"_s), {});
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::runTobrix({u"runs"_s}).exitCode == 0, 60000);
        for (int i = 0; i < 2; ++i) {
            const auto queued =
                TestSupport::runTobrix({u"run"_s, u"video-upscale"_s, clip, u"--preset"_s, u"4k"_s, u"--queue"_s});
            QVERIFY2(queued.exitCode == 0, qPrintable(queued.err));
        }
        // The first run has claimed its output and the window has noted it; then the window dies.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).size() == 2, 60000);
        QStringList made = QDir(folder).entryList(QDir::Files);
        made.removeAll(u"clip.mp4"_s);
        const QString partial = folder + u'/' + made.value(0);
        QTest::qWait(1500);
        window.kill();
        QVERIFY(window.waitForFinished());

        // The window's own settings and database, as the killed window had them.
        RemoteSetup setup;
        setup.apiBase = u"http://127.0.0.1:9"_s;
        setup.cacheDir = m_home.filePath(u"killed-cache"_s);
        setup.timeoutMs = 400;
        AppModel model(Defaults(), setup);
        model.keepQueue();
        RunList *queue = model.queue();
        QCOMPARE(queue->runs().size(), 2);
        QVERIFY(queue->hasInterrupted());
        for (const Run *run : queue->runs()) {
            QVERIFY(run->isInterrupted());
            QCOMPARE(run->state(), Run::State::failed);
            QCOMPARE(run->stateText(), u"Interrompu"_s);
            QCOMPARE(run->toolId(), u"video-upscale"_s);
            QCOMPARE(run->options().string(u"preset"_s), u"4k"_s);
        }
        QCOMPARE(queue->activeCount(), 0);
        QVERIFY2(!QFileInfo::exists(partial), qPrintable(partial));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"clip.mp4"_s});

        const QString ignored = queue->runs().at(0)->id();
        QVERIFY(queue->dismiss(ignored));
        Run *again = queue->resumeInterrupted(queue->runs().at(0)->id());
        QVERIFY(again && again->isActive());
        QCOMPARE(queue->runs().size(), 1);
        QVERIFY(queue->cancel(again->id()));
        QTRY_VERIFY_WITH_TIMEOUT(again->isFinished(), 60000);

        // Decided: the next start has nothing to offer.
        AppModel next(Defaults(), setup);
        next.keepQueue();
        QVERIFY(!next.queue()->hasInterrupted());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"clip.mp4"_s});
    }
};

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
