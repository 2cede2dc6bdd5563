// `tobrix runs` and `tobrix run … --queue`: the window's run queue, reached through its name on
// the session bus (io.orvane.tobrix, object /io/orvane/tobrix/Runs). Qt D-Bus only: the light
// command line loads no Qt GUI for these.
#include "clicommands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

const QString kService = QStringLiteral("io.orvane.tobrix");
const QString kPath = QStringLiteral("/io/orvane/tobrix/Runs");
const QString kInterface = QStringLiteral("io.orvane.tobrix.Runs");

// The window answers at once (it only reads or queues), or once it has loaded when it is still
// starting; one that stays silent this long is hung.
constexpr int kCallTimeoutMs = 25000;
// How often `--wait` asks how the run stands.
constexpr unsigned long kPollMs = 250;

struct Answer {
    bool reached = false; // a window answered (possibly with an error)
    QString value;
    QString error; // the window's French refusal
};

bool windowRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kService);
}

Answer call(const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        // No window, or a window of an older Tobrix without the queue.
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
            name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            return {};
        return {true, {}, reply.errorMessage()};
    }
    return {true, reply.arguments().value(0).toString(), {}};
}

// Qt D-Bus's own thread may still be decoding what the bus sent when the process's static objects
// are destroyed, and then adds Qt's warnings to standard error after the command's answer. A
// command that spoke to the bus ends here, once its answer is written.
[[noreturn]] void leave(int status) {
    out().flush();
    err().flush();
    std::fflush(nullptr);
    ::_exit(status);
}

QString noWindow() {
    return QStringLiteral("Aucune fenêtre Tobrix ouverte : lancez « tobrix », puis recommencez.");
}

// "42 %" for a run that reports progress.
QString percent(double progress) {
    return QStringLiteral("%1 %").arg(qRound(progress * 100));
}

QString stateText(const QString &state) {
    static const QHash<QString, QString> texts{{QStringLiteral("queued"), QStringLiteral("En attente")},
                                               {QStringLiteral("running"), QStringLiteral("En cours")},
                                               {QStringLiteral("paused"), QStringLiteral("En pause")},
                                               {QStringLiteral("done"), QStringLiteral("Terminé")},
                                               {QStringLiteral("failed"), QStringLiteral("Échec")},
                                               {QStringLiteral("cancelled"), QStringLiteral("Annulé")}};
    return texts.value(state, state);
}

void printList(const QJsonArray &runs) {
    if (runs.isEmpty()) {
        out() << QStringLiteral("Aucun traitement.") << '\n';
        return;
    }
    for (const QJsonValue &value : runs) {
        const QJsonObject run = value.toObject();
        const QString state = run.value(u"state"_s).toString();
        QString where = stateText(state);
        if ((state == QLatin1String("running") || state == QLatin1String("paused")) &&
            run.value(u"progress"_s).toDouble() > 0)
            where += u' ' + percent(run.value(u"progress"_s).toDouble());
        QStringList files;
        for (const QJsonValue &f : run.value(u"files"_s).toArray())
            files << f.toString().section(u'/', -1);
        out() << run.value(u"id"_s).toString() << "  " << where.leftJustified(16) << "  "
              << run.value(u"toolName"_s).toString();
        if (!files.isEmpty())
            out() << QStringLiteral(" — ") << files.join(QStringLiteral(", "));
        out() << '\n';
    }
}

std::atomic<bool> g_stopWaiting{false};

extern "C" void onStopWaiting(int) {
    g_stopWaiting = true;
}

