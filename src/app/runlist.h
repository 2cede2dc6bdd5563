#pragma once

#include "app/run.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>

// Where the run list writes each change of a run (queued, started, paused, ended…), so that a
// store can keep the queue. The list calls it on the UI thread with the run's JSON (Run::toJson);
// progress alone is not written.
class RunJournal {
public:
    virtual ~RunJournal() = default;
    virtual void write(const QJsonObject &run) = 0;
    // The user set an interrupted run aside ("Ignorer") or ran it again ("Reprendre").
    virtual void forget(const QString &id) { Q_UNUSED(id); }
};

// The journal of a window that keeps nothing beyond its session: the last record of each run.
class MemoryRunJournal : public RunJournal {
public:
    void write(const QJsonObject &run) override { m_runs.insert(run.value(QStringLiteral("id")).toString(), run); }
    const QHash<QString, QJsonObject> &runs() const { return m_runs; }

private:
    QHash<QString, QJsonObject> m_runs;
};

// Every run of this session, newest first, and the queue that starts them: a light tool's run
// starts at once; heavy ones (ToolDescriptor::heavy) run `heavyLimit` at a time in the order they
// were asked for, the others waiting as "En attente". A paused heavy run keeps its place.
// Runs go to a thread pool of the list's own (the scheduling is the list's, not the pool's);
// progress comes back through each run's future, at most 25 values a second per run.
// Lives on the UI thread; its rows are the Run objects ("run" role) for the runs panel.
class RunList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countsChanged)
    // Queued, running or paused runs: the toolbar's ring.
    Q_PROPERTY(int activeCount READ activeCount NOTIFY countsChanged)
    Q_PROPERTY(int heavyLimit READ heavyLimit WRITE setHeavyLimit NOTIFY heavyLimitChanged)
    // What happens once every run has ended: "none", "notify" (the default) or "suspend" (asked
    // for each time: it falls back to "notify" once done).
    Q_PROPERTY(QString whenDone READ whenDone WRITE setWhenDone NOTIFY whenDoneChanged)

public:
    enum Role { RunRole = Qt::UserRole + 1 };
    static constexpr int kMaxHeavyLimit = 4;

    // `isHeavy` tells a tool id's descriptor flag; `journal` (not owned, may be null) hears
    // every change of a run.
    explicit RunList(std::function<bool(const QString &)> isHeavy, QObject *parent = nullptr);
    ~RunList() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setJournal(RunJournal *journal) { m_journal = journal; }
    // Where each run records the changes it makes to the user's files (the undo journal): a
    // journal for the run's change id and tool, or null.
    using ChangeJournals = std::function<std::shared_ptr<ChangeJournal>(const QString &, const ToolDefinition &)>;
    void setChangeJournals(ChangeJournals journals) { m_changeJournals = std::move(journals); }

    int activeCount() const;
    int heavyLimit() const { return m_heavyLimit; }
    void setHeavyLimit(int limit);
    QString whenDone() const { return m_whenDone; }
    void setWhenDone(const QString &action);

    // A new run of `tool`, queued, and started when the queue allows it.
    Run *enqueue(const ToolDefinition &tool, const QList<DroppedFile> &files, const ToolOptions &options);
    // The runs in the list, newest first.
    const QList<Run *> &runs() const { return m_runs; }
    Q_INVOKABLE Run *find(const QString &id) const;
    // The runs of one tool, newest first.
    QList<Run *> runsOf(const QString &toolId) const;

    // Stops a run: a queued one ends at once, a running or paused one at its next check (what it
    // made is removed). False when the id names no active run.
    Q_INVOKABLE bool cancel(const QString &id);
    // Pauses a run that can pause (Run::canPause), or resumes it.
    Q_INVOKABLE bool pause(const QString &id);
    Q_INVOKABLE bool resume(const QString &id);
    // A new run of the same tool on the same files with the same options.
    Q_INVOKABLE Run *retry(const QString &id);
    // Takes ended runs out of the list.
    Q_INVOKABLE void clearFinished();

    // The runs a window left waiting or going when it ended without finishing them (records of
    // the journal, oldest first): what they had made is removed, and they are listed, ended, as
    // interrupted. Nothing starts.
    void restoreInterrupted(const QList<QJsonObject> &records,
                            const std::function<std::optional<ToolDefinition>(const QString &)> &lookup);
    bool hasInterrupted() const;
    // "Reprendre": an interrupted run runs again from the start, as a new run; the old one goes.
    Q_INVOKABLE Run *resumeInterrupted(const QString &id);
    // "Ignorer", or taking one ended run out of the list.
    Q_INVOKABLE bool dismiss(const QString &id);

    // Every run, as JSON (Run::toJson), newest first.
    QJsonArray toJson() const;

Q_SIGNALS:
    void countsChanged();
    void heavyLimitChanged();
    void whenDoneChanged();
    // A run changed state (queued, started, paused, resumed, ended).
    void runChanged(Run *run);
    void runEnded(Run *run);
    // The last active run ended: `runs` are those that ended since the list was last idle.
    void queueFinished(const QList<Run *> &runs);

private:
    void schedule();
    void start(Run *run);
    void ended(Run *run);
    void afterEnd(Run *run);
    void changed(Run *run);
    void tick();

    std::function<bool(const QString &)> m_isHeavy;
    RunJournal *m_journal = nullptr;
    ChangeJournals m_changeJournals;
    QList<Run *> m_runs; // children of this list, newest first
    QList<QPointer<Run>> m_endedSinceIdle;
    int m_heavyLimit = 1;
    QString m_whenDone = QStringLiteral("notify");
    // Moves the elapsed times on and notices runs that became pausable, while any run goes.
    QTimer m_ticker;
    // Declared last so it is destroyed first: every run has ended before the runs go.
    QThreadPool m_pool;
};
