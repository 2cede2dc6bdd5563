/*
 * Holds the window's state and turns user actions into changes of it. The constructor builds the
 * stores and list models and wires their signals: a new set of pending files (from a drop, a
 * chooser or a reorder) refreshes the suggestions and the dropped-file rows, and a favourite
 * change re-marks every list. openTool resets the options and picks a run of that tool that is
 * still going; run() queues a new one. setCurrentRun links the sheet to one run's signals, so
 * followCurrentRun copies that run's progress, result and error into the sheet's properties, and
 * runEnded records finished runs in the history. The undo calls open the database on each call and
 * bump m_undoRevision so that bindings read the counts again.
 */
#include "appmodel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/runjournal.h"
#include "stores/database.h"
#include "stores/undojournal.h"

#include "app/palettesearch.h"
#include "app/popular.h"
#include "app/tooltables.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The suggestions sheet lists the first six files received and counts the others.
constexpr int kShownDroppedFiles = 6;

} // namespace

AppModel::AppModel(Defaults defaults, RemoteSetup remoteSetup, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_history(new HistoryStore(defaults, this)),
      m_favorites(new FavoritesStore(defaults, this)),
      m_remote(new RemotePlatform(defaults, this, std::move(remoteSetup))),
      m_queue(new RunList(
          [](const QString &id) {
              // An id that ToolRunner does not know counts as not heavy, so only known heavy tools
              // count toward the queue's heavy limit.
              const ToolDescriptor *d = ToolRunner::descriptor(id);
              return d && d->heavy;
          },
          this)),
      m_session(new ToolSession(this)), m_droppedFiles(new FileListModel(kShownDroppedFiles, this)),
      m_suggestions(new ToolListModel([this] { return suggestedTools(); }, this)),
      m_categoryTools(new ToolListModel(
          [this] {
              // A selection that is not a category gives an empty list rather than failing.
              const auto category = m_selection.category();
              return category ? tools(*category) : QList<ToolDefinition>();
          },
          this)),
      m_favoriteTools(new ToolListModel([this] { return m_favorites->favoriteTools(); }, this)),
      m_recentTools(new ToolListModel([this] { return m_favorites->recentTools(); }, this)),
      m_popularTools(new ToolListModel(&Popular::tools, this)),
      m_palette(new PaletteModel([this] { return std::pair(ToolRegistry::all(), m_remote->extraTools()); }, this)),
      m_runs(new HistoryListModel(m_history, this)),
      m_settings(new SettingsModel(defaults, m_history, m_remote, this)) {
    // The limit is set once from the current setting before the connection, so the queue starts
    // right and then follows every later change.
    m_queue->setHeavyLimit(m_settings->heavyRunsAtOnce());
    connect(m_settings, &SettingsModel::heavyRunsAtOnceChanged, m_queue,
            [this] { m_queue->setHeavyLimit(m_settings->heavyRunsAtOnce()); });
    connect(m_queue, &RunList::runEnded, this, &AppModel::runEnded);
    // Every run records what it changes in the user's files, so that it can be taken back.
    m_queue->setChangeJournals([defaults](const QString &id, const ToolDefinition &tool) {
        // Each run gets its own journal, keyed by the run id and the tool. `defaults` is captured
        // by value, so the factory does not reach back into this model.
        return std::static_pointer_cast<ChangeJournal>(DatabaseChangeJournal::forRun(defaults, id, tool.id, tool.name));
    });
    // An undo or a run of another process shows in the counts of changes still to put back.
    connect(m_history, &HistoryStore::itemsChanged, this, [this] {
        // Only the change of the number matters; its value means nothing except as a new revision
        // for bindings to see.
        ++m_undoRevision;
        Q_EMIT undoRevisionChanged();
    });
    // Runs from the command line and stars set in another window show here as they happen.
    m_history->followOtherProcesses();
    connect(m_history, &HistoryStore::saveFailed, this, &AppModel::historyProblemChanged);
    m_favorites->followOtherProcesses();
    followStores();
}

AppModel::~AppModel() {
    // Blocks until every task in the pool has finished, before any member that such a task may
    // reach is destroyed.
    m_pool.waitForDone();
    // The runs still going when the window closes stay in the journal: the next start offers them.
    m_queue->setJournal(nullptr);
}

void AppModel::keepQueue() {
    // A second call does nothing, so the interrupted runs are restored at most once.
    if (m_journal)
        return;
    m_journal = std::make_unique<DatabaseRunJournal>(Database::forDefaults(m_defaults));
    // The interrupted runs are read before the queue is given the journal. Their ids resolve
    // against the built-in registry only, not the remote extras.
    m_queue->restoreInterrupted(m_journal->interrupted(), [](const QString &id) { return ToolRegistry::tool(id); });
    m_queue->setJournal(m_journal.get());
}

// The tool lists follow what they are read from: the selection, the pending files, the
// favourites and recents, the remote extras.
void AppModel::followStores() {
    connect(this, &AppModel::selectionChanged, m_categoryTools, &ToolListModel::refresh);
    // The favourites and runs order the suggestions of the next drop: a star given in the sheet
    // shows at once, but no card moves under the pointer.
    connect(this, &AppModel::pendingFilesChanged, this, &AppModel::refreshSuggestions);
    // The suggestion groups are not in `lists` below because they are created later, at each
    // refresh, so they are re-marked here separately.
    connect(m_favorites, &FavoritesStore::favoritesChanged, this, [this] {
        for (ToolListModel *group : std::as_const(m_suggestionGroups))
            group->setFavorites(m_favorites->favoriteIDs());
    });
    connect(this, &AppModel::pendingFilesChanged, this, [this] { m_droppedFiles->setFiles(m_pendingFiles); });
    connect(m_favorites, &FavoritesStore::favoritesChanged, m_favoriteTools, &ToolListModel::refresh);
    connect(m_favorites, &FavoritesStore::recentChanged, m_recentTools, &ToolListModel::refresh);
    connect(m_remote, &RemotePlatform::extraToolsChanged, m_categoryTools, &ToolListModel::refresh);
    connect(m_remote, &RemotePlatform::extraToolsChanged, m_palette, &ToolListModel::refresh);
    // The lambda captures this list by value, so it stays valid after followStores returns.
    const QList<ToolListModel *> lists{m_suggestions, m_categoryTools, m_favoriteTools,
                                       m_recentTools, m_popularTools,  m_palette};
    const auto markFavorites = [this, lists] {
        for (ToolListModel *list : lists)
            list->setFavorites(m_favorites->favoriteIDs());
    };
    connect(m_favorites, &FavoritesStore::favoritesChanged, this, markFavorites);
    // Called once right away so the stars are correct before any favourite changes.
    markFavorites();
}

void AppModel::setSelection(const NavItem &item) {
    // The equality guard keeps bindings from seeing a change signal when the same item is chosen
    // again.
    if (item == m_selection)
        return;
    m_selection = item;
    Q_EMIT selectionChanged();
}

void AppModel::setSelectionKey(const QString &key) {
    // A key that NavItem cannot parse is ignored and the selection stays as it was.
    if (const auto item = NavItem::fromKey(key))
        setSelection(*item);
}

void AppModel::setPendingFiles(const QList<DroppedFile> &files) {
    // There is no equality check here: every call emits, which refreshes the suggestions and the
    // dropped-file rows even when the list is unchanged.
    m_pendingFiles = files;
    Q_EMIT pendingFilesChanged();
}

void AppModel::setShowSuggestions(bool show) {
    if (show == m_showSuggestions)
        return;
    m_showSuggestions = show;
    Q_EMIT showSuggestionsChanged();
}

RecipeBook *AppModel::recipes() const {
    // The store is read when the screen first asks, not as the window starts.
    if (!m_recipes)
        m_recipes = new RecipeBook(const_cast<AppModel *>(this), m_defaults);
    return m_recipes;
}

WatchBook *AppModel::watchFolders() const {
    // The command line runs the watcher: beside the window's program in the build, on the PATH
    // once installed (the window's program is in the libexec folder).
    if (!m_watchFolders) {
        QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tobrix");
        // If no executable "tobrix" sits beside this program, the PATH is searched. The result may
        // be empty when neither place has one.
        if (!QFileInfo(program).isExecutable())
            program = QStandardPaths::findExecutable(QStringLiteral("tobrix"));
        m_watchFolders = new WatchBook(m_defaults, program, const_cast<AppModel *>(this));
    }
    return m_watchFolders;
}

void AppModel::setOptions(const ToolOptions &options) {
    if (options == m_options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
}

bool AppModel::setOption(const QString &name, const QVariant &value) {
    // The change is made on a copy, so a rejected name or value leaves m_options untouched and
    // emits nothing.
    ToolOptions options = m_options;
    if (!options.set(name, value))
        return false;
    setOptions(options);
    return true;
}

void AppModel::toggleFavorite(const QString &id) {
    m_favorites->toggleFavorite(id);
}

void AppModel::setShowCommandPalette(bool show) {
    if (show == m_showCommandPalette)
        return;
    m_showCommandPalette = show;
    Q_EMIT showCommandPaletteChanged();
}

void AppModel::setRunning(bool running) {
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void AppModel::setProgress(double value) {
    if (value == m_progress)
        return;
    m_progress = value;
    Q_EMIT progressChanged();
}

void AppModel::setLastResult(const std::optional<ToolResult> &result) {
    // This only skips when both the old and the new result are empty; a present result is always
    // assigned and announced.
    if (!result && !m_lastResult)
        return;
    m_lastResult = result;
    Q_EMIT lastResultChanged();
}

void AppModel::setErrorMessage(const std::optional<QString> &message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void AppModel::appeared() {
    m_remote->syncIfNeeded();
    // Watched folders are watched while the window is open (by its own watcher when no
    // background one runs).
    watchFolders();
}

QList<ToolDefinition> AppModel::tools(ToolCategory category) const {
    QList<ToolDefinition> list = ToolRegistry::tools(category);
    // Remote extras of the category are appended after the built-in tools, keeping the registry's
    // order first.
    for (const auto &t : m_remote->extraTools())
        if (t.category == category)
            list << t;
    return list;
}

QList<ToolDefinition> AppModel::allTools() const {
    return ToolRegistry::all() + m_remote->extraTools();
}

QList<ToolDefinition> AppModel::paletteResults(const QString &query) const {
    return ::paletteResults(query, ToolRegistry::all(), m_remote->extraTools());
}

std::optional<ToolDefinition> AppModel::toolByID(const QString &id) const {
    // If a built-in tool and a remote extra share an id, the built-in tool wins.
    if (auto t = ToolRegistry::tool(id))
        return t;
    for (const auto &t : m_remote->extraTools())
        if (t.id == id)
            return t;
    return std::nullopt;
}

namespace {

ToolTables::SuggestionPreferences preferences(const FavoritesStore *favorites, const HistoryStore *history) {
    ToolTables::SuggestionPreferences prefs;
    prefs.favorites = favorites->favoriteIDs();
    // One history entry adds one use. For example, three runs of "resize" give uses["resize"] ==
    // 3.
    for (const HistoryEntry &entry : history->items())
        ++prefs.uses[entry.toolID];
    return prefs;
}

} // namespace

QList<ToolDefinition> AppModel::suggestedTools() const {
    return ToolTables::suggestions(m_pendingFiles, preferences(m_favorites, m_history));
}

void AppModel::refreshSuggestions() {
    m_suggestions->refresh();
    const QList<ToolTables::SuggestionGroup> groups =
        ToolTables::suggestionGroups(m_pendingFiles, preferences(m_favorites, m_history));
    // The group models only ever grow in number. Models left over from a drop that had more groups
    // are kept and reused.
    while (m_suggestionGroups.size() < groups.size())
        m_suggestionGroups << new ToolListModel({}, this);
    QVariantList shown;
    for (qsizetype i = 0; i < m_suggestionGroups.size(); ++i) {
        // For example, with 3 models and 2 groups, the third model gets an empty source and is
        // left out of `shown`.
        const QList<ToolDefinition> tools = i < groups.size() ? groups.at(i).tools : QList<ToolDefinition>();
        m_suggestionGroups.at(i)->setFavorites(m_favorites->favoriteIDs());
        // The lambda captures `tools` by value, so its source outlives this loop.
        m_suggestionGroups.at(i)->setSource([tools] { return tools; });
        if (i < groups.size())
            shown << QVariantMap{{QStringLiteral("kind"), groups.at(i).kind ? rawValue(*groups.at(i).kind) : QString()},
                                 {QStringLiteral("tools"), QVariant::fromValue(m_suggestionGroups.at(i))}};
    }
    // Because the model pointers are reused, a drop with the same kinds gives an equal list and no
    // signal. The models' contents were still replaced through setSource.
    if (shown != m_suggestionGroupsShown) {
        m_suggestionGroupsShown = shown;
        Q_EMIT suggestionGroupsChanged();
    }
}

void AppModel::handleDrop(const QList<QUrl> &urls) {
    QList<DroppedFile> files;
    files.reserve(urls.size());
    for (const QUrl &url : urls)
        files << FileInspector::inspect(url);
    // A drop that yields no files leaves the pending files and the suggestions sheet as they were.
    if (files.isEmpty())
        return;
    setPendingFiles(files);
    setShowSuggestions(true);
}

bool AppModel::reorderPendingFiles(const QList<int> &order) {
    if (order.size() != m_pendingFiles.size())
        return false;
    QList<bool> taken(order.size(), false);
    QList<DroppedFile> files;
    for (const int i : order) {
        // A duplicate or out-of-range index rejects the whole order before anything is assigned.
        // For example, [a,b,c] with [2,0,1] becomes [c,a,b], while [0,0,1] fails at the second 0.
        if (i < 0 || i >= order.size() || taken[i])
            return false;
        taken[i] = true;
        files << m_pendingFiles[i];
    }
    if (files != m_pendingFiles)
        setPendingFiles(files);
    return true;
}

void AppModel::replacePendingFiles(const QList<QUrl> &urls) {
    QList<DroppedFile> files;
    files.reserve(urls.size());
    for (const QUrl &url : urls)
        files << FileInspector::inspect(url);
    // Unlike handleDrop, an empty list is applied here and clears the pending files.
    setPendingFiles(files);
}

void AppModel::importFilesPanel() {
    Q_EMIT importFilesRequested();
}

void AppModel::importFolderPanel() {
    Q_EMIT importFolderRequested();
}

namespace {
constexpr auto kImportFolderKey = "tobrix.import.lastFolder";
}

QString AppModel::importFolder() const {
    const QString folder = m_defaults.string(QString::fromLatin1(kImportFolderKey)).value_or(QString());
    // The home folder is used when no folder is stored, or when the stored one is empty or no
    // longer a directory.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QVariantList AppModel::importFilters() const {
    QVariantList filters;
    if (m_presentedTool) {
        const QStringList extensions = m_presentedTool->acceptedExtensions;
        // An empty list or a lone "*" means the tool takes anything, so no tool-specific entry is
        // added.
        if (!extensions.isEmpty() && extensions != QStringList{QStringLiteral("*")})
            filters << QVariantMap{
                {QStringLiteral("name"),
                 QStringLiteral("%1 (%2)").arg(m_presentedTool->name, extensions.join(QStringLiteral(", ")))},
                {QStringLiteral("extensions"), extensions}};
    }
    filters << QVariantMap{{QStringLiteral("name"), QStringLiteral("Tous les fichiers")},
                           {QStringLiteral("extensions"), QStringList()}};
    return filters;
}

void AppModel::importChosen(const QList<QUrl> &urls) {
    QList<DroppedFile> files;
    // Non-local URLs are dropped without notice.
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files << FileInspector::inspect(url);
    if (files.isEmpty())
        return;
    // The remembered folder is the folder of the first chosen file.
    const QString folder = QFileInfo(files.first().path()).absolutePath();
    if (folder != importFolder()) {
        Defaults defaults = m_defaults;
        defaults.setString(QString::fromLatin1(kImportFolderKey), folder);
        Q_EMIT importFolderChanged();
    }
    // The sheet stays open when at least one chosen file suits the presented tool; otherwise the
    // choice is handled like a fresh drop.
    if (m_presentedTool && !ToolTables::compatibleFiles(*m_presentedTool, files).isEmpty()) {
        setPendingFiles(files);
        return;
    }
    dismissTool();
    setPendingFiles(files);
    setShowSuggestions(true);
}

void AppModel::openTool(const ToolDefinition &tool, const QList<DroppedFile> &files) {
    setShowSuggestions(false);
    setShowCommandPalette(false);
    ToolOptions fresh = ToolRunner::optionsFor(tool.id);
    // The tool's first output extension is preselected, but only when its option schema has an
    // "outputFormat" entry.
    if (!tool.outputExtensions.isEmpty() && OptionSchemas::find(fresh.schema(), QStringLiteral("outputFormat")))
        fresh.set(QStringLiteral("outputFormat"), tool.outputExtensions.first());
    // Assigned even when equal, so views that keep editing state re-read the fresh record.
    m_options = fresh;
    Q_EMIT optionsChanged();
    // A run of this tool still going shows again; otherwise the sheet starts without outcome.
    Run *going = nullptr;
    for (Run *run : m_queue->runsOf(tool.id))
        if (run->isActive()) {
            going = run;
            break;
        }
    // When no run of the tool is going, `going` is null, which clears the progress, result and
    // error shown on the sheet.
    setCurrentRun(going);
    if (!files.isEmpty())
        setPendingFiles(files);
    // A tool with no accepted extensions that also takes no folders starts with no pending files.
    if (tool.acceptedExtensions.isEmpty() && !ToolTables::takesFolders(tool) && !m_pendingFiles.isEmpty())
        setPendingFiles({});
    m_favorites->markUsed(tool.id);
    m_presentedTool = tool;
    Q_EMIT presentedToolChanged();
}

void AppModel::openTool(const QString &id) {
    if (const auto tool = toolByID(id))
        openTool(*tool);
}

void AppModel::dismissTool() {
    if (!m_presentedTool)
        return;
    m_presentedTool.reset();
    Q_EMIT presentedToolChanged();
}

void AppModel::setCurrentRun(Run *run) {
    // The same non-null run returns early. A null run always goes through, so the sheet's state is
    // reset again.
    if (run == m_current && run)
        return;
    // The old run's links are removed first, so an earlier run's progress can no longer overwrite
    // the sheet.
    for (const QMetaObject::Connection &link : std::as_const(m_currentLinks))
        disconnect(link);
    m_currentLinks.clear();
    m_current = run;
    if (run) {
        m_currentLinks << connect(run, &Run::stateChanged, this, &AppModel::followCurrentRun)
                       << connect(run, &Run::progressChanged, this, &AppModel::followCurrentRun);
    }
    followCurrentRun();
    Q_EMIT currentRunChanged();
}

// The sheet's state is its run's: going, its progress, then its result or its error.
void AppModel::followCurrentRun() {
    const Run *run = m_current;
    setProgress(run ? run->progress() : 0);
    setLastResult(run ? run->toolResult() : std::nullopt);
    // A cancelled run shows its error just as a failed one does.
    const bool failed = run && (run->state() == Run::State::failed || run->state() == Run::State::cancelled);
    setErrorMessage(failed ? std::optional<QString>(run->error()) : std::nullopt);
    setRunning(run && run->isActive());
}

void AppModel::runEnded(Run *run) {
    // Only runs that produced a result are recorded in the history.
    if (const auto &result = run->toolResult()) {
        HistoryEntry entry = HistoryEntry::fromRun(run->tool(), int(run->files().size()), *result);
        // The entry and the run's journal of changes share one id: its history row can undo it.
        entry.id = QUuid::fromString(run->changeRunId());
        m_history->record(entry);
    }
    // runFinished and the elapsed time concern the sheet's run only; other queued runs end
    // silently here.
    if (run == m_current) {
        m_lastRunSeconds = run->elapsedSeconds();
        Q_EMIT runFinished();
    }
}

void AppModel::run() {
    if (!m_presentedTool)
        return;
    const ToolDefinition tool = *m_presentedTool;
    // A folder tool runs on the pending folders alone, never on files dropped beside them.
    const QList<DroppedFile> files =
        ToolTables::takesFolders(tool) ? ToolTables::compatibleFiles(tool, m_pendingFiles) : m_pendingFiles;
    // The run's outcome comes back through the queue's signals, after this returns.
    setCurrentRun(m_queue->enqueue(tool, files, m_options));
}

int AppModel::pendingChanges(const QString &changeRunId, int revision) const {
    Q_UNUSED(revision) // read again whenever it moves
    if (changeRunId.isEmpty())
        return 0;
    const auto db = Database::forDefaults(m_defaults);
    // The id is upper-cased both for the query and the lookup. An id missing from the result gives
    // 0 through value().
    return Undo::pending(*db, {changeRunId.toUpper()}).value(changeRunId.toUpper());
}

QVariantMap AppModel::undoPreview(const QString &changeRunId) const {
    const auto db = Database::forDefaults(m_defaults);
    try {
        // The third argument is true here and false in undoChanges; that flag separates this
        // preview from the undo that is actually applied.
        const Undo::Report report = Undo::undo(*db, changeRunId, true);
        QStringList lines;
        for (const Undo::Step &s : report.done)
            lines << s.description();
        QStringList skipped;
        for (const Undo::Step &s : report.skipped)
            skipped << QStringLiteral("« %1 » : %2").arg(QDir::toNativeSeparators(s.change.path), s.reason);
        return {{QStringLiteral("summary"), report.summary()},
                {QStringLiteral("lines"), lines},
                {QStringLiteral("skipped"), skipped}};
    } catch (const TobrixError &e) {
        // A failure becomes the summary text, with empty lists, so the view always gets all three
        // keys.
        return {{QStringLiteral("summary"), e.description()},
                {QStringLiteral("lines"), QStringList()},
                {QStringLiteral("skipped"), QStringList()}};
    }
}

QString AppModel::undoChanges(const QString &changeRunId) {
    const auto db = Database::forDefaults(m_defaults);
    QString text;
    try {
        const Undo::Report report = Undo::undo(*db, changeRunId, false);
        text = report.text();
        // An empty undoRunId means the undo made no run of its own, so nothing is recorded in the
        // history.
        if (!report.undoRunId.isEmpty()) {
            // The undo is a run of its own in the history.
            HistoryEntry entry;
            entry.id = QUuid::fromString(report.undoRunId);
            entry.toolID = QStringLiteral("undo");
            entry.toolName = QStringLiteral("Annuler les changements");
            entry.categoryRaw = QStringLiteral("files");
            entry.date = QDateTime::currentDateTimeUtc();
            entry.inputCount = int(report.done.size());
            m_history->record(entry);
        }
    } catch (const TobrixError &e) {
        text = e.description();
    }
    // The revision is bumped even after a failed undo, so the counts are read again either way.
    ++m_undoRevision;
    Q_EMIT undoRevisionChanged();
    return text;
}

void AppModel::cancel() {
    // Other runs in the queue are not affected; a run that has already ended is left alone.
    if (m_current && m_current->isActive())
        m_queue->cancel(m_current->id());
}

Run *AppModel::enqueue(const QString &toolId, const QList<DroppedFile> &files, const ToolOptions &options) {
    const auto tool = toolByID(toolId);
    // An unknown id returns nullptr and queues nothing.
    if (!tool)
        return nullptr;
    return m_queue->enqueue(*tool, files, options);
}
