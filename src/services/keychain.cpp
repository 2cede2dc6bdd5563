#include "keychain.h"

#include "core/logging.h"

#include <QMutex>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <functional>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>

namespace Keychain {

namespace {

std::atomic<int> g_timeoutMs{20000};

enum class Operation { read, write, erase };

// One request's answer, filled on the keyring thread and read by the waiting caller.
struct Pending {
    QMutex mutex;
    QWaitCondition done;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;

    void finish(QKeychain::Error e, const QByteArray &bytes) {
        QMutexLocker lock(&mutex);
        if (finished)
            return;
        finished = true;
        error = e;
        data = bytes;
        done.wakeAll();
    }
};

// QtKeychain queues its jobs in one process-wide executor that is not thread-safe, and the
// Secret Service backend answers through the GLib main context of the thread that asked: every
// job therefore starts, runs and ends on this one thread.
class KeyringThread {
public:
    KeyringThread() : m_thread(new QThread), m_context(new QObject) {
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
    ~KeyringThread() {
        // At exit: a thread that does not stop in time is left to the process's end rather
        // than destroyed while it runs.
        m_thread->quit();
        if (!m_thread->wait(2000))
            return;
        delete m_context;
        delete m_thread;
    }

    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
    }

private:
    QThread *m_thread;
    QObject *m_context;
};

KeyringThread &keyringThread() {
    static KeyringThread thread;
    return thread;
}

QKeychain::Job *makeJob(Operation op, const QString &key, const QByteArray &value) {
    const QString service = QString::fromLatin1(kService);
    QKeychain::Job *job = nullptr;
    switch (op) {
    case Operation::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Operation::write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setBinaryData(value);
        job = write;
        break;
    }
    case Operation::erase:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    // Never a plain-text file in place of the keyring.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs one job on the keyring thread and waits for it, at most timeoutMs().
std::shared_ptr<Pending> execute(Operation op, const QString &key, const QByteArray &value = {}) {
    auto pending = std::make_shared<Pending>();
    const int timeout = timeoutMs();
    keyringThread().post([pending, op, key, value, timeout] {
        QKeychain::Job *job = makeJob(op, key, value);
        QObject::connect(job, &QKeychain::Job::finished, job, [pending, key](QKeychain::Job *j) {
            // The key's name and the keyring's reason only, never a value.
            if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
                qCWarning(lcKeychain) << "Keyring request for" << key << "failed:" << j->errorString();
            const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j);
            pending->finish(j->error(), read ? read->binaryData() : QByteArray());
        });
        // A job that never ends would hold the executor's queue: drop it, which also frees the
        // queue for the next request.
        QTimer::singleShot(timeout, job, [pending, job, key, timeout] {
            qCWarning(lcKeychain) << "Keyring request for" << key << "unanswered after" << timeout << "ms";
            pending->finish(QKeychain::OtherError, {});
            job->deleteLater();
        });
        job->start();
    });
    QMutexLocker lock(&pending->mutex);
    // The job's own timer answers first; this margin only covers a keyring thread that is busy.
    const QDeadlineTimer deadline(timeout + 2000);
    while (!pending->finished)
        if (!pending->done.wait(&pending->mutex, deadline))
            break;
    if (!pending->finished) {
        pending->finished = true;
        pending->error = QKeychain::OtherError;
    }
    return pending;
}

std::optional<QString> utf8Text(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Lookup lookup(const QString &key) {
    const auto pending = execute(Operation::read, key);
    QMutexLocker lock(&pending->mutex);
    switch (pending->error) {
    case QKeychain::NoError:
        if (const auto text = utf8Text(pending->data))
            return {Status::found, *text};
        return {Status::absent, {}};
    case QKeychain::EntryNotFound:
        return {Status::absent, {}};
    default:
        return {Status::unavailable, {}};
    }
}

std::optional<QString> get(const QString &key) {
    const Lookup found = lookup(key);
    if (found.status != Status::found)
        return std::nullopt;
    return found.value;
}

bool store(const QString &value, const QString &key) {
    // A delete first, whatever it answers, then the new item: an existing key is replaced.
    execute(Operation::erase, key);
    const auto pending = execute(Operation::write, key, value.toUtf8());
    QMutexLocker lock(&pending->mutex);
    return pending->error == QKeychain::NoError;
}

void set(const QString &value, const QString &key) {
    store(value, key);
}

void remove(const QString &key) {
    execute(Operation::erase, key);
}

int timeoutMs() {
    return g_timeoutMs.load();
}

void setTimeoutMs(int ms) {
    g_timeoutMs.store(ms);
}

} // namespace Keychain
