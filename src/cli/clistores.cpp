/*
 * Implements three commands: suggest ranks tools for given files as the window would, history
 * prints the stored runs with their totals, and sync fetches the remote platform's data and prints
 * what it holds. Each parses its own arguments and reports usage errors through usageError. Each
 * then prints either aligned French text or indented JSON through the shared out() stream and
 * returns an exit status from clicommands.h. Stores are built from Defaults() on each call, and
 * sync alone waits on an event loop.
 */
#include "clistores.h"

#include "app/tooltables.h"
#include "clicommands.h"
#include "core/fileinspector.h"
#include "core/formats.h"
#include "stores/favoritesstore.h"
#include "stores/historystore.h"
#include "stores/remoteplatform.h"
#include "stores/toolvariant.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

// Flushes at once and always reports success, so every JSON branch can return through it.
int printJson(const QJsonDocument &doc) {
    out() << doc.toJson(QJsonDocument::Indented);
    out().flush();
    return kSuccess;
}

QString toolLine(const ToolDefinition &t) {
    // Columns are padded but never cut: an id of 9 characters gets 19 spaces before the separator,
    // while an id longer than 28 pushes the rest of the line right.
    QString line = t.id.leftJustified(28) + u' ' + t.name.leftJustified(30) + u' ' + ToolCategories::title(t.category);
    if (t.status == ToolStatus::soon)
        line += QStringLiteral(" (bientôt)");
    return line;
}

QJsonArray toolsJson(const QList<ToolDefinition> &tools) {
    QJsonArray array;
    for (const auto &t : tools)
        array << QJsonObject::fromVariantMap(toolToVariant(t));
    return array;
}

} // namespace

