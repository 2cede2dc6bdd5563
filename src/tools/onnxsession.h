#pragma once

#include "core/runcontext.h"
#include "core/toolengine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// ONNX Runtime on the processor, shared by the tools that run a network (subject cut-out,
// upscaling). The library is opened with dlopen at the first session of the process, never at
// start; sessions are kept by their tools for the rest of the process.
namespace OnnxSession {

// Where an engine file is: the installed library folder beside the executable's when the file is
// there, else `cached` (the dependency cache the build was configured with: build tree, tests).
// Empty when neither exists.
QString locate(const char *name, const char *cached);

// A float tensor: its values, row-major, and its shape.
struct Tensor {
    std::vector<float> values;
    std::vector<int64_t> shape;
};

// One model loaded in the runtime, with one input named "input" and one output named "output".
class Session {
public:
    // Opens the runtime when that has not been done yet and loads `model`, its operators running on
    // `threads` threads. A library that cannot be opened throws `unavailable()`; a model the runtime
    // refuses (a damaged file) throws `refused(the runtime's message)`.
    Session(const QString &model, int threads, const std::function<ToolError()> &unavailable,
            const std::function<ToolError(const QString &)> &refused);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs the model on `input`. Runs may go on several threads at once. A cancelled run stops the
    // inference between two operators and throws ToolError::cancelled; a runtime failure throws
    // `refused(message)`.
    Tensor run(Tensor &input, const RunContext &context) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// How many sessions this process has created.
int sessionsCreated();

} // namespace OnnxSession
