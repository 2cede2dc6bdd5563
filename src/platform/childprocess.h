#pragma once

#include "core/tobrixerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// A child process run to its end from the calling (worker) thread, without a shell and without
// an event loop: both output streams are always drained, so a child never stalls on a full pipe,
// and its standard input is the null device, so it never waits for a key.
//
// While it waits, the helper polls `isCancelled` every few milliseconds; once it answers true the
// child (and only the child) is killed and reaped before ToolError::cancelled is thrown. The
// child also dies with the thread that started it, so no child outlives a Tobrix that was killed.
// The child leads a process group of its own, so a pause stops it with whatever it starts.
namespace ChildProcess {

// Receives each chunk of bytes as it is read from one of the child's streams.
using Chunk = std::function<void(const QByteArray &)>;

struct Request {
    QString program;
    QStringList arguments;
    Chunk onStandardOutput; // may be empty: the stream is then read and dropped
    Chunk onStandardError;  // likewise
    std::function<bool()> isCancelled;
    // Polled like isCancelled: while it answers true the child's process group is stopped
    // (SIGSTOP), and it goes on (SIGCONT) once it answers false. May be empty.
    std::function<bool()> isPaused;
};

// The child could not be started; the description is the system's.
class LaunchError : public TobrixError {
public:
    explicit LaunchError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// Runs the request to its end and returns the child's exit status (-1 when it crashed).
// Throws LaunchError when it cannot start and ToolError::cancelled when it was stopped.
int run(const Request &request);

} // namespace ChildProcess
