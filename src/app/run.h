#pragma once

#include "core/changejournal.h"
#include "core/droppedfile.h"
#include "core/runcontext.h"
#include "core/tooldefinition.h"
#include "core/toolengine.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// A finished run's result as the detail sheet and the runs panel show it.
class RunResult : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(bool hasText READ hasText CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    // Local paths, or the URL text of an output that is not a file.
    Q_PROPERTY(QStringList outputs READ outputs CONSTANT)
    // The first output that is a local file, empty when none is.
    Q_PROPERTY(QString firstFile READ firstFile CONSTANT)
    // A double for QML, which has no 64-bit integer.
    Q_PROPERTY(double bytesSaved READ bytesSavedValue CONSTANT)
    Q_PROPERTY(double secondsSaved READ secondsSaved CONSTANT)

public:
    explicit RunResult(ToolResult result, QObject *parent = nullptr);

    const ToolResult &value() const { return m_result; }
    QString summary() const { return m_result.summary; }
    bool hasText() const { return m_result.text.has_value(); }
    QString text() const { return m_result.text.value_or(QString()); }
    QStringList outputs() const;
    QString firstFile() const;
    qint64 bytesSaved() const { return m_result.bytesSaved; }
    double bytesSavedValue() const { return double(m_result.bytesSaved); }
    double secondsSaved() const { return m_result.secondsSaved; }

private:
    ToolResult m_result;
};

// What a run gave back to the UI thread: a result, or the text of its failure.
struct RunOutcome {
    std::optional<ToolResult> result;
    QString error;
};

