#include "core/parallel.h"
#include "core/toolengine.h"

#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct ItemFailed : std::exception {
    explicit ItemFailed(size_t i) : index(i) {}
    size_t index;
};

} // namespace

// The shared loop of the image batches, the duplicate finder and the digests.
class TestParallel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsEveryItemOnceOnAFewThreads() {
        constexpr size_t count = 2000;
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        QSet<QThread *> threads;
        Parallel::forEach(count, [&](size_t i) {
            ++runs[i];
            {
                const std::lock_guard lock(mutex);
                threads.insert(QThread::currentThread());
            }
            // Items that take a moment, as real ones do: warm helpers would otherwise drain a
            // loop of empty items before the caller has handed out the last of them.
            QThread::usleep(100);
        });
        for (size_t i = 0; i < count; ++i)
            QCOMPARE(runs[i].load(), 1);
        QVERIFY(threads.contains(QThread::currentThread())); // the caller takes part
        QVERIFY(threads.size() <= Parallel::maxWorkers());
        QVERIFY(Parallel::maxWorkers() >= 1 && Parallel::maxWorkers() <= 4);
        Parallel::forEach(0, [](size_t) { QFAIL("no item to run"); });
    }

    // The error of the lowest failing index wins, whichever thread saw its error first, and every
    // item below it has run.
    void firstErrorInIndexOrder_data() {
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<int>("expected");
        QTest::newRow("one") << QList<int>{7} << 7;
        QTest::newRow("later fails first") << QList<int>{9, 3} << 3;
        QTest::newRow("first item") << QList<int>{0, 1, 2} << 0;
    }
    void firstErrorInIndexOrder() {
        QFETCH(QList<int>, failing);
        QFETCH(int, expected);
        constexpr size_t count = 400;
        std::vector<std::atomic<bool>> ran(count);
        size_t caught = SIZE_MAX;
        try {
            Parallel::forEach(count, [&](size_t i) {
                // The lower failing items take longer, so a higher one usually fails first.
                if (failing.contains(int(i))) {
                    QThread::msleep(failing.size() > 1 && int(i) == expected ? 30 : 0);
                    throw ItemFailed(i);
                }
                ran[i] = true;
            });
        } catch (const ItemFailed &e) {
            caught = e.index;
        }
        QCOMPARE(caught, size_t(expected));
        for (size_t i = 0; i < size_t(expected); ++i)
            QVERIFY2(ran[i] || failing.contains(int(i)), qPrintable(QString::number(i)));
    }

    void stopsWhenCancelled() {
        std::atomic<bool> cancelled{false};
        const RunContext context({}, [&] { return cancelled.load(); });
        std::atomic<int> started{0};
        try {
            Parallel::forEach(
                10000,
                [&](size_t) {
                    if (++started == 5)
                        cancelled = true;
                    QThread::usleep(200);
                },
                context);
            QFAIL("a cancelled loop must throw");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
        // At most the items already under way when the flag flipped.
        QVERIFY(started.load() < 5 + Parallel::maxWorkers());
    }

    // A run occupies a thread of the model's pool; its loop must still finish when that pool
    // (or the global one) has no thread to spare.
    void finishesInsideABusyPool() {
        QThreadPool runs;
        runs.setMaxThreadCount(1);
        std::atomic<int> total{0};
        auto future = QtConcurrent::run(&runs, [&] {
            Parallel::forEach(100, [&](size_t) { ++total; });
            // Nested inside an item of another loop: the helpers are taken, the caller drains.
            Parallel::forEach(4, [&](size_t) { Parallel::forEach(10, [&](size_t) { ++total; }); });
        });
        future.waitForFinished();
        QCOMPARE(total.load(), 140);
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
