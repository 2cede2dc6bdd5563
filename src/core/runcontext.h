#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Progress as a fraction from 0 to 1; may be called from any thread.
using ProgressHandler = std::function<void(double)>;

// What a running operation may ask of whoever started it: whether the user asked it to stop,
// where its progress goes, and which outputs it has made so far. A cancelled run throws
// ToolError::cancelled from its next check; the runner then removes every output the run
// adopted, so a cancelled run leaves nothing half written behind.
//
// Copies share one state, so the copies handed to a parallel loop's workers see the same
// cancellation and add to the same list of outputs. Every member may be called from any thread.
class RunContext {
public:
    // A context nobody cancels and whose progress goes nowhere (tests, direct calls).
    RunContext();
    // `isCancelled` is polled by the operation's checks; either function may be empty.
    RunContext(ProgressHandler progress, std::function<bool()> isCancelled);

    // Reports `fraction` (clamped to 0…1).
    void report(double fraction) const;
    bool isCancelled() const;
    // Throws ToolError::cancelled when the run has been asked to stop.
    void checkCancelled() const;

    // Records a file or folder this run created; it is removed if the run ends cancelled.
    // Folders are removed with their content, so adopt only folders the run itself created.
    void adopt(const QString &path) const;
    QStringList adopted() const;
    // Removes every adopted path, newest first (a folder after the files adopted inside it).
    void removeAdopted() const;

    // A context for one stage of a longer run: its progress 0…1 lands in [from, to] of this one,
    // its cancellation and outputs are this one's.
    RunContext stage(double from, double to) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    double m_from = 0;
    double m_to = 1;
};
