#pragma once

#include "app/navitem.h"
#include "core/droppedfile.h"
#include "core/tooldefinition.h"
#include "core/toolengine.h"
#include "platform/defaults.h"
#include "stores/favoritesstore.h"
#include "stores/historystore.h"
#include "stores/remoteplatform.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>

#include <optional>

// What a run gives back to the UI thread (defined with the model).
struct RunOutcome;

// The application's state and every user action that is more than a view change: receiving
// files, suggesting tools, opening a tool with fresh options and running it. Created once by
// main and handed to the views; owns the history, the favourites and the remote client.
// Lives on the UI thread; runs go to its own thread pool and come back through a watcher.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(NavItem selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The same destination as one text ("home", "category:audio"), for the sidebar's bindings.
    Q_PROPERTY(QString selectionKey READ selectionKey WRITE setSelectionKey NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList pendingFiles READ pendingFilesVariant NOTIFY pendingFilesChanged)
    Q_PROPERTY(bool showSuggestions READ showSuggestions WRITE setShowSuggestions NOTIFY showSuggestionsChanged)
    // A tool map (see toolToVariant), or null when no detail screen is open.
    Q_PROPERTY(QVariant presentedTool READ presentedToolVariant NOTIFY presentedToolChanged)
    Q_PROPERTY(QVariantMap options READ optionsVariant WRITE setOptionsVariant NOTIFY optionsChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // A result map (see resultToVariant), or null.
    Q_PROPERTY(QVariant lastResult READ lastResultVariant NOTIFY lastResultChanged)
    // The French text of the last failure, or null.
    Q_PROPERTY(QVariant errorMessage READ errorMessageVariant NOTIFY errorMessageChanged)
    Q_PROPERTY(
        bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY showCommandPaletteChanged)
    Q_PROPERTY(HistoryStore *history READ history CONSTANT)
    Q_PROPERTY(FavoritesStore *favorites READ favorites CONSTANT)
    Q_PROPERTY(RemotePlatform *remote READ remote CONSTANT)
    // Computed from the pending files each time it is read.
    Q_PROPERTY(QVariantList suggestedTools READ suggestedToolsVariant NOTIFY pendingFilesChanged)

public:
    // `defaults` and `remoteSetup` default to the user's; tests hand in temporary ones.
    explicit AppModel(Defaults defaults = Defaults(), RemoteSetup remoteSetup = {}, QObject *parent = nullptr);
    ~AppModel() override;

    NavItem selection() const { return m_selection; }
    void setSelection(const NavItem &item);
    QString selectionKey() const { return m_selection.key(); }
    void setSelectionKey(const QString &key);

    const QList<DroppedFile> &pendingFiles() const { return m_pendingFiles; }
    QVariantList pendingFilesVariant() const;
    bool showSuggestions() const { return m_showSuggestions; }
    void setShowSuggestions(bool show);
    const std::optional<ToolDefinition> &presentedTool() const { return m_presentedTool; }
    QVariant presentedToolVariant() const;
    const ToolOptions &options() const { return m_options; }
    void setOptions(const ToolOptions &options);
    QVariantMap optionsVariant() const;
    void setOptionsVariant(const QVariantMap &values);
    bool isRunning() const { return m_isRunning; }
    double progress() const { return m_progress; }
    const std::optional<ToolResult> &lastResult() const { return m_lastResult; }
    QVariant lastResultVariant() const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QVariant errorMessageVariant() const;
    bool showCommandPalette() const { return m_showCommandPalette; }
    void setShowCommandPalette(bool show);

    HistoryStore *history() const { return m_history; }
    FavoritesStore *favorites() const { return m_favorites; }
    RemotePlatform *remote() const { return m_remote; }

    // Called once when the main window first shows: syncs the remote documents if stale.
    Q_INVOKABLE void appeared();

    // The built-in tools of `category` followed by the remote extras of that category.
    QList<ToolDefinition> tools(ToolCategory category) const;
    Q_INVOKABLE QVariantList tools(const QString &categoryRaw) const;
    // The built-in catalog followed by every remote extra (the command palette's list).
    QList<ToolDefinition> allTools() const;
    Q_INVOKABLE QVariantList allToolsVariant() const;
    // The command palette's rows for `query`: matching built-in tools then remote extras, at most
    // 40 (see paletteResults).
    QList<ToolDefinition> paletteResults(const QString &query) const;
    Q_INVOKABLE QVariantList paletteResultsVariant(const QString &query) const;
    // A built-in tool, else the first remote extra with that id.
    std::optional<ToolDefinition> toolByID(const QString &id) const;

    // Built-in tools accepting an extension of the pending files, plus hash-generator; ready
    // before soon, then by name (plain code-unit order).
    QList<ToolDefinition> suggestedTools() const;
    QVariantList suggestedToolsVariant() const;

    // Every URL becomes a pending file; a non-empty list opens the suggestions.
    Q_INVOKABLE void handleDrop(const QList<QUrl> &urls);
    // The detail screen's drop: the URLs, inspected in order, replace the pending files; no
    // suggestions open.
    Q_INVOKABLE void replacePendingFiles(const QList<QUrl> &urls);
    // Asks the window to show its file chooser (importFilesRequested); the window hands the
    // chosen URLs to handleDrop, and a cancel changes nothing.
    Q_INVOKABLE void importFilesPanel();

    // Opens the detail screen of `tool` with fresh options; `files`, when not empty, replace the
    // pending files; a tool that takes no files starts without any.
    void openTool(const ToolDefinition &tool, const QList<DroppedFile> &files = {});
    // The same for a tool named by id (built-in or remote); unknown ids do nothing.
    Q_INVOKABLE void openTool(const QString &id);
    // Closes the detail screen.
    Q_INVOKABLE void dismissTool();
    // Sets one option of the presented tool from a view; false for an unknown name or value.
    Q_INVOKABLE bool setOption(const QString &name, const QVariant &value);

    // Runs the presented tool on the pending files off the UI thread; the outcome arrives as
    // lastResult (and a history entry) or errorMessage, then runFinished().
    Q_INVOKABLE void run();
    // Asks the run under way to stop: it removes what it made, records nothing and ends with
    // errorMessage "Traitement annulé.". Nothing happens when no run is going.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void selectionChanged();
    void pendingFilesChanged();
    void showSuggestionsChanged();
    void presentedToolChanged();
    void optionsChanged();
    void isRunningChanged();
    void progressChanged();
    void lastResultChanged();
    void errorMessageChanged();
    void showCommandPaletteChanged();
    void importFilesRequested();
    void runFinished();

private:
    void setPendingFiles(const QList<DroppedFile> &files);
    void setRunning(bool running);
    void setProgress(double value);
    void setLastResult(const std::optional<ToolResult> &result);
    void setErrorMessage(const std::optional<QString> &message);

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
    HistoryStore *m_history;                     // child of this model
    FavoritesStore *m_favorites;                 // child of this model
    RemotePlatform *m_remote;                    // child of this model
    QFutureWatcher<RunOutcome> *m_run = nullptr; // the run under way, child of this model
    // Declared last so it is destroyed first: a run still under way finishes before the
    // members its progress and outcome reach go away.
    QThreadPool m_pool;
};
