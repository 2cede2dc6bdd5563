#include "parallel.h"

#include "logging.h"
#include "toolengine.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>

namespace Parallel {

namespace {

// Helpers of every loop; the caller is the extra worker. A helper that cannot start at once
// (another run's loop holds the pool) is simply not used: the caller drains the items itself.
Q_GLOBAL_STATIC_WITH_ARGS(QThreadPool, helpers, ())

QThreadPool &helperPool() {
    QThreadPool *pool = helpers();
    static const bool sized = [pool] {
        pool->setMaxThreadCount(std::max(1, maxWorkers() - 1));
        return true;
    }();
    Q_UNUSED(sized)
    return *pool;
}

struct Loop {
    Loop(size_t n, const std::function<void(size_t)> &w, const RunContext &c) : count(n), work(w), context(c) {}

    const size_t count;
    const std::function<void(size_t)> &work;
    const RunContext &context;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    size_t failedAt = SIZE_MAX; // guarded by mutex, like error
    std::exception_ptr error;

    void drain() {
        while (!stop.load(std::memory_order_relaxed)) {
            // A paused run holds its workers here, between two items.
            context.waitWhilePaused();
            if (context.isCancelled()) {
                cancelled = true;
                stop = true;
                return;
            }
            const size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (i < failedAt) {
                    failedAt = i;
                    error = std::current_exception();
                }
                stop = true;
            }
        }
    }
};

} // namespace

int maxWorkers() {
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void forEach(size_t count, const std::function<void(size_t)> &work, const RunContext &context) {
    if (count == 0)
        return;
    Loop loop{count, work, context};
    QSemaphore finished;
    int started = 0;
    const size_t wanted = std::min(size_t(maxWorkers() - 1), count - 1);
    for (size_t h = 0; h < wanted; ++h) {
        if (!helperPool().tryStart([&loop, &finished] {
                loop.drain();
                finished.release();
            }))
            break;
        ++started;
    }
    qCDebug(lcTools) << "parallel loop:" << count << "items," << started + 1 << "threads";
    loop.drain();
    finished.acquire(started);
    if (loop.error)
        std::rethrow_exception(loop.error);
    if (loop.cancelled)
        throw ToolError::cancelled();
}

} // namespace Parallel
