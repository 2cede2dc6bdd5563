#include "runlist.h"

#include "tools/toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPromise>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "app/recipes.h"

#include <algorithm>
#include <cmath>

namespace {

// An output of an interrupted run: a file, or a folder the run created (with what it holds).
void removePartial(const QString &path) {
    const QFileInfo info(path);
    if (!info.isAbsolute() || (!info.exists() && !info.isSymLink()))
        return;
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Progress travels as an integer in the run's future, which delivers at most 25 values a second
// to the UI thread and always the last one.
constexpr int kProgressSteps = 10000;

RunOutcome runOffThread(const ToolDefinition &tool, const QList<DroppedFile> &files, const ToolOptions &options,
                        const RunContext &context, const Recipes::StepHandler &onStep) {
    try {
        if (tool.id.startsWith(QLatin1String(Run::kRecipePrefix))) {
            // A recipe's run: its steps, one after the other, as one run of the list.
            // The recipe as it was when the run was asked for, and the settings whose presets it uses.
            const Recipe recipe = Recipes::fromRunOptions(options);
            return {
                Recipes::run(recipe, files, context, onStep, {}, Defaults(options.string(QStringLiteral("settings")))),
                {}};
        }
        return {ToolRunner::run(tool, files, options, context), {}};
    } catch (const TobrixError &e) {
        // Tool errors and the services' errors (the AI service's included) carry their French
        // text in description().
        return {std::nullopt, e.description()};
    } catch (const std::exception &e) {
        return {std::nullopt, QStringLiteral("Erreur inattendue : %1").arg(QString::fromLocal8Bit(e.what()))};
    } catch (...) {
        return {std::nullopt, QStringLiteral("Erreur inattendue.")};
    }
}

} // namespace

RunList::RunList(std::function<bool(const QString &)> isHeavy, QObject *parent)
    : QAbstractListModel(parent), m_isHeavy(std::move(isHeavy)) {
    // The list decides how many runs go at once; the pool only lends them threads.
    m_pool.setMaxThreadCount(64);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &RunList::tick);
}

RunList::~RunList() {
    // The window closes: what still runs stops and removes what it made; nothing waits on a
    // paused child.
    for (Run *run : std::as_const(m_runs))
        if (run->m_watcher) {
            run->m_watcher->future().cancel();
            run->m_pause->resume();
        }
    m_pool.waitForDone();
}

int RunList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_runs.size());
}

QVariant RunList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_runs.size() || role != RunRole)
        return {};
    return QVariant::fromValue(m_runs.at(index.row()));
}

QHash<int, QByteArray> RunList::roleNames() const {
    return {{RunRole, "run"}};
}

int RunList::activeCount() const {
    return int(std::count_if(m_runs.cbegin(), m_runs.cend(), [](const Run *r) { return r->isActive(); }));
}

void RunList::setHeavyLimit(int limit) {
    limit = std::clamp(limit, 1, kMaxHeavyLimit);
    if (limit == m_heavyLimit)
        return;
    m_heavyLimit = limit;
    Q_EMIT heavyLimitChanged();
    schedule();
}

void RunList::setWhenDone(const QString &action) {
    if (action == m_whenDone ||
        !QStringList{QStringLiteral("none"), QStringLiteral("notify"), QStringLiteral("suspend")}.contains(action))
        return;
    m_whenDone = action;
    Q_EMIT whenDoneChanged();
}

Run *RunList::enqueue(const ToolDefinition &tool, const QList<DroppedFile> &files, const ToolOptions &options) {
    QString id;
    do
        id = QUuid::createUuid().toString(QUuid::Id128).left(8);
    while (find(id));
    auto *run = new Run(id, tool, files, options, m_isHeavy(tool.id), this);
    beginInsertRows({}, 0, 0);
    m_runs.prepend(run);
    endInsertRows();
    changed(run);
    schedule();
    return run;
}

Run *RunList::find(const QString &id) const {
    const auto it = std::find_if(m_runs.cbegin(), m_runs.cend(), [&id](const Run *r) { return r->id() == id; });
    return it == m_runs.cend() ? nullptr : *it;
}

QList<Run *> RunList::runsOf(const QString &toolId) const {
    QList<Run *> list;
    for (Run *run : m_runs)
        if (run->toolId() == toolId)
            list << run;
    return list;
}

void RunList::schedule() {
    int heavyBusy = int(std::count_if(m_runs.cbegin(), m_runs.cend(), [](const Run *r) {
        return r->heavy() && (r->state() == Run::State::running || r->state() == Run::State::paused);
    }));
    // Oldest first: the order the runs were asked for.
    for (auto it = m_runs.crbegin(); it != m_runs.crend(); ++it) {
        Run *run = *it;
        if (run->state() != Run::State::queued)
            continue;
        if (run->heavy()) {
            if (heavyBusy >= m_heavyLimit)
                continue;
            ++heavyBusy;
        }
        start(run);
    }
}

