// The application model's tool requests: sending one to the maker, and having the AI provider
// reword its description first.
#include "app/appmodel.h"
#include "app/toolrequest.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

using Watcher = QFutureWatcher<std::optional<QString>>;

// Runs `work` on `pool` and hands its answer to `done` on the owner's thread, once, with the
// watcher slot cleared first (so the busy state reads false when `done` runs).
template <typename Work, typename Done>
void startOnPool(QObject *owner, QThreadPool *pool, Watcher *&slot, Work work, Done done) {
    slot = new Watcher(owner);
    QObject::connect(slot, &QFutureWatcherBase::finished, owner, [&slot, done] {
        Watcher *watcher = std::exchange(slot, nullptr);
        watcher->deleteLater();
        done(watcher->future().result());
    });
    slot->setFuture(QtConcurrent::run(pool, std::move(work)));
}

} // namespace

void AppModel::submitToolRequest(const QString &name, const QString &email, const QString &category,
                                 const QString &description) {
    if (m_submitting)
        return;
    const ToolRequest::Form form{name, email, category, description};
    const QString installation = ToolRequest::installationId(m_defaults);
    const QString base = m_remote->apiBase();
    startOnPool(
        this, &m_pool, m_submitting,
        [base, form, installation] { return ToolRequest::submit(base, form, installation); },
        [this](const std::optional<QString> &error) {
            Q_EMIT submittingRequestChanged();
            Q_EMIT toolRequestFinished(error.value_or(QString()));
        });
    Q_EMIT submittingRequestChanged();
}

void AppModel::reformulateRequest(const QString &description) {
    if (m_reformulating)
        return;
    startOnPool(
        this, &m_pool, m_reformulating, [description] { return ToolRequest::reformulate(description); },
        [this](const std::optional<QString> &text) {
            // The answer goes out before the busy state ends, so a view that sees the end
            // without an answer knows that none came.
            if (text)
                Q_EMIT requestReformulated(*text);
            Q_EMIT reformulatingChanged();
        });
    Q_EMIT reformulatingChanged();
}