// One run of one tool: what it runs on (the files and a copy of the options, taken when it was
// asked for), where it stands, and how it ended. Made and driven by the run list (RunList),
// which alone changes its state; the views read it. Lives on the UI thread.
class Run : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString runId READ id CONSTANT)
    Q_PROPERTY(QString toolId READ toolId CONSTANT)
    Q_PROPERTY(QString toolName READ toolName CONSTANT)
    Q_PROPERTY(QString hex READ hex CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    // The files' names, and the same as one short line ("a.mp4", "a.mp4 et 2 autres").
    Q_PROPERTY(QStringList fileNames READ fileNames CONSTANT)
    Q_PROPERTY(QString filesText READ filesText CONSTANT)
    Q_PROPERTY(bool heavy READ heavy CONSTANT)
    // "queued", "running", "paused", "done", "failed" or "cancelled".
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    // The state in French ("En attente", "En cours"…).
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    // Queued, running or paused.
    Q_PROPERTY(bool active READ isActive NOTIFY stateChanged)
    // 0 to 1; 0 while the tool has said nothing of its progress.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The run can be paused now: it is going and has reached a point where it can wait.
    Q_PROPERTY(bool canPause READ canPause NOTIFY pausableChanged)
    // Elapsed time, and the time left when the tool reports progress, as one French line.
    Q_PROPERTY(QString timeText READ timeText NOTIFY timesChanged)
    Q_PROPERTY(RunResult *result READ result NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // A run the last window left waiting or going (a crash, a logout, a power cut): the panel
    // offers "Reprendre" (from the start) and "Ignorer"; nothing runs it again unasked.
    Q_PROPERTY(bool interrupted READ isInterrupted CONSTANT)
    // A recipe's run: the step it is at ("Étape 2/3 : PDF OCR"); empty for a tool's run.
    Q_PROPERTY(QString stepText READ stepText NOTIFY stepChanged)
    // How many changes the run made to the user's files, as its journal recorded them (known
    // once it ends); the id its journal and its history entry share.
    Q_PROPERTY(int changeCount READ changeCount NOTIFY stateChanged)
    Q_PROPERTY(QString changeRunId READ changeRunId CONSTANT)

public:
    enum class State { queued, running, paused, done, failed, cancelled };
    Q_ENUM(State)

    Run(QString id, ToolDefinition tool, QList<DroppedFile> files, ToolOptions options, bool heavy,
        QObject *parent = nullptr);
    ~Run() override;

    QString id() const { return m_id; }
    const ToolDefinition &tool() const { return m_tool; }
    QString toolId() const { return m_tool.id; }
    QString toolName() const { return m_tool.name; }
    QString hex() const;
    QString symbol() const { return m_tool.systemImage; }
    const QList<DroppedFile> &files() const { return m_files; }
    const ToolOptions &options() const { return m_options; }
    QStringList fileNames() const;
    QString filesText() const;
    bool heavy() const { return m_heavy; }

    State state() const { return m_state; }
    QString stateName() const;
    QString stateText() const;
    bool isActive() const { return m_state == State::queued || m_state == State::running || m_state == State::paused; }
    bool isFinished() const { return !isActive(); }
    double progress() const { return m_progress; }
    bool canPause() const;
    QString timeText() const;
    RunResult *result() const { return m_result; }
    const std::optional<ToolResult> &toolResult() const { return m_toolResult; }
    QString error() const { return m_error; }
    bool isInterrupted() const { return m_interrupted; }
    int changeCount() const { return m_changeCount; }
    QString changeRunId() const { return m_changeRunId; }
    // What the run has made so far (the paths its context adopted), while it goes.
    const QStringList &partialOutputs() const { return m_partial; }

    QDateTime queuedAt() const { return m_queuedAt; }
    QDateTime startedAt() const { return m_startedAt; }
    QDateTime endedAt() const { return m_endedAt; }
    // Seconds spent running, pauses left out.
    double elapsedSeconds() const;
    // The time left judged from the progress so far; nothing before the tool reports any.
    std::optional<double> remainingSeconds() const;

    // The run as the stores keep it: id, tool, files, options, state, times, progress, outputs
    // (with the summary and text) and error.
    QJsonObject toJson() const;
    // A run read back from toJson; nothing when the tool is unknown or the record is not one.
    // `lookup` finds a tool by id (built-in or remote).
    static std::unique_ptr<Run> fromJson(const QJsonObject &json,
                                         const std::function<std::optional<ToolDefinition>(const QString &)> &lookup,
                                         const std::function<bool(const QString &)> &isHeavy);

    // "12 s", "3 min 05 s", "1 h 02 min".
    static QString durationText(double seconds);

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    void pausableChanged();
    void timesChanged();
    void stepChanged();

public:
    // The id of a recipe's run ("recipe:NAME"), whose steps are the recipe's.
    static constexpr auto kRecipePrefix = "recipe:";
    bool isRecipe() const { return m_tool.id.startsWith(QLatin1String(kRecipePrefix)); }
    QString stepText() const { return m_stepText; }

private:
    friend class RunList;
    void setStepText(const QString &text) {
        if (text != m_stepText) {
            m_stepText = text;
            Q_EMIT stepChanged();
        }
    }
    void setState(State state);
    void setProgress(double progress);
    void finish(State state, std::optional<ToolResult> result, QString error);

    QString m_id;
    ToolDefinition m_tool;
    QList<DroppedFile> m_files;
    ToolOptions m_options;
    bool m_heavy = false;
    State m_state = State::queued;
    double m_progress = 0;
    QString m_stepText;
    std::optional<ToolResult> m_toolResult;
    RunResult *m_result = nullptr; // child of this run
    QString m_error;
    QDateTime m_queuedAt;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
    // Time spent paused, and since when the run is paused.
    qint64 m_pausedMs = 0;
    QDateTime m_pausedSince;
    bool m_pausable = false;
    // While it runs: the watcher of its future (a child of this run) and its pause switch.
    QFutureWatcher<RunOutcome> *m_watcher = nullptr;
    std::shared_ptr<PauseSwitch> m_pause;
    // The running operation's context, shared with the worker so the list can read what it
    // adopted; and the last list of those paths written to the journal.
    struct ContextSlot {
        QMutex lock;
        std::optional<RunContext> context;
    };
    std::shared_ptr<ContextSlot> m_context;
    QStringList m_partial;
    bool m_interrupted = false;
    QString m_changeRunId;
    int m_changeCount = 0;
    std::shared_ptr<ChangeJournal> m_changes; // while it runs
};
