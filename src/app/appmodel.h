#pragma once

#include "app/filelistmodel.h"
#include "app/historylistmodel.h"
#include "app/navitem.h"
#include "app/recipebook.h"
#include "app/runlist.h"
#include "app/settingsmodel.h"
#include "app/toollistmodel.h"
#include "app/toolsession.h"
#include "app/watchbook.h"
#include "core/droppedfile.h"
#include "core/tooldefinition.h"
#include "core/toolengine.h"
#include "platform/defaults.h"
#include "services/audiorecorder.h"
#include "stores/favoritesstore.h"
#include "stores/historystore.h"
#include "stores/remoteplatform.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>

#include <optional>

// What a transcription gives back to the UI thread (defined with the dictation).
struct DictationOutcome;

// The application's state and every user action that is more than a view change: receiving
// files, suggesting tools, opening a tool with fresh options and running it. Created once by
// main and handed to the views; owns the history, the favourites and the remote client.
// Lives on the UI thread. Every run is an object of the run list (`queue`), which schedules them;
// the open tool's sheet follows the latest run of its own tool (`currentRun`), and `isRunning`,
// `progress`, `lastResult` and `errorMessage` are that run's.
class DatabaseRunJournal;

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(NavItem selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The same destination as one text ("home", "category:audio"), for the sidebar's bindings.
    Q_PROPERTY(QString selectionKey READ selectionKey WRITE setSelectionKey NOTIFY selectionChanged)
    Q_PROPERTY(bool showSuggestions READ showSuggestions WRITE setShowSuggestions NOTIFY showSuggestionsChanged)
    // The open tool's run is queued or going (or a dictation is being transcribed).
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(
        bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY showCommandPaletteChanged)
    Q_PROPERTY(HistoryStore *history READ history CONSTANT)
    // Why the history could not keep the last run (a read-only home); empty while it saves.
    Q_PROPERTY(QString historyProblem READ historyProblem NOTIFY historyProblemChanged)
    Q_PROPERTY(FavoritesStore *favorites READ favorites CONSTANT)
    Q_PROPERTY(RemotePlatform *remote READ remote CONSTANT)
    // The tool detail sheet's state and actions.
    Q_PROPERTY(ToolSession *session READ session CONSTANT)
    // The pending files in drop order: the first six as rows, `count` counting them all.
    Q_PROPERTY(FileListModel *droppedFiles READ droppedFiles CONSTANT)
    // The tools that take the pending files (see suggestedTools).
    Q_PROPERTY(ToolListModel *suggestions READ suggestions CONSTANT)
    // The same tools by the kind of file they act on: {kind (raw, empty for several), tools}.
    Q_PROPERTY(QVariantList suggestionGroups READ suggestionGroups NOTIFY suggestionGroupsChanged)
    // The tools of the selected category (see tools), empty when the selection is no category.
    Q_PROPERTY(ToolListModel *categoryTools READ categoryTools CONSTANT)
    Q_PROPERTY(ToolListModel *favoriteTools READ favoriteTools CONSTANT)
    Q_PROPERTY(ToolListModel *recentTools READ recentTools CONSTANT)
    Q_PROPERTY(ToolListModel *popularTools READ popularTools CONSTANT)
    // The command palette's rows for its query (see paletteResults).
    Q_PROPERTY(PaletteModel *palette READ palette CONSTANT)
    // The history's runs and totals.
    Q_PROPERTY(HistoryListModel *runs READ runs CONSTANT)
    // Every run of this session and the queue that starts them (the runs panel).
    Q_PROPERTY(RunList *queue READ queue CONSTANT)
    // The sheet's latest run (see currentRun()), for what its result shows beside the outcome.
    Q_PROPERTY(Run *currentRun READ currentRun NOTIFY currentRunChanged)
    // Moves whenever the undo journal may have changed (an undo here, a run of another process):
    // bindings on pendingChanges() name it to be read again.
    Q_PROPERTY(int undoRevision READ undoRevision NOTIFY undoRevisionChanged)
    // The settings screen's state.
    Q_PROPERTY(SettingsModel *settings READ settings CONSTANT)
    // The recipes ("Recettes").
    Q_PROPERTY(RecipeBook *recipes READ recipes CONSTANT)
    // The watched folders ("Dossiers surveillés").
    Q_PROPERTY(WatchBook *watchFolders READ watchFolders CONSTANT)
    // The folder the file choosers open in: where the last import was chosen, else the home folder.
    Q_PROPERTY(QString importFolder READ importFolder NOTIFY importFolderChanged)
    // Dictation capture is on (speak-to-text, speak-fr-en).
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // A tool request is being sent / its description reworded (the request screen's busy states).
    Q_PROPERTY(bool submittingRequest READ submittingRequest NOTIFY submittingRequestChanged)
    Q_PROPERTY(bool reformulating READ reformulating NOTIFY reformulatingChanged)

public:
    // `defaults` and `remoteSetup` default to the user's; tests hand in temporary ones.
    explicit AppModel(Defaults defaults = Defaults(), RemoteSetup remoteSetup = {}, QObject *parent = nullptr);
    ~AppModel() override;

    // The settings this model was made with (their database holds the stores).
    const Defaults &defaults() const { return m_defaults; }
    RecipeBook *recipes() const;
    WatchBook *watchFolders() const;

    NavItem selection() const { return m_selection; }
    void setSelection(const NavItem &item);
    QString selectionKey() const { return m_selection.key(); }
    void setSelectionKey(const QString &key);

    const QList<DroppedFile> &pendingFiles() const { return m_pendingFiles; }
    bool showSuggestions() const { return m_showSuggestions; }
    void setShowSuggestions(bool show);
    const std::optional<ToolDefinition> &presentedTool() const { return m_presentedTool; }
    const ToolOptions &options() const { return m_options; }
    void setOptions(const ToolOptions &options);
    bool isRunning() const { return m_isRunning; }
    double progress() const { return m_progress; }
    const std::optional<ToolResult> &lastResult() const { return m_lastResult; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool showCommandPalette() const { return m_showCommandPalette; }
    void setShowCommandPalette(bool show);

    HistoryStore *history() const { return m_history; }
    QString historyProblem() const { return m_history->saveProblem(); }
    FavoritesStore *favorites() const { return m_favorites; }
    RemotePlatform *remote() const { return m_remote; }
    ToolSession *session() const { return m_session; }
    FileListModel *droppedFiles() const { return m_droppedFiles; }
    ToolListModel *suggestions() const { return m_suggestions; }
    QVariantList suggestionGroups() const { return m_suggestionGroupsShown; }
    ToolListModel *categoryTools() const { return m_categoryTools; }
    ToolListModel *favoriteTools() const { return m_favoriteTools; }
    ToolListModel *recentTools() const { return m_recentTools; }
    ToolListModel *popularTools() const { return m_popularTools; }
    PaletteModel *palette() const { return m_palette; }
    HistoryListModel *runs() const { return m_runs; }
    RunList *queue() const { return m_queue; }
    // The window's own: keeps its queue in the stores' database from now on, and lists the runs
    // the last window left waiting or going as interrupted (see RunList::restoreInterrupted).
    // Only the one window of the user does this; other models (tests, helpers) keep nothing.
    void keepQueue();
    SettingsModel *settings() const { return m_settings; }
    // The run the open tool's sheet shows: its latest run, or none since it was opened.
    Run *currentRun() const { return m_current; }

    // Called once when the main window first shows: syncs the remote documents if stale.
    Q_INVOKABLE void appeared();

    // The built-in tools of `category` followed by the remote extras of that category.
    QList<ToolDefinition> tools(ToolCategory category) const;
    // The built-in catalog followed by every remote extra (the command palette's list).
    QList<ToolDefinition> allTools() const;
    // The command palette's rows for `query`: matching built-in tools then remote extras, at most
    // 40 (see paletteResults).
    QList<ToolDefinition> paletteResults(const QString &query) const;
    // A built-in tool, else the first remote extra with that id.
    std::optional<ToolDefinition> toolByID(const QString &id) const;

    // Built-in tools accepting an extension of the pending files, plus hash-generator, in the
    // order of ToolTables::suggestions with the user's favourites and runs.
    QList<ToolDefinition> suggestedTools() const;

    // Every URL becomes a pending file; a non-empty list opens the suggestions.
    Q_INVOKABLE void handleDrop(const QList<QUrl> &urls);
    // The detail screen's drop: the URLs, inspected in order, replace the pending files; no
    // suggestions open.
    Q_INVOKABLE void replacePendingFiles(const QList<QUrl> &urls);
    // Puts the pending files in a new order: `order` holds, for each place, the index of the file
    // that goes there. False (and nothing changes) when it is not a permutation of the list.
    bool reorderPendingFiles(const QList<int> &order);
    // Asks the window to show its file chooser (importFilesRequested); the window hands the
    // chosen URLs to importChosen, and a cancel changes nothing.
    Q_INVOKABLE void importFilesPanel();
    // The same with a folder chooser (importFolderRequested).
    Q_INVOKABLE void importFolderPanel();
    // What a chooser gave: with a tool's sheet open and something in the choice that tool takes,
    // the choice replaces the pending files (as a drop on the sheet does); otherwise it is a drop
    // (the sheet closes and the suggestions open). The choice's folder becomes importFolder.
    Q_INVOKABLE void importChosen(const QList<QUrl> &urls);
    QString importFolder() const;
    // The type menu of the file choosers: with a tool's sheet open, the types that tool takes
    // ({name, extensions}), then "Tous les fichiers" (extensions empty); that entry alone otherwise.
    Q_INVOKABLE QVariantList importFilters() const;

    // Opens the detail screen of `tool` with fresh options; `files`, when not empty, replace the
    // pending files; a tool that takes no files starts without any.
    void openTool(const ToolDefinition &tool, const QList<DroppedFile> &files = {});
    // The same for a tool named by id (built-in or remote); unknown ids do nothing.
    Q_INVOKABLE void openTool(const QString &id);
    // Closes the detail screen.
    Q_INVOKABLE void dismissTool();
    // Sets one option of the presented tool from a view; false for an unknown name or value.
    Q_INVOKABLE bool setOption(const QString &name, const QVariant &value);
    // Adds the tool to the favourites, or takes it out.
    Q_INVOKABLE void toggleFavorite(const QString &id);

    // Queues a run of the presented tool on the pending files with a copy of the options; it
    // becomes the sheet's run. Its outcome arrives as lastResult (and a history entry) or
    // errorMessage, then runFinished(), unless the sheet moved to another tool meanwhile. A run
    // of the same tool still going is left to go on: GO again queues one more.
    Q_INVOKABLE void run();
    // Asks the sheet's run (and only that one) to stop: it removes what it made, records nothing
    // and ends with errorMessage "Traitement annulé.". Nothing happens when it is not going.
    Q_INVOKABLE void cancel();

    // Undo. `changeRunId` is a run's journal id (Run::changeRunId, a history entry's id).
    // How many of the run's changes are not put back yet (0 for a run that changed nothing).
    Q_INVOKABLE int pendingChanges(const QString &changeRunId, int revision = 0) const;
    // What an undo would do, looked at now: {"summary", "lines" (what will be put back),
    // "skipped" (what will be left, with the reason)}.
    Q_INVOKABLE QVariantMap undoPreview(const QString &changeRunId) const;
    // Takes the run back and records the undo in the history; the report's French text.
    Q_INVOKABLE QString undoChanges(const QString &changeRunId);
    int undoRevision() const { return m_undoRevision; }
    // Queues a run of any tool from outside the sheet (the command line's --queue): the files
    // as they are, the options as given. Nothing for an unknown tool id.
    Run *enqueue(const QString &toolId, const QList<DroppedFile> &files, const ToolOptions &options);
    // How long the last finished run took, in seconds (0 before any).
    double lastRunSeconds() const { return m_lastRunSeconds; }

    // Dictation (defined in dictation.cpp). startRecording clears the last outcome and starts the
    // microphone; without one errorMessage says "Aucun micro détecté.".
    // stopRecordingAndTranscribe stops it and transcribes the capture off the UI thread (into
    // English when `translate`): the text becomes lastResult, goes to the clipboard and, with a
    // tool presented, into the history; a failure becomes errorMessage. Does nothing when not
    // recording.
    bool isRecording() const { return m_isRecording; }
    AudioRecorder *recorder() const { return m_recorder; }
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecordingAndTranscribe(bool translate);

    // Tool requests (defined in toolrequests.cpp), both off the UI thread. submitToolRequest posts
    // the four fields, unchanged, with this installation's identifier to the maker's API (12 s at
    // most) and ends with toolRequestFinished: an empty text when the server took it, else the
    // French reason. reformulateRequest asks the chosen AI provider to reword a description;
    // requestReformulated brings the answer, before reformulatingChanged tells the end; a failure
    // brings nothing (it is not shown).
    // A call while the same operation is under way is ignored.
    bool submittingRequest() const { return m_submitting != nullptr; }
    bool reformulating() const { return m_reformulating != nullptr; }
    Q_INVOKABLE void submitToolRequest(const QString &name, const QString &email, const QString &category,
                                       const QString &description);
    Q_INVOKABLE void reformulateRequest(const QString &description);

Q_SIGNALS:
    void selectionChanged();
    void historyProblemChanged();
    void pendingFilesChanged();
    void showSuggestionsChanged();
    void presentedToolChanged();
    void optionsChanged();
    void isRunningChanged();
    void progressChanged();
    void lastResultChanged();
    void errorMessageChanged();
    void showCommandPaletteChanged();
    void suggestionGroupsChanged();
    void importFilesRequested();
    void importFolderRequested();
    void importFolderChanged();
    void runFinished();
    void currentRunChanged();
    void undoRevisionChanged();
    void isRecordingChanged();
    void submittingRequestChanged();
    void reformulatingChanged();
    void toolRequestFinished(const QString &error);
    void requestReformulated(const QString &text);

private:
    void setPendingFiles(const QList<DroppedFile> &files);
    void setRunning(bool running);
    void setProgress(double value);
    void setLastResult(const std::optional<ToolResult> &result);
    void setErrorMessage(const std::optional<QString> &message);
    void followStores();
    // Reads the suggestions (flat and grouped) again.
    void refreshSuggestions();
    void setCurrentRun(Run *run);
    void followCurrentRun();
    void runEnded(Run *run);

    Defaults m_defaults;
    NavItem m_selection;
    QList<DroppedFile> m_pendingFiles;
    bool m_showSuggestions = false;
    std::optional<ToolDefinition> m_presentedTool;
    ToolOptions m_options;
    bool m_isRunning = false;
    double m_progress = 0;
    std::optional<ToolResult> m_lastResult;
    std::optional<QString> m_errorMessage;
    bool m_showCommandPalette = false;
    double m_lastRunSeconds = 0;
    HistoryStore *m_history;     // child of this model
    FavoritesStore *m_favorites; // child of this model
    RemotePlatform *m_remote;    // child of this model
    RunList *m_queue = nullptr;  // child of this model
    std::unique_ptr<DatabaseRunJournal> m_journal;
    int m_undoRevision = 0;
    QPointer<Run> m_current; // a row of m_queue
    QList<QMetaObject::Connection> m_currentLinks;
    AudioRecorder *m_recorder = new AudioRecorder(this);
    bool m_isRecording = false;
    QFutureWatcher<DictationOutcome> *m_dictation = nullptr; // the transcription under way, child
    // The tool request being sent and the rewording under way, children of this model.
    QFutureWatcher<std::optional<QString>> *m_submitting = nullptr;
    QFutureWatcher<std::optional<QString>> *m_reformulating = nullptr;
    // The views' models, children of this model.
    ToolSession *m_session;
    FileListModel *m_droppedFiles;
    ToolListModel *m_suggestions;
    QList<ToolListModel *> m_suggestionGroups; // reused from one drop to the next
    QVariantList m_suggestionGroupsShown;
    ToolListModel *m_categoryTools;
    ToolListModel *m_favoriteTools;
    ToolListModel *m_recentTools;
    ToolListModel *m_popularTools;
    PaletteModel *m_palette;
    HistoryListModel *m_runs;
    SettingsModel *m_settings;
    mutable RecipeBook *m_recipes = nullptr; // made when the recipes are first shown
    mutable WatchBook *m_watchFolders = nullptr;
    // Declared last so it is destroyed first: a run still under way finishes before the
    // members its progress and outcome reach go away.
    QThreadPool m_pool;
};
