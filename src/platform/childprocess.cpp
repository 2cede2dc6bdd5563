#include "childprocess.h"

#include "core/toolengine.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ChildProcess {

namespace {

// How long one wait lasts before cancellation is asked again: short enough for "Annuler" to feel
// immediate, long enough to cost nothing next to the child's own work.
constexpr int kSliceMs = 50;

void forward(QProcess &process, QProcess::ProcessChannel channel, const Chunk &sink) {
    process.setReadChannel(channel);
    const QByteArray bytes = process.readAll();
    if (!bytes.isEmpty() && sink)
        sink(bytes);
}

void drain(QProcess &process, const Request &request) {
    forward(process, QProcess::StandardOutput, request.onStandardOutput);
    forward(process, QProcess::StandardError, request.onStandardError);
}

void stop(QProcess &process) {
    process.kill();
    process.waitForFinished(-1);
}

// Stops or continues the child's process group (the child leads it).
void signalGroup(QProcess &process, int signal) {
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), signal);
}

} // namespace

int run(const Request &request) {
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Dies with the thread that started it (a second Ctrl+C, a crash).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // A group of its own, which a pause stops whole.
        ::setpgid(0, 0);
    });
    process.start();
    if (!process.waitForStarted(-1))
        throw LaunchError(process.errorString());

    bool stopped = false;
    while (!process.waitForFinished(kSliceMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        drain(process, request);
        if (request.isCancelled && request.isCancelled()) {
            stop(process);
            throw ToolError::cancelled();
        }
        if (request.isPaused && request.isPaused() != stopped) {
            stopped = !stopped;
            signalGroup(process, stopped ? SIGSTOP : SIGCONT);
        }
    }
    drain(process, request);
    if (request.isCancelled && request.isCancelled())
        throw ToolError::cancelled();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace ChildProcess
