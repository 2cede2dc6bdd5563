/*
 * The `watch` command line verb. `watch` strips `--json` wherever it appears and sends the rest to
 * add, list, remove, pause, resume, background on/off or `--serve`, each of which reads or changes
 * the watched folders through a WatchStore built from Defaults(). Results go out as text or as one
 * indented JSON document; errors always go to the error stream as well. `--serve` runs the watcher
 * in this process until SIGINT or SIGTERM. It holds a lock file, prints one line per handled file,
 * batches desktop notifications through Summary, and rereads the folders whenever the store's
 * database changes.
 */
#include "automation.h"
#include "clicommands.h"

#include "app/watchfolders.h"
#include "stores/database.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

// Arrays are printed as arrays and any other value as an object. It returns kSuccess so callers
// can return its result directly.
int printJson(const QJsonValue &value) {
    out() << (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                 .toJson(QJsonDocument::Indented);
    out().flush();
    return kSuccess;
}

// The message always goes to the error stream; with `json` an error object with its kind also goes
// to standard output, so a script reading only that stream still sees the failure.
int failed(bool json, const QString &kind, const QString &message, int status) {
    err() << message << '\n';
    err().flush();
    if (json)
        printJson(QJsonObject{{u"error"_s, QJsonObject{{u"kind"_s, kind}, {u"message"_s, message}}}});
    return status;
}

int done(bool json, const QJsonObject &answer, const QString &text) {
    if (json)
        return printJson(answer);
    out() << text << '\n';
    out().flush();
    return kSuccess;
}

// Positional words must number two without `--recipe` (folder, then tool) and one with it (folder
// only). For example `add ~/Photos resize:web --recursive` gives words ["~/Photos", "resize:web"],
// toolId "resize" and preset "web".
int add(const QStringList &args, bool json) {
    WatchedFolder folder;
    QStringList words;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--recursive"_s) {
            folder.recursive = true;
        } else if (a == u"--recipe"_s || a == u"--output"_s) {
            // `args[++i]` below consumes the value so it is not also taken as a positional word;
            // an option given last has no value and is refused.
            if (i + 1 >= args.size())
                return usageError(u"L'option %1 attend une valeur."_s.arg(a));
            (a == u"--recipe"_s ? folder.recipe : folder.output) = args[++i];
        } else if (a.startsWith(u"--"_s)) {
            return usageError(u"Option inconnue pour « watch add » : %1"_s.arg(a));
        } else {
            words << a;
        }
    }
    // Passing both a tool and `--recipe` makes three words, or two with a recipe, and ends here as
    // a usage error.
    if (words.size() != (folder.recipe.isEmpty() ? 2 : 1))
        return usageError(u"Utilisation : tobrix watch add DOSSIER (OUTIL[:PRÉRÉGLAGE] | --recipe NOM) [--recursive] "
                          "[--output DOSSIER]"_s);
    // Made absolute against the current directory, so the stored folder does not depend on where
    // the command was run.
    folder.folder = QFileInfo(words.first()).absoluteFilePath();
    if (words.size() == 2) {
        // Split at the first colon only: "tool:a:b" gives preset "a:b", "tool:" gives an empty
        // preset.
        const qsizetype colon = words[1].indexOf(u':');
        folder.toolId = colon < 0 ? words[1] : words[1].left(colon);
        folder.preset = colon < 0 ? QString() : words[1].mid(colon + 1);
    }
    // The output folder must already exist; it is never created here.
    if (!folder.output.isEmpty()) {
        folder.output = QFileInfo(folder.output).absoluteFilePath();
        if (!QFileInfo(folder.output).isDir())
            return failed(json, u"fileNotFound"_s, u"Dossier introuvable : %1"_s.arg(folder.output), kFailure);
    }
    // The action is checked before anything is stored, so a refused action leaves the store
    // unchanged.
    if (const auto problem = WatchRules::checkAction(folder, Defaults()))
        return failed(json, u"refused"_s, *problem, kFailure);
    QString error;
    WatchStore store{Defaults()};
    if (!store.add(folder, &error))
        return failed(json, u"refused"_s, error, kFailure);
    // The JSON answer is the row as the store now holds it, or an empty object when it cannot be
    // found again.
    const auto saved = store.find(folder.folder);
    return done(json, saved ? saved->toJson() : QJsonObject(),
                u"Dossier surveillé : %1 → %2"_s.arg(folder.folder, folder.actionText()));
}