int suggest(const QStringList &args) {
    bool json = false;
    QList<DroppedFile> files;
    // Every argument other than --json is taken as a file, in order, even one starting with
    // dashes.
    for (const QString &a : args) {
        if (a == QLatin1String("--json")) {
            json = true;
            continue;
        }
        const QFileInfo info(a);
        // A dangling symbolic link still counts as present: exists() follows the link, isSymLink()
        // does not.
        if (!info.exists() && !info.isSymLink()) {
            err() << QStringLiteral("Fichier introuvable : %1").arg(a) << '\n';
            err().flush();
            return kFailure;
        }
        // The path is resolved against the current directory before it becomes a file URL for
        // inspection.
        files << FileInspector::inspect(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    if (files.isEmpty())
        return usageError(QStringLiteral("Indiquez au moins un fichier : tobrix suggest FICHIER…"));
    // The window's own suggestions for the same drop, with the same favourites and runs.
    ToolTables::SuggestionPreferences prefs;
    prefs.favorites = FavoritesStore{Defaults()}.favoriteIDs();
    const HistoryStore history{Defaults()};
    // Counts runs per tool id: three history entries of one tool give that id a count of 3.
    for (const HistoryEntry &entry : history.items())
        ++prefs.uses[entry.toolID];
    const QList<ToolDefinition> tools = ToolTables::suggestions(files, prefs);
    if (json)
        return printJson(QJsonDocument(toolsJson(tools)));
    for (const auto &t : tools)
        out() << toolLine(t) << '\n';
    out().flush();
    return kSuccess;
}

int history(const QStringList &args) {
    bool json = false;
    for (const QString &a : args) {
        // Only --json is accepted, any number of times; the first other argument ends in a usage
        // error.
        if (a != QLatin1String("--json"))
            return usageError(QStringLiteral("Option inconnue pour « history » : %1").arg(a));
        json = true;
    }
    const HistoryStore store{Defaults()};
    // A damaged history set aside while opening it.
    if (const QString notice = store.saveProblem(); !notice.isEmpty()) {
        err() << notice << '\n';
        err().flush();
    }
    if (json) {
        QJsonArray items;
        // The stored date counts seconds from 2001; scripts get an ISO 8601 date beside it.
        for (const auto &e : store.items()) {
            QJsonObject item = e.toJson();
            item.insert(QStringLiteral("dateISO"), e.date.toUTC().toString(Qt::ISODateWithMs));
            items << item;
        }
        return printJson(QJsonDocument(QJsonObject{
            {u"items"_s, items},
            {u"totalBytesSaved"_s, double(store.totalBytesSaved())},
            {u"totalSecondsSaved"_s, store.totalSecondsSaved()},
            {u"totalTimeSavedDescription"_s, store.totalTimeSavedDescription()},
        }));
    }
    // The empty notice is followed by the totals all the same, with a count of 0.
    if (store.items().isEmpty())
        out() << QStringLiteral("Aucune exécution enregistrée.") << '\n';
    for (const auto &e : store.items()) {
        // Dates are shown in local time here, while the JSON adds dateISO in UTC.
        out() << Formats::dateTime(e.date.toLocalTime()) << QStringLiteral("  ") << e.toolName << QStringLiteral(" (")
              << e.toolID << QStringLiteral(")  ") << QStringLiteral("%1 fichier(s) en entrée").arg(e.inputCount)
              << '\n';
        for (const QString &path : e.outputPaths)
            out() << QStringLiteral("    ") << path << '\n';
    }
    out() << QStringLiteral("Exécutions : %1").arg(store.items().size()) << '\n'
          << QStringLiteral("Octets économisés : %1").arg(Formats::bytes(store.totalBytesSaved())) << '\n'
          << QStringLiteral("Temps gagné : %1").arg(store.totalTimeSavedDescription()) << '\n';
    out().flush();
    return kSuccess;
}

int sync(const QStringList &args) {
    bool json = false;
    std::optional<ReleaseChannel> channel;
    // An index loop because --channel consumes the next argument; a repeated --channel keeps the
    // last value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--channel")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("L'option --channel attend un canal (stable, beta, experimental)."));
            // An unknown name leaves channel empty, which becomes a usage error quoting that text.
            channel = fromRawValue<ReleaseChannel>(args[++i]);
            if (!channel)
                return usageError(
                    QStringLiteral("Canal inconnu : %1 (canaux : stable, beta, experimental)").arg(args[i]));
        } else {
            return usageError(QStringLiteral("Option inconnue pour « sync » : %1").arg(a));
        }
    }

    RemotePlatform remote{Defaults()};
    QEventLoop loop;
    // The loop quits only on syncFinished, so setChannel as well as sync must lead to that signal
    // for the command to return.
    QObject::connect(&remote, &RemotePlatform::syncFinished, &loop, &QEventLoop::quit);
    if (channel)
        remote.setChannel(*channel);
    else
        remote.sync();
    loop.exec();

    // Empty when lastSync holds no date; the text line then ends after its colon.
    const QString last = remote.lastSync() ? Formats::dateTime(remote.lastSync()->toLocalTime()) : QString();
    if (json) {
        QJsonArray whatsNew;
        for (const auto &e : remote.whatsNew())
            whatsNew << QJsonObject::fromVariantMap(e.toVariant());
        // lastSync goes out as ISO text without conversion to local time, or as null when absent.
        return printJson(QJsonDocument(QJsonObject{
            {u"channel"_s, remote.channelRaw()},
            {u"extraTools"_s, toolsJson(remote.extraTools())},
            {u"flags"_s, QJsonObject::fromVariantMap(remote.flagsVariant())},
            {u"config"_s, QJsonObject::fromVariantMap(remote.configVariant())},
            {u"whatsNew"_s, whatsNew},
            {u"lastSync"_s, remote.lastSync() ? QJsonValue(remote.lastSync()->toString(Qt::ISODateWithMs))
                                              : QJsonValue(QJsonValue::Null)},
        }));
    }
    out() << QStringLiteral("Canal : %1").arg(remote.channelRaw()) << '\n';
    out() << QStringLiteral("Outils supplémentaires : %1").arg(remote.extraTools().size()) << '\n';
    for (const auto &t : remote.extraTools())
        out() << QStringLiteral("  ") << toolLine(t) << '\n';
    const QVariantMap flags = remote.flagsVariant();
    out() << QStringLiteral("Drapeaux : %1").arg(flags.size()) << '\n';
    // Each flag is read as a boolean, so a value that does not convert shows as non.
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        out() << QStringLiteral("  ") << it.key() << QStringLiteral(" = ")
              << (it.value().toBool() ? QStringLiteral("oui") : QStringLiteral("non")) << '\n';
    const QVariantMap config = remote.configVariant();
    out() << QStringLiteral("Configuration : %1").arg(config.size()) << '\n';
    // Configuration values go through toString, so a value with no text form prints as empty.
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        out() << QStringLiteral("  ") << it.key() << QStringLiteral(" = ") << it.value().toString() << '\n';
    out() << QStringLiteral("Nouveautés : %1").arg(remote.whatsNew().size()) << '\n';
    for (const auto &e : remote.whatsNew())
        out() << QStringLiteral("  ") << e.date << QStringLiteral("  [") << e.kind << QStringLiteral("] ") << e.title
              << QStringLiteral(" — ") << e.detail << '\n';
    out() << QStringLiteral("Dernière synchronisation : %1").arg(last) << '\n';
    out().flush();
    return kSuccess;
}

} // namespace Commands
