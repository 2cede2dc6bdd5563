/*
 * A list model of the watched folders read from WatchStore, which also decides whether the window
 * runs a watcher process of its own. Every change (add, remove, pause, or the database's changed
 * signal) ends in reload, which resets the rows only when settings or counts differ and then calls
 * keepWatcher. keepWatcher starts the program with "watch --serve" while some folder is unpaused
 * and background watching is off, and terminates it otherwise. Any action's error lands in the
 * problem property, and a success clears it.
 */
#include "watchbook.h"

#include "stores/database.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

WatchBook::WatchBook(Defaults defaults, QString program, QObject *parent)
    : QAbstractListModel(parent), m_defaults(defaults), m_program(std::move(program)), m_store(defaults) {
    // Fills m_folders before any view asks for rows, and may already start the watcher.
    reload();
    // Counts move as the watcher records files; another process may add or pause a folder.
    connect(m_store.database().get(), &Database::changed, this, &WatchBook::reload);
}

WatchBook::~WatchBook() {
    // Waits up to five seconds so the child is not left running after the model is gone; terminate
    // only asks the process to stop.
    if (m_watcher && m_watcher->state() != QProcess::NotRunning) {
        m_watcher->terminate();
        m_watcher->waitForFinished(5000);
    }
}

int WatchBook::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_folders.size());
}

QVariant WatchBook::data(const QModelIndex &index, int role) const {
    // Guards against invalid indexes and rows beyond the current list.
    if (!index.isValid() || index.row() >= m_folders.size())
        return {};
    const WatchedFolder &f = m_folders[index.row()];
    switch (role) {
    case FolderRole:
        return f.folder;
    case ActionRole:
        return f.actionText();
    case RecursiveRole:
        return f.recursive;
    case OutputRole:
        return f.output;
    case PausedRole:
        return f.paused;
    case ProcessedRole:
        return f.processed;
    case FailedRole:
        return f.failed;
    case LastErrorRole:
        return f.lastError;
    }
    return {};
}

QHash<int, QByteArray> WatchBook::roleNames() const {
    return {{FolderRole, "folder"}, {ActionRole, "action"},      {RecursiveRole, "recursive"},
            {OutputRole, "output"}, {PausedRole, "paused"},      {ProcessedRole, "processed"},
            {FailedRole, "failed"}, {LastErrorRole, "lastError"}};
}

void WatchBook::reload() {
    const QList<WatchedFolder> folders = m_store.list();
    // Compares row by row in id order, so an unchanged store causes neither a model reset nor
    // countChanged.
    const bool same =
        folders.size() == m_folders.size() &&
        std::equal(folders.cbegin(), folders.cend(), m_folders.cbegin(), [](const auto &a, const auto &b) {
            return a.sameSettings(b) && a.processed == b.processed && a.failed == b.failed;
        });
    if (!same) {
        beginResetModel();
        m_folders = folders;
        endResetModel();
        // countChanged follows every reset, even one where only a count inside a row changed and
        // the number of rows did not.
        Q_EMIT countChanged();
    }
    // Runs on every reload, so a watcher that exited is started again while one is still wanted.
    keepWatcher();
}

void WatchBook::setProblem(const QString &problem) {
    if (problem != m_problem) {
        m_problem = problem;
        Q_EMIT problemChanged();
    }
}

bool WatchBook::background() const {
    return WatchBackground::isEnabled();
}

void WatchBook::setBackground(bool on) {
    if (on == background())
        return;
    // The window's own watcher gives way to the background one (one per user).
    if (on && m_watcher && m_watcher->state() != QProcess::NotRunning) {
        m_watcher->terminate();
        m_watcher->waitForFinished(5000);
    }
    QString message;
    // Both branches fill message; a failure shows it as the problem, a success clears the problem.
    const bool ok = on ? WatchBackground::enable(m_program, &message) : WatchBackground::disable(&message);
    setProblem(ok ? QString() : message);
    Q_EMIT backgroundChanged();
    // After disabling, this restarts the window's own watcher when unpaused folders remain; after
    // a successful enable, background() is true and no child is started.
    keepWatcher();
}

bool WatchBook::add(const QString &folder, const QString &action, bool isRecipe, bool recursive,
                    const QString &output) {
    WatchedFolder f;
    // Trimmed, cleaned and made absolute, so " a/b/ " and "a/b" name the same folder in the store.
    f.folder = QFileInfo(QDir::cleanPath(folder.trimmed())).absoluteFilePath();
    if (isRecipe) {
        f.recipe = action.trimmed();
    } else {
        // "image-resize:vignette" splits at the first colon into tool "image-resize" and preset
        // "vignette"; with no colon the whole text is the tool and the preset stays empty.
        const qsizetype colon = action.indexOf(u':');
        f.toolId = (colon < 0 ? action : action.left(colon)).trimmed();
        f.preset = colon < 0 ? QString() : action.mid(colon + 1).trimmed();
    }
    f.recursive = recursive;
    // An empty output is left empty; a given one must already exist as a folder.
    if (!output.trimmed().isEmpty()) {
        f.output = QFileInfo(QDir::cleanPath(output.trimmed())).absoluteFilePath();
        if (!QFileInfo(f.output).isDir()) {
            setProblem(u"Dossier introuvable : %1"_s.arg(f.output));
            return false;
        }
    }
    // The tool or recipe is checked before anything is written, so a rejected action never reaches
    // the store.
    if (const auto problem = WatchRules::checkAction(f, m_defaults)) {
        setProblem(*problem);
        return false;
    }
    QString error;
    if (!m_store.add(f, &error)) {
        setProblem(error);
        return false;
    }
    setProblem({});
    // Reloads at once so the new row and the watcher follow the write.
    reload();
    return true;
}

bool WatchBook::remove(int row) {
    if (row < 0 || row >= m_folders.size())
        return false;
    QString error;
    // A row reaches the store through its numeric id, passed as text, which WatchStore::find
    // matches as an id.
    const bool ok = m_store.remove(QString::number(m_folders[row].id), &error);
    setProblem(ok ? QString() : error);
    // Reloads even after a failure so the rows match the store again.
    reload();
    return ok;
}

bool WatchBook::setPaused(int row, bool paused) {
    if (row < 0 || row >= m_folders.size())
        return false;
    QString error;
    const bool ok = m_store.setPaused(QString::number(m_folders[row].id), paused, &error);
    setProblem(ok ? QString() : error);
    reload();
    return ok;
}

void WatchBook::keepWatcher() {
    // Wanted only with a program to run, background watching off and at least one unpaused folder;
    // an empty list means no watcher.
    const bool wanted =
        !m_program.isEmpty() && !background() &&
        std::any_of(m_folders.cbegin(), m_folders.cend(), [](const WatchedFolder &f) { return !f.paused; });
    const bool running = m_watcher && m_watcher->state() != QProcess::NotRunning;
    if (wanted && !running) {
        // The QProcess is made once, parented to the model, and reused for later starts.
        if (!m_watcher)
            m_watcher = new QProcess(this);
        // The child's errors go to the window's own error stream and its output is discarded.
        m_watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_watcher->setStandardOutputFile(QProcess::nullDevice());
        m_watcher->start(m_program, {u"watch"_s, u"--serve"_s});
    } else if (!wanted && running) {
        // The stop is not waited for here; until the process has exited it still counts as
        // running, so no second one is started meanwhile.
        m_watcher->terminate();
    }
}
