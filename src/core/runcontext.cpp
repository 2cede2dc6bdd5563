#include "runcontext.h"

#include "toolengine.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

struct RunContext::State {
    ProgressHandler progress;
    std::function<bool()> isCancelled;
    mutable std::mutex mutex;
    QStringList adopted;
};

RunContext::RunContext() : RunContext({}, {}) {}

RunContext::RunContext(ProgressHandler progress, std::function<bool()> isCancelled)
    : m_state(std::make_shared<State>()) {
    m_state->progress = std::move(progress);
    m_state->isCancelled = std::move(isCancelled);
}

void RunContext::report(double fraction) const {
    if (m_state->progress)
        m_state->progress(m_from + (m_to - m_from) * std::clamp(fraction, 0.0, 1.0));
}

bool RunContext::isCancelled() const {
    return m_state->isCancelled && m_state->isCancelled();
}

void RunContext::checkCancelled() const {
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
        paths.swap(m_state->adopted);
    }
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        const QFileInfo info(*it);
        if (info.isDir() && !info.isSymLink())
            QDir(*it).removeRecursively();
        else
            QFile::remove(*it);
    }
}

RunContext RunContext::stage(double from, double to) const {
    RunContext part = *this;
    part.m_from = m_from + (m_to - m_from) * from;
    part.m_to = m_from + (m_to - m_from) * to;
    return part;
}