void RunList::start(Run *run) {
    run->m_pause = std::make_shared<PauseSwitch>();
    run->m_watcher = new QFutureWatcher<RunOutcome>(run);
    connect(run->m_watcher, &QFutureWatcherBase::progressValueChanged, run,
            [run](int value) { run->setProgress(double(value) / kProgressSteps); });
    connect(run->m_watcher, &QFutureWatcherBase::finished, this, [this, run] { ended(run); });
    run->setState(Run::State::running);
    changed(run);
    if (!m_ticker.isActive())
        m_ticker.start();
    const ToolDefinition tool = run->tool();
    const QList<DroppedFile> files = run->files();
    const ToolOptions options = run->options();
    const std::shared_ptr<PauseSwitch> pause = run->m_pause;
    run->m_changes = m_changeJournals ? m_changeJournals(run->changeRunId(), tool) : nullptr;
    // The worker holds the journal only while it runs: the run keeps it on this thread, where it
    // (and the database it holds) is let go.
    const std::weak_ptr<ChangeJournal> changes = run->m_changes;
    run->m_context = std::make_shared<Run::ContextSlot>();
    const std::shared_ptr<Run::ContextSlot> slot = run->m_context;
    run->m_watcher->setFuture(QtConcurrent::run(
        &m_pool, [this, id = run->id(), tool, files, options, pause, slot, changes](QPromise<RunOutcome> &promise) {
            promise.setProgressRange(0, kProgressSteps);
            const RunContext context(
                [&promise](double value) { promise.setProgressValue(int(std::lround(value * kProgressSteps))); },
                [&promise] { return promise.isCanceled(); }, pause);
            context.setJournal(changes.lock());
            {
                // A copy shares the context's list of outputs: the list reads it while the run goes.
                QMutexLocker lock(&slot->lock);
                slot->context = context;
            }
            // The step a recipe is at reaches its run on the list's thread (the list outlives its runs'
            // workers: it cancels and waits for them as it goes).
            const auto onStep = [this, id](int index, int count, const QString &toolName) {
                const QString text = QStringLiteral("Étape %1/%2 : %3").arg(index + 1).arg(count).arg(toolName);
                QMetaObject::invokeMethod(this, [this, id, text] {
                    if (Run *r = find(id))
                        r->setStepText(text);
                });
            };
            RunOutcome outcome = runOffThread(tool, files, options, context, onStep);
            if (promise.isCanceled()) {
                // Stopped after the operation's last check: what it made goes all the same.
                context.removeAdopted();
                return;
            }
            promise.addResult(std::move(outcome));
        }));
}

void RunList::ended(Run *run) {
    QFutureWatcher<RunOutcome> *watcher = std::exchange(run->m_watcher, nullptr);
    watcher->deleteLater();
    run->m_pause.reset();
    if (run->m_context) {
        // The worker may hold the slot a moment longer: the context (and the journal it holds)
        // is let go here, on this thread.
        QMutexLocker lock(&run->m_context->lock);
        run->m_context->context.reset();
    }
    run->m_context.reset();
    run->m_partial.clear();
    if (run->m_changes)
        run->m_changeCount = std::exchange(run->m_changes, nullptr)->count();
    const QFuture<RunOutcome> future = watcher->future();
    // The newest value, even one the future held back to keep within its delivery rate.
    run->setProgress(double(future.progressValue()) / kProgressSteps);
    // A run that gave its outcome before the cancel reached it stands: it kept its outputs.
    if (future.resultCount() == 0) {
        run->finish(Run::State::cancelled, std::nullopt, ToolError::cancelled().description());
    } else {
        RunOutcome outcome = future.result();
        if (outcome.result)
            run->finish(Run::State::done, std::move(outcome.result), {});
        else
            run->finish(Run::State::failed, std::nullopt, outcome.error);
    }
    afterEnd(run);
}

void RunList::afterEnd(Run *run) {
    changed(run);
    Q_EMIT runEnded(run);
    m_endedSinceIdle << run;
    schedule();
    if (activeCount() > 0)
        return;
    m_ticker.stop();
    QList<Run *> batch;
    for (const QPointer<Run> &r : std::as_const(m_endedSinceIdle))
        if (r)
            batch << r;
    m_endedSinceIdle.clear();
    Q_EMIT queueFinished(batch);
}

void RunList::changed(Run *run) {
    if (m_journal)
        m_journal->write(run->toJson());
    Q_EMIT runChanged(run);
    Q_EMIT countsChanged();
}