int list(bool json) {
    const QList<WatchedFolder> folders = WatchStore(Defaults()).list();
    if (json) {
        QJsonArray array;
        for (const WatchedFolder &f : folders)
            array << f.toJson();
        return printJson(QJsonObject{{u"folders"_s, array}, {u"background"_s, WatchBackground::isEnabled()}});
    }
    if (folders.isEmpty())
        out() << u"Aucun dossier surveillé."_s << '\n';
    for (const WatchedFolder &f : folders) {
        out() << f.id << u"  "_s << f.folder << u" → "_s << f.actionText()
              << (f.recursive ? u" (sous-dossiers)"_s : QString()) << (f.paused ? u" [en pause]"_s : QString()) << '\n';
        if (!f.output.isEmpty())
            out() << u"    sorties dans "_s << f.output << '\n';
        out() << u"    %1 fichier(s) traité(s), %2 échec(s)"_s.arg(f.processed).arg(f.failed) << '\n';
        if (!f.lastError.isEmpty())
            out() << u"    dernier échec : "_s << f.lastError << '\n';
    }
    out() << (WatchBackground::isEnabled() ? u"Surveillance aussi quand Tobrix est fermé : oui"_s
                                           : u"Surveillance aussi quand Tobrix est fermé : non"_s)
          << '\n';
    out().flush();
    return kSuccess;
}

// The signal handler writes to index 1 and the notifier in serve watches index 0; both stay -1
// until serve creates the socket pair.
int g_signalPipe[2] = {-1, -1};
// Only a one-byte write happens inside the handler; its result is discarded, and quitting happens
// later in the event loop.
extern "C" void onServeSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// Sends a notification summarising what was processed, at most once a minute.
class Summary : public QObject {
public:
    static constexpr int kEveryMs = 60000;
    Summary() {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Summary::send);
    }
    // Each call only counts; at most one timer is pending. The first summary is sent at the next
    // turn of the event loop, since wait is 0. Later ones wait out the rest of the minute: sent 20
    // s ago gives a wait of 40000 ms, and more than a minute ago clamps to 0.
    void add(const QString &path, const QString &error) {
        (error.isEmpty() ? m_done : m_failed) += 1;
        if (!error.isEmpty())
            m_lastError = QFileInfo(path).fileName() + u" : "_s + error;
        if (m_timer.isActive())
            return;
        const qint64 wait =
            m_last.isValid() ? std::max<qint64>(0, kEveryMs - m_last.msecsTo(QDateTime::currentDateTimeUtc())) : 0;
        m_timer.start(int(wait));
    }

private:
    // The arguments follow the freedesktop Notify order: application name, id to replace (0 asks
    // for a new one), icon, summary, body, no actions, hints, and -1 for the server's default
    // timeout. The call does not wait for a reply.
    void send() {
        if (m_done + m_failed == 0)
            return;
        QString body = u"%1 fichier(s) traité(s)"_s.arg(m_done);
        if (m_failed)
            body += u", %1 échec(s) — %2"_s.arg(m_failed).arg(m_lastError);
        QDBusMessage call =
            QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                                           u"org.freedesktop.Notifications"_s, u"Notify"_s);
        call << u"Tobrix"_s << uint(0) << u"io.orvane.tobrix"_s << u"Dossiers surveillés"_s << body << QStringList()
             << QVariantMap{{u"desktop-entry"_s, u"io.orvane.tobrix"_s}} << int(-1);
        QDBusConnection::sessionBus().asyncCall(call);
        m_last = QDateTime::currentDateTimeUtc();
        m_done = m_failed = 0;
    }
    QTimer m_timer;
    QDateTime m_last;
    int m_done = 0;
    int m_failed = 0;
    QString m_lastError;
};