// Waits for run `id` to end and prints it as `tobrix run` prints its outcome.
int waitFor(const QString &id, bool json) {
    const auto failed = [json](const QString &kind, const QString &message, int status) {
        err() << message << '\n';
        err().flush();
        if (json) {
            out() << QJsonDocument(QJsonObject{{u"error"_s, QJsonObject{{u"kind"_s, kind}, {u"message"_s, message}}}})
                         .toJson(QJsonDocument::Indented);
            out().flush();
        }
        return status;
    };
    // Ctrl+C stops the waiting, not the run: the window keeps it.
    struct sigaction action {};
    action.sa_handler = onStopWaiting;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    while (true) {
        const Answer answer = call(QStringLiteral("Get"), {id});
        if (!answer.reached)
            return failed(QStringLiteral("window"),
                          QStringLiteral("La fenêtre s'est fermée avant la fin du traitement %1.").arg(id), kFailure);
        if (!answer.error.isEmpty())
            return failed(QStringLiteral("usage"), answer.error, kFailure);
        const QJsonObject run = QJsonDocument::fromJson(answer.value.toUtf8()).object();
        const QString state = run.value(u"state"_s).toString();
        if (state == QLatin1String("done")) {
            const QJsonObject result = run.value(u"result"_s).toObject();
            if (json) {
                out() << QJsonDocument(result).toJson(QJsonDocument::Indented);
            } else {
                out() << result.value(u"summary"_s).toString() << '\n';
                if (result.value(u"text"_s).isString())
                    out() << result.value(u"text"_s).toString() << '\n';
                for (const QJsonValue &o : result.value(u"outputs"_s).toArray())
                    out() << o.toString() << '\n';
            }
            out().flush();
            return kSuccess;
        }
        if (state == QLatin1String("failed"))
            return failed(QStringLiteral("tool"), run.value(u"error"_s).toString(), kFailure);
        if (state == QLatin1String("cancelled"))
            return failed(QStringLiteral("cancelled"), run.value(u"error"_s).toString(), kInterrupted);
        if (g_stopWaiting)
            return failed(QStringLiteral("cancelled"),
                          QStringLiteral("Attente interrompue ; le traitement %1 continue dans la fenêtre.").arg(id),
                          kInterrupted);
        QThread::msleep(kPollMs);
    }
}

int runsCommand(const QStringList &args) {
    bool json = false;
    QString wait;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--wait")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("L'option --wait attend l'identifiant d'un traitement."));
            wait = args.at(++i);
        } else if (a.startsWith(QLatin1String("--wait="))) {
            wait = a.mid(7);
        } else {
            return usageError(QStringLiteral("Argument inattendu : %1").arg(a));
        }
    }
    if (!windowRuns()) {
        if (!wait.isEmpty()) {
            err() << noWindow() << '\n';
            return kFailure;
        }
        // Nothing queued anywhere: an empty list, which a script reads as such.
        if (json)
            out() << "[]\n";
        else
            out() << QStringLiteral("Aucun traitement : aucune fenêtre Tobrix ouverte.") << '\n';
        return kSuccess;
    }
    if (!wait.isEmpty())
        return waitFor(wait, json);
    const Answer answer = call(QStringLiteral("List"), {});
    if (!answer.reached || !answer.error.isEmpty()) {
        err() << (answer.error.isEmpty() ? noWindow() : answer.error) << '\n';
        return kFailure;
    }
    const QJsonArray list = QJsonDocument::fromJson(answer.value.toUtf8()).array();
    if (json)
        out() << QJsonDocument(list).toJson(QJsonDocument::Indented);
    else
        printList(list);
    out().flush();
    return kSuccess;
}

int queue(const QString &toolId, const QStringList &absolutePaths, const ToolOptions &options, bool json) {
    const auto failed = [json](const QString &kind, const QString &message) {
        err() << message << '\n';
        err().flush();
        if (json) {
            out() << QJsonDocument(QJsonObject{{u"error"_s, QJsonObject{{u"kind"_s, kind}, {u"message"_s, message}}}})
                         .toJson(QJsonDocument::Indented);
            out().flush();
        }
        return kFailure;
    };
    if (!windowRuns())
        return failed(QStringLiteral("window"), noWindow());
    const QString optionsJson = QString::fromUtf8(QJsonDocument(options.toJson()).toJson(QJsonDocument::Compact));
    const Answer answer = call(QStringLiteral("Enqueue"), {toolId, absolutePaths, optionsJson});
    if (!answer.reached)
        return failed(QStringLiteral("window"), noWindow());
    if (!answer.error.isEmpty())
        return failed(QStringLiteral("usage"), answer.error);
    if (json)
        out() << QJsonDocument(QJsonObject{{u"id"_s, answer.value}}).toJson(QJsonDocument::Indented);
    else
        out() << answer.value << '\n';
    out().flush();
    return kSuccess;
}

} // namespace

bool windowIsOpen() {
    return windowRuns();
}

int runs(const QStringList &args) {
    leave(runsCommand(args));
}

int queueRun(const QString &toolId, const QStringList &absolutePaths, const ToolOptions &options, bool json) {
    leave(queue(toolId, absolutePaths, options, json));
}

} // namespace Commands