void RunList::tick() {
    for (Run *run : std::as_const(m_runs)) {
        if (run->state() != Run::State::running && run->state() != Run::State::paused)
            continue;
        if (!run->m_pausable && run->m_pause && run->m_pause->reachedPausePoint()) {
            run->m_pausable = true;
            Q_EMIT run->pausableChanged();
        }
        // What the run made so far goes to the journal, so that a run cut short by a crash can
        // have its partial outputs removed at the next start.
        if (run->m_context) {
            QStringList adopted;
            {
                QMutexLocker lock(&run->m_context->lock);
                if (run->m_context->context)
                    adopted = run->m_context->context->adopted();
            }
            if (adopted != run->m_partial) {
                run->m_partial = adopted;
                if (m_journal)
                    m_journal->write(run->toJson());
            }
        }
        Q_EMIT run->timesChanged();
    }
}

bool RunList::cancel(const QString &id) {
    Run *run = find(id);
    if (!run || !run->isActive())
        return false;
    if (run->state() == Run::State::queued) {
        run->finish(Run::State::cancelled, std::nullopt, ToolError::cancelled().description());
        afterEnd(run);
        return true;
    }
    // A paused run notices the cancel within its wait; a stopped child is killed as it is.
    run->m_watcher->future().cancel();
    return true;
}

bool RunList::pause(const QString &id) {
    Run *run = find(id);
    if (!run || run->state() != Run::State::running || !run->m_pause)
        return false;
    // Asked before the tick noticed it: a run that reached a pause point may pause.
    if (!run->m_pause->reachedPausePoint())
        return false;
    run->m_pausable = true;
    run->m_pause->pause();
    run->setState(Run::State::paused);
    changed(run);
    return true;
}

bool RunList::resume(const QString &id) {
    Run *run = find(id);
    if (!run || run->state() != Run::State::paused || !run->m_pause)
        return false;
    run->m_pause->resume();
    run->setState(Run::State::running);
    changed(run);
    return true;
}

Run *RunList::retry(const QString &id) {
    const Run *run = find(id);
    if (!run)
        return nullptr;
    return enqueue(run->tool(), run->files(), run->options());
}

void RunList::clearFinished() {
    for (int row = int(m_runs.size()) - 1; row >= 0; --row) {
        if (m_runs.at(row)->isActive())
            continue;
        beginRemoveRows({}, row, row);
        Run *run = m_runs.takeAt(row);
        endRemoveRows();
        if (run->isInterrupted() && m_journal)
            m_journal->forget(run->id());
        run->deleteLater();
    }
    Q_EMIT countsChanged();
}

void RunList::restoreInterrupted(const QList<QJsonObject> &records,
                                 const std::function<std::optional<ToolDefinition>(const QString &)> &lookup) {
    for (const QJsonObject &record : records) {
        std::unique_ptr<Run> run = Run::fromJson(record, lookup, m_isHeavy);
        if (!run) {
            // A tool that no longer exists: nothing can run it again; what it made still goes.
            for (const QJsonValue &path : record.value(QStringLiteral("partial")).toArray())
                removePartial(path.toString());
            if (m_journal)
                m_journal->forget(record.value(QStringLiteral("id")).toString());
            continue;
        }
        for (const QString &path : std::as_const(run->m_partial))
            removePartial(path);
        run->m_partial.clear();
        run->m_interrupted = true;
        run->m_state = Run::State::failed;
        run->m_error = QStringLiteral("Interrompu : Tobrix s'est arrêté pendant ce traitement.");
        if (!run->m_endedAt.isValid())
            run->m_endedAt = run->m_startedAt.isValid() ? run->m_startedAt : run->m_queuedAt;
        Run *kept = run.release();
        kept->setParent(this);
        const int row = int(m_runs.size());
        beginInsertRows({}, row, row);
        m_runs.append(kept);
        endInsertRows();
    }
    Q_EMIT countsChanged();
}

bool RunList::hasInterrupted() const {
    return std::any_of(m_runs.cbegin(), m_runs.cend(), [](const Run *run) { return run->isInterrupted(); });
}

Run *RunList::resumeInterrupted(const QString &id) {
    const Run *run = find(id);
    if (!run || !run->isInterrupted())
        return nullptr;
    Run *again = enqueue(run->tool(), run->files(), run->options());
    dismiss(id);
    return again;
}

bool RunList::dismiss(const QString &id) {
    Run *run = find(id);
    if (!run || run->isActive())
        return false;
    if (run->isInterrupted() && m_journal)
        m_journal->forget(id);
    const int row = int(m_runs.indexOf(run));
    beginRemoveRows({}, row, row);
    m_runs.removeAt(row);
    endRemoveRows();
    run->deleteLater();
    Q_EMIT countsChanged();
    return true;
}

QJsonArray RunList::toJson() const {
    QJsonArray array;
    for (const Run *run : m_runs)
        array << run->toJson();
    return array;
}