// The lock is held until this function returns, so only one serve runs at a time; tryLock(0) fails
// at once instead of waiting, and the holder's process id is reported.
int serve(bool json) {
    QLockFile lock(WatchBackground::lockPath());
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        qint64 pid = 0;
        lock.getLockInfo(&pid, nullptr, nullptr);
        return failed(json, u"busy"_s, u"Un surveillant de dossiers tourne déjà (processus %1)."_s.arg(pid), kFailure);
    }
    // QSocketNotifier and exec() below both need an application object.
    if (!QCoreApplication::instance())
        return failed(json, u"unexpected"_s, u"Pas d'application."_s, kFailure);
    // SIGTERM (systemctl stop) and Ctrl+C end the loop cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return failed(json, u"unexpected"_s, u"Signaux indisponibles."_s, kFailure);
    // When a signal byte arrives the event loop quits, exec() returns, and the lock and watcher
    // are released by their destructors.
    QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onServeSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A watcher outlives the terminal or the pipe it was started from.
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before the watcher, whose callback keeps a reference to it, so it outlives the
    // watcher.
    Summary summary;
    FolderWatcher watcher{
        Defaults(), [&summary, json](const QString &path, const QStringList &outputs, const QString &error) {
            summary.add(path, error);
            if (json) {
                out() << QJsonDocument(QJsonObject{{u"file"_s, path},
                                                   {u"outputs"_s, QJsonArray::fromStringList(outputs)},
                                                   {u"error"_s, error}})
                             .toJson(QJsonDocument::Compact)
                      << '\n';
            } else if (error.isEmpty()) {
                out() << u"Traité : "_s << path << '\n';
                for (const QString &o : outputs)
                    out() << u"    "_s << o << '\n';
            } else {
                out() << u"Échec : "_s << path << u" — "_s << error << '\n';
            }
            out().flush();
        }};
    // The first read of the folders; later changes come through refresh() below.
    watcher.reload();
    // The folders are read again when the store changes (another process adds or pauses one).
    auto db = WatchStore(Defaults()).database();
    // The database handle is kept local so it keeps following changes for the whole event loop.
    db->follow();
    QObject::connect(db.get(), &Database::changed, db.get(), [&watcher] { watcher.refresh(); });
    // The banner goes to the error stream so standard output carries only results.
    if (!json) {
        err() << u"Surveillance des dossiers en cours (Ctrl+C pour arrêter)."_s << '\n';
        err().flush();
    }
    QCoreApplication::exec();
    return kSuccess;
}

} // namespace

// Without a verb, `list` runs. `background` needs "on" or "off", and remove, pause and resume need
// exactly one argument; anything else falls through to the usage message.
int watch(const QStringList &args) {
    const bool json = args.contains(u"--json"_s);
    QStringList rest;
    for (const QString &a : args)
        if (a != u"--json"_s)
            rest << a;
    const QString verb = rest.value(0);
    if (verb == u"--serve"_s)
        return serve(json);
    if (verb.isEmpty() || verb == u"list"_s)
        return list(json);
    if (verb == u"add"_s)
        return add(rest.mid(1), json);
    if (verb == u"background"_s && (rest.value(1) == u"on"_s || rest.value(1) == u"off"_s)) {
        QString message;
        const bool on = rest.value(1) == u"on"_s;
        // Enabling passes this program's own path, so the background watcher runs the same
        // executable.
        const bool ok = on ? WatchBackground::enable(QCoreApplication::applicationFilePath(), &message)
                           : WatchBackground::disable(&message);
        if (!ok)
            return failed(json, u"failed"_s, message, kFailure);
        // Unit and autostart paths are reported only when those files exist after the change,
        // otherwise empty strings.
        return done(
            json,
            QJsonObject{
                {u"background"_s, WatchBackground::isEnabled()},
                {u"unit"_s, QFileInfo::exists(WatchBackground::unitPath()) ? WatchBackground::unitPath() : QString()},
                {u"autostart"_s,
                 QFileInfo::exists(WatchBackground::autostartPath()) ? WatchBackground::autostartPath() : QString()},
                {u"message"_s, message}},
            message);
    }
    if ((verb == u"remove"_s || verb == u"pause"_s || verb == u"resume"_s) && rest.size() == 2) {
        WatchStore store{Defaults()};
        QString error;
        // Both pause and resume go through setPaused; only the flag differs.
        const bool ok =
            verb == u"remove"_s ? store.remove(rest[1], &error) : store.setPaused(rest[1], verb == u"pause"_s, &error);
        if (!ok)
            return failed(json, u"notFound"_s, error, kFailure);
        const QString text = verb == u"remove"_s  ? u"Dossier retiré de la surveillance : %1"_s
                             : verb == u"pause"_s ? u"Surveillance en pause : %1"_s
                                                  : u"Surveillance reprise : %1"_s;
        return done(json, QJsonObject{{u"folder"_s, rest[1]}, {u"action"_s, verb}}, text.arg(rest[1]));
    }
    return usageError(u"Utilisation : tobrix watch add|list|remove|pause|resume|background on|off|--serve"_s);
}

} // namespace Commands
