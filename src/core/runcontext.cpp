/*
 * Holds the state behind every copy of a run's context, and the pause switch that a run waits on.
 * RunContext keeps its callbacks, pause switch, adopted paths and journal in one State behind a
 * shared_ptr, so copies and stages share one cancellation, one output list and one journal, while
 * each copy keeps its own progress range. PauseSwitch guards its flag with a mutex, and a
 * condition variable wakes waiters on resume. checkCancelled waits out a pause before it asks for
 * cancellation.
 */
#include "runcontext.h"

#include "changejournal.h"
#include "toolengine.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

void PauseSwitch::pause() {
    const std::lock_guard lock(m_mutex);
    m_paused = true;
}

void PauseSwitch::resume() {
    {
        const std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once. pause
    // needs no notify, because waiters sleep only while paused.
    m_changed.notify_all();
}

bool PauseSwitch::isPaused() const {
    const std::lock_guard lock(m_mutex);
    return m_paused;
}

bool PauseSwitch::reachedPausePoint() const {
    return m_reached.load();
}

bool PauseSwitch::pausePoint() const {
    // Set before the flag is read, so the holder learns that the run can pause even when it is not
    // paused now.
    m_reached = true;
    return isPaused();
}

void PauseSwitch::waitWhilePaused(const std::function<bool()> &isCancelled) const {
    m_reached = true;
    // The 50 ms timeout lets a cancel end the wait without anyone calling resume.
    std::unique_lock lock(m_mutex);
    // A cancel does not come through this switch: it is asked again every few milliseconds.
    while (m_paused && !(isCancelled && isCancelled()))
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
}

struct RunContext::State {
    ProgressHandler progress;
    std::function<bool()> isCancelled;
    std::shared_ptr<PauseSwitch> pause;
    mutable std::mutex mutex;
    QStringList adopted;
    std::shared_ptr<ChangeJournal> journal;
};

RunContext::RunContext() : RunContext({}, {}) {}

RunContext::RunContext(ProgressHandler progress, std::function<bool()> isCancelled)
    : RunContext(std::move(progress), std::move(isCancelled), nullptr) {}

RunContext::RunContext(ProgressHandler progress, std::function<bool()> isCancelled, std::shared_ptr<PauseSwitch> pause)
    : m_state(std::make_shared<State>()) {
    m_state->progress = std::move(progress);
    m_state->isCancelled = std::move(isCancelled);
    m_state->pause = std::move(pause);
}

void RunContext::report(double fraction) const {
    // A stage covering 0.5…0.75 that reports 0.4 sends 0.5 + 0.25 × 0.4 = 0.6. A fraction outside
    // 0…1 is clamped first.
    if (m_state->progress)
        m_state->progress(m_from + (m_to - m_from) * std::clamp(fraction, 0.0, 1.0));
}

bool RunContext::isCancelled() const {
    return m_state->isCancelled && m_state->isCancelled();
}

bool RunContext::isPaused() const {
    // Without a switch it returns false and marks no pause point.
    return m_state->pause && m_state->pause->pausePoint();
}

void RunContext::waitWhilePaused() const {
    if (m_state->pause)
        m_state->pause->waitWhilePaused(m_state->isCancelled);
}

void RunContext::checkCancelled() const {
    // Waiting comes first, so a cancel made during a pause is seen as soon as the wait ends.
    waitWhilePaused();
    if (isCancelled())
        throw ToolError::cancelled();
}

void RunContext::adopt(const QString &path) const {
    const std::lock_guard lock(m_state->mutex);
    m_state->adopted << path;
}

QStringList RunContext::adopted() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->adopted;
}

void RunContext::removeAdopted() const {
    QStringList paths;
    {
        const std::lock_guard lock(m_state->mutex);
        // The list is swapped out under the lock, so deletion runs unlocked and a second call
        // finds nothing left to remove.
        paths.swap(m_state->adopted);
    }
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        const QFileInfo info(*it);
        // A symbolic link to a folder is removed as a file, which leaves the folder it points to
        // in place.
        if (info.isDir() && !info.isSymLink())
            QDir(*it).removeRecursively();
        else
            QFile::remove(*it);
    }
}

void RunContext::setJournal(std::shared_ptr<ChangeJournal> journal) const {
    const std::lock_guard lock(m_state->mutex);
    m_state->journal = std::move(journal);
}

ChangeJournal *RunContext::journal() const {
    const std::lock_guard lock(m_state->mutex);
    // State keeps ownership; the pointer stays valid only while the journal set here is still
    // held.
    return m_state->journal.get();
}

RunContext RunContext::stage(double from, double to) const {
    // The copy shares State and changes only its range. stage(0.5, 1) and then stage(0, 0.5) on
    // that result maps 0…1 onto 0.5…0.75.
    RunContext part = *this;
    part.m_from = m_from + (m_to - m_from) * from;
    part.m_to = m_from + (m_to - m_from) * to;
    return part;
}
