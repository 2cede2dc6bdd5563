/*
 * Implements `tobrix recipe` with the verbs list, create, remove and run over RecipeStore. recipe
 * removes every --json and picks the verb from the first remaining word. create turns each step
 * word into a RecipeStep and has Recipes::check approve the recipe before it is saved. run checks
 * every file, routes SIGINT and SIGTERM to a flag that the RunContext reads as its cancellation,
 * runs the steps through Recipes::run with progress on standard error, and prints the outputs.
 * Failures go to standard error, plus an error object on standard output with --json, and each
 * case picks its own kind and exit status.
 */
#include "automation.h"
#include "clicommands.h"

#include "app/recipes.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "stores/recipestore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

// Written only by the signal handler and read by the run's cancellation check; cleared before each
// run.
std::atomic<bool> g_stop{false};

extern "C" void onStopRequest(int) {
    g_stop.store(true);
}

int printJson(const QJsonValue &value) {
    out() << (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                 .toJson(QJsonDocument::Indented);
    out().flush();
    return kSuccess;
}

int failed(bool json, const QString &kind, const QString &message, int status) {
    err() << message << '\n';
    err().flush();
    if (json)
        printJson(QJsonObject{{u"error"_s, QJsonObject{{u"kind"_s, kind}, {u"message"_s, message}}}});
    return status;
}

// Each step's text, followed by its options as compact JSON when it has any, joined by arrows; two
// steps without options print as "A → B".
QString stepsText(const Recipe &r) {
    QStringList steps;
    for (const RecipeStep &s : r.steps)
        steps << s.text() + (s.options.isEmpty()
                                 ? QString()
                                 : u" "_s + QString::fromUtf8(QJsonDocument(s.options).toJson(QJsonDocument::Compact)));
    return steps.join(u" → "_s);
}

int listRecipes(bool json) {
    const QList<Recipe> recipes = RecipeStore(Defaults()).list();
    if (json) {
        QJsonArray array;
        for (const Recipe &r : recipes)
            array << r.toJson();
        return printJson(array);
    }
    if (recipes.isEmpty())
        out() << u"Aucune recette enregistrée."_s << '\n';
    for (const Recipe &r : recipes)
        out() << r.name << u"\n    "_s << stepsText(r) << (r.keepSteps ? u" (étapes gardées)"_s : QString()) << '\n';
    out().flush();
    return kSuccess;
}

// --keep-steps sets keepSteps; any other word starting with "--" is refused, while single-dash
// words are taken as name or step.
int createRecipe(const QStringList &args, bool json) {
    QStringList words;
    bool keep = false;
    for (const QString &a : args) {
        if (a == u"--keep-steps"_s)
            keep = true;
        else if (a.startsWith(u"--"_s))
            return usageError(u"Option inconnue pour « recipe create » : %1"_s.arg(a));
        else
            words << a;
    }
    // The first word is the name, so at least one step must follow it.
    if (words.size() < 2)
        return usageError(u"Utilisation : tobrix recipe create NOM ÉTAPE… (étape : outil[:préréglage])"_s);
    Recipe recipe{words.first(), {}, keep, 0};
    for (const QString &w : words.mid(1))
        recipe.steps << RecipeStep::parse(w);
    if (const auto problem = Recipes::check(recipe))
        return failed(json, u"refused"_s, *problem, kFailure);
    QString error;
    RecipeStore store{Defaults()};
    if (!store.save(recipe, &error))
        return failed(json, u"refused"_s, error, kFailure);
    // JSON output shows the recipe as read back under its trimmed name; the text output uses the
    // recipe built here.
    const auto saved = store.find(recipe.name.trimmed());
    if (json)
        return printJson(saved ? saved->toJson() : QJsonObject());
    out() << u"Recette « %1 » enregistrée : %2"_s.arg(recipe.name.trimmed(), stepsText(recipe)) << '\n';
    out().flush();
    return kSuccess;
}

int removeRecipe(const QStringList &args, bool json) {
    if (args.size() != 1)
        return usageError(u"Utilisation : tobrix recipe remove NOM"_s);
    QString error;
    if (!RecipeStore(Defaults()).remove(args.first(), &error))
        return failed(json, u"notFound"_s, error, kFailure);
    if (json)
        return printJson(QJsonObject{{u"removed"_s, args.first()}});
    out() << u"Recette « %1 » supprimée."_s.arg(args.first()) << '\n';
    out().flush();
    return kSuccess;
}

// --output may appear anywhere among the words; its folder is made absolute against the current
// directory and must already exist.
int runRecipe(const QStringList &args, bool json) {
    QStringList words;
    QString outputFolder;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--output"_s) {
            if (i + 1 >= args.size())
                return usageError(u"L'option --output attend un dossier."_s);
            outputFolder = QFileInfo(args[++i]).absoluteFilePath();
            if (!QFileInfo(outputFolder).isDir())
                return failed(json, u"fileNotFound"_s, u"Dossier introuvable : %1"_s.arg(args[i]), kFailure);
        } else if (args[i].startsWith(u"--"_s)) {
            return usageError(u"Option inconnue pour « recipe run » : %1"_s.arg(args[i]));
        } else {
            words << args[i];
        }
    }
    if (words.size() < 2)
        return usageError(u"Utilisation : tobrix recipe run NOM FICHIER…"_s);
    const auto recipe = RecipeStore(Defaults()).find(words.first());
    if (!recipe)
        return failed(json, u"notFound"_s,
                      u"Aucune recette « %1 » (tobrix recipe list les donne)."_s.arg(words.first()), kFailure);
    QList<DroppedFile> files;
    // Every file is checked before anything runs, so the first missing or unreadable one stops the
    // command with no work done.
    for (const QString &path : words.mid(1)) {
        const QFileInfo info(path);
        if (!info.exists())
            return failed(json, u"fileNotFound"_s, u"Fichier introuvable : %1"_s.arg(path), kFailure);
        if (!info.isReadable())
            return failed(json, u"unreadable"_s, u"Fichier illisible (permission refusée) : %1"_s.arg(path), kFailure);
        files << FileInspector::inspect(info.absoluteFilePath());
    }
    // Cleared so an interruption from an earlier run cannot cancel this one; the previous handlers
    // are saved to be put back once the run returns.
    g_stop.store(false);
    struct sigaction action {};
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    action.sa_handler = onStopRequest;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    // The cancellation check reads the flag the signal handler sets, so Ctrl+C cancels the run
    // through the context instead of ending the process.
    const RunContext context({}, [] { return g_stop.load(); });
    // index counts from zero and is printed from one: the first of three steps shows "Étape 1/3".
    const auto onStep = [](int index, int count, const QString &name) {
        err() << u"Étape %1/%2 : %3"_s.arg(index + 1).arg(count).arg(name) << '\n';
        err().flush();
    };
    try {
        const ToolResult result = [&] {
            // On any exception, removeAdopted is called only when the run was cancelled, and the
            // same exception is rethrown for the handlers below to report.
            try {
                return Recipes::run(*recipe, files, context, onStep, outputFolder);
            } catch (...) {
                if (context.isCancelled())
                    context.removeAdopted();
                throw;
            }
        }();
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        if (json) {
            QJsonArray outputs;
            for (const QUrl &u : result.outputs)
                outputs << u.toLocalFile();
            QJsonObject o{{u"recipe"_s, recipe->name},
                          {u"outputs"_s, outputs},
                          {u"summary"_s, result.summary},
                          {u"secondsSaved"_s, result.secondsSaved}};
            // The key is always present: null when the result carries no text.
            o.insert(u"text"_s, result.text ? QJsonValue(*result.text) : QJsonValue());
            return printJson(o);
        }
        out() << result.summary << '\n';
        for (const QUrl &u : result.outputs)
            out() << u.toLocalFile() << '\n';
        out().flush();
        return kSuccess;
    } catch (const TobrixError &e) {
        // After an interruption, a TobrixError is reported as cancelled with kInterrupted,
        // whatever its own description says.
        const bool cancelled = context.isCancelled();
        return failed(json, cancelled ? u"cancelled"_s : u"failed"_s,
                      cancelled ? ToolError::cancelled().description() : e.description(),
                      cancelled ? kInterrupted : kFailure);
    } catch (const std::exception &e) {
        // Any other standard exception is reported with its what() text, decoded from the local
        // 8-bit encoding.
        return failed(json, u"unexpected"_s, u"Erreur inattendue : %1"_s.arg(QString::fromLocal8Bit(e.what())),
                      kFailure);
    }
}

} // namespace

// --json is taken out wherever it appears before the verb is read.
int recipe(const QStringList &args) {
    const bool json = args.contains(u"--json"_s);
    QStringList rest;
    for (const QString &a : args)
        if (a != u"--json"_s)
            rest << a;
    const QString verb = rest.value(0);
    // No verb means list; list followed by any other word is refused.
    if (verb.isEmpty() || verb == u"list"_s)
        return rest.size() <= 1 ? listRecipes(json) : usageError(u"Utilisation : tobrix recipe list [--json]"_s);
    if (verb == u"create"_s)
        return createRecipe(rest.mid(1), json);
    if (verb == u"remove"_s)
        return removeRecipe(rest.mid(1), json);
    if (verb == u"run"_s)
        return runRecipe(rest.mid(1), json);
    return usageError(u"Utilisation : tobrix recipe list|create|run|remove …"_s);
}

} // namespace Commands
