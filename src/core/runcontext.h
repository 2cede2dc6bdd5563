#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class ChangeJournal;

// Progress as a fraction from 0 to 1; may be called from any thread.
using ProgressHandler = std::function<void(double)>;

// A run's pause switch, shared by whoever holds the run (the window's run list) and the run's
// context. A paused run goes on until its next pause point: an in-process loop waits there
// between two items, a child process is stopped (SIGSTOP) until the run resumes. The run learns
// it can pause only when it reaches such a point, so a run that never does shows no Pause.
// Every member may be called from any thread.
class PauseSwitch {
public:
    void pause();
    void resume();
    bool isPaused() const;
    // The run reached a pause point at least once.
    bool reachedPausePoint() const;
    // Waits while paused, waking every few milliseconds to ask `isCancelled`; returns at once
    // when not paused. Marks a pause point.
    void waitWhilePaused(const std::function<bool()> &isCancelled) const;
    // Marks a pause point and tells whether the run should be paused now (a child process).
    bool pausePoint() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_paused = false;
    mutable std::atomic<bool> m_reached{false};
};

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
    // The same with a pause switch: checkCancelled() waits while the run is paused, and child
    // processes are stopped while it is (isPaused).
    RunContext(ProgressHandler progress, std::function<bool()> isCancelled, std::shared_ptr<PauseSwitch> pause);

    // Reports `fraction` (clamped to 0…1).
    void report(double fraction) const;
    bool isCancelled() const;
    // Throws ToolError::cancelled when the run has been asked to stop. A pause point too: while
    // the run is paused, waits here (still cancellable).
    void checkCancelled() const;
    // A pause point for code that cannot wait itself (a child process it stops instead): whether
    // the run is paused now. Always false without a pause switch.
    bool isPaused() const;
    // Waits while the run is paused (a loop between two items); returns at once otherwise.
    void waitWhilePaused() const;

    // Records a file or folder this run created; it is removed if the run ends cancelled.
    // Folders are removed with their content, so adopt only folders the run itself created.
    void adopt(const QString &path) const;
    QStringList adopted() const;
    // Removes every adopted path, newest first (a folder after the files adopted inside it).
    void removeAdopted() const;

    // Where the run records the changes it makes to the user's files (core/changejournal.h);
    // null when nothing records them (tests, direct calls). Shared by every copy.
    void setJournal(std::shared_ptr<ChangeJournal> journal) const;
    ChangeJournal *journal() const;

    // A context for one stage of a longer run: its progress 0…1 lands in [from, to] of this one,
    // its cancellation and outputs are this one's.
    RunContext stage(double from, double to) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    double m_from = 0;
    double m_to = 1;
};
