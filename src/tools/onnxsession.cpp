#include "onnxsession.h"

#include "core/allocator.h"
#include "core/dynamiclibrary.h"
#include "core/logging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <onnxruntime_c_api.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace OnnxSession {

namespace {

const char *const kLibraryName = "libonnxruntime.so.1";

std::atomic<int> g_sessions{0};

// Stops an inference when the run is cancelled: ONNX Runtime checks its terminate flag between
// operators, so a cancelled run ends within a fraction of a second instead of after the image.
class TerminateOnCancel {
public:
    TerminateOnCancel(const OrtApi *api, OrtRunOptions *options, const RunContext &context)
        : m_thread([this, api, options, context] {
              std::unique_lock lock(m_mutex);
              while (!m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; })) {
                  if (context.isCancelled()) {
                      if (OrtStatus *status = api->RunOptionsSetTerminate(options))
                          api->ReleaseStatus(status);
                      return;
                  }
              }
          }) {}
    ~TerminateOnCancel() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread; // last: starts once the members it uses exist
};

// The runtime itself: the library and one environment for the process, never released (the
// runtime's thread pools must not be torn down by static destructors at exit). Null when the
// library cannot be opened; the next session tries again.
struct Runtime {
    const OrtApi *api = nullptr;
    OrtEnv *env = nullptr;
    OrtMemoryInfo *memory = nullptr;
};

const Runtime *runtime() {
    static std::mutex mutex;
    static Runtime *opened = nullptr;
    std::lock_guard lock(mutex);
    if (opened)
        return opened;
    const QString library = locate(kLibraryName, TOBRIX_ONNXRUNTIME_LIBRARY);
    if (library.isEmpty())
        return nullptr;
    // The runtime sends usage events by default: it keeps a device id and a queue of events
    // in ~/.cache/Microsoft and a session file in the temporary folder. Only this variable,
    // read when the runtime starts, stops all three (DisableTelemetryEvents, below, turns off
    // the events alone, once the files are already there): it is set before the library loads.
    qputenv("ORT_DISABLE_TELEMETRY", "1");
    void *handle = DynamicLibrary::open(QFile::encodeName(library).constData());
    decltype(&::OrtGetApiBase) getApiBase = nullptr;
    if (!DynamicLibrary::resolve(handle, getApiBase, "OrtGetApiBase"))
        return nullptr;
    auto *r = new Runtime;
    r->api = getApiBase()->GetApi(ORT_API_VERSION);
    if (!r->api) {
        delete r;
        return nullptr;
    }
    const auto ok = [r](OrtStatus *status) {
        if (!status)
            return true;
        qCWarning(lcImage) << "ONNX Runtime:" << r->api->GetErrorMessage(status);
        r->api->ReleaseStatus(status);
        return false;
    };
    if (!ok(r->api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "tobrix", &r->env)) ||
        !ok(r->api->DisableTelemetryEvents(r->env)) ||
        !ok(r->api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &r->memory))) {
        delete r;
        return nullptr;
    }
    qCInfo(lcImage) << "ONNX Runtime" << getApiBase()->GetVersionString() << "opened";
    opened = r;
    return opened;
}

} // namespace

QString locate(const char *name, const char *cached) {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    const QStringList paths{dir + QStringLiteral("/../" TOBRIX_MODULE_LIBDIR "/") + QString::fromLatin1(name),
                            QString::fromUtf8(cached)};
    for (const QString &path : paths)
        if (QFileInfo(path).isFile())
            return path;
    return {};
}

struct Session::Private {
    const OrtApi *api = nullptr;
    OrtMemoryInfo *memory = nullptr;
    OrtSession *session = nullptr;
    std::function<ToolError(const QString &)> refused;

    // Turns a runtime failure into the run's error, with the runtime's own words.
    void check(OrtStatus *status) const {
        if (!status)
            return;
        const QString message = QString::fromUtf8(api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        qCWarning(lcImage) << "ONNX Runtime:" << message;
        throw refused(message);
    }
};

Session::Session(const QString &model, int threads, const std::function<ToolError()> &unavailable,
                 const std::function<ToolError(const QString &)> &refused)
    : d(std::make_unique<Private>()) {
    const Runtime *r = runtime();
    if (!r)
        throw unavailable();
    d->api = r->api;
    d->memory = r->memory;
    d->refused = refused;
    QElapsedTimer timer;
    timer.start();
    OrtSessionOptions *options = nullptr;
    d->check(d->api->CreateSessionOptions(&options));
    const auto release = qScopeGuard([&] { d->api->ReleaseSessionOptions(options); });
    d->check(d->api->SetIntraOpNumThreads(options, threads));
    d->check(d->api->SetInterOpNumThreads(options, 1));
    d->check(d->api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    d->check(d->api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    // The arena keeps the intermediate tensors' memory from one operator to the next: without
    // it every large feature map is a fresh mapping the kernel faults in and zeroes, a third of
    // the processor time for the cut-out. The planned memory pattern, on top of it, reserves every
    // tensor's place at once: 1.4 GB resident instead of 0.8–0.9 GB for ISNet, for no gain in time.
    d->check(d->api->DisableMemPattern(options));
    d->check(d->api->CreateSession(r->env, QFile::encodeName(model).constData(), options, &d->session));
    // Optimising the graph frees as much memory as the weights take, scattered over the heap
    // where the allocator would keep it: 0.24 GB less resident for the rest of the process.
    releaseFreedMemory();
    ++g_sessions;
    qCInfo(lcImage) << "ONNX Runtime loaded" << model << "in" << timer.elapsed() << "ms";
}

Session::~Session() {
    if (d->session)
        d->api->ReleaseSession(d->session);
}

Tensor Session::run(Tensor &input, const RunContext &context) const {
    context.checkCancelled();
    const OrtApi *api = d->api;
    OrtValue *in = nullptr;
    OrtValue *out = nullptr;
    OrtRunOptions *options = nullptr;
    const auto release = qScopeGuard([&] {
        if (in)
            api->ReleaseValue(in);
        if (out)
            api->ReleaseValue(out);
        if (options)
            api->ReleaseRunOptions(options);
    });
    d->check(api->CreateTensorWithDataAsOrtValue(d->memory, input.values.data(), input.values.size() * sizeof(float),
                                                 input.shape.data(), input.shape.size(),
                                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
    d->check(api->CreateRunOptions(&options));
    const char *inputNames[] = {"input"};
    const char *outputNames[] = {"output"};
    OrtStatus *status = nullptr;
    {
        TerminateOnCancel watch(api, options, context);
        status = api->Run(d->session, options, inputNames, &in, 1, outputNames, 1, &out);
    }
    if (status && context.isCancelled()) {
        api->ReleaseStatus(status);
        throw ToolError::cancelled();
    }
    d->check(status);
    OrtTensorTypeAndShapeInfo *info = nullptr;
    d->check(api->GetTensorTypeAndShape(out, &info));
    const auto releaseInfo = qScopeGuard([&] { api->ReleaseTensorTypeAndShapeInfo(info); });
    size_t rank = 0;
    d->check(api->GetDimensionsCount(info, &rank));
    Tensor result;
    result.shape.resize(rank);
    d->check(api->GetDimensions(info, result.shape.data(), rank));
    size_t count = 0;
    d->check(api->GetTensorShapeElementCount(info, &count));
    float *data = nullptr;
    d->check(api->GetTensorMutableData(out, reinterpret_cast<void **>(&data)));
    result.values.assign(data, data + count);
    return result;
}

int sessionsCreated() {
    return g_sessions.load();
}

} // namespace OnnxSession
