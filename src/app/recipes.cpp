/*
 * Checks and runs recipes, chains of tool runs in which each step receives the files the step
 * before produced. check() walks the steps in order, resolving each step's options through
 * optionsOf() and comparing what the previous step produces (produced()) with what the tool
 * accepts. run() repeats that check and links the inputs into a working folder. It then feeds each
 * step only the files its tool accepts and moves the last step's new outputs to the destination.
 * runOptions() packs a recipe into a run's options, and fromRunOptions() reads it back.
 */
#include "recipes.h"

#include "core/dest.h"
#include "core/fileinspector.h"
#include "core/tobrixerror.h"
#include "core/toolregistry.h"
#include "stores/presetstore.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace Recipes {

namespace {

// A "*" accepts any file; the extension is lowercased before the lookup, so "JPG" matches a tool
// listing "jpg".
bool accepts(const ToolDefinition &tool, const QString &ext) {
    return tool.acceptedExtensions.contains(u"*"_s) || tool.acceptedExtensions.contains(ext.toLower());
}

// The step's options: its preset's (those that still fit), then its own.
std::optional<ToolOptions> optionsOf(const RecipeStep &step, const Defaults &defaults, QString *error) {
    // Starts from the tool's default options, which a named preset replaces as a whole; every
    // option set on the step itself then overrides its key. An unknown tool or preset, or step
    // options the tool's schema does not accept, give nothing.
    const ToolDescriptor *d = ToolRunner::descriptor(step.toolId);
    if (!d) {
        *error = u"Outil inconnu : %1 (tobrix list donne la liste)."_s.arg(step.toolId);
        return std::nullopt;
    }
    ToolOptions options = ToolRunner::optionsFor(step.toolId);
    if (!step.preset.isEmpty()) {
        const auto preset = PresetStore(defaults).find(step.toolId, step.preset);
        if (!preset) {
            *error = u"Aucun préréglage « %1 » pour « %2 »."_s.arg(step.preset, d->name);
            return std::nullopt;
        }
        options = PresetStore::load(*d, *preset).options;
    }
    const auto own = ToolOptions::fromJson(d->schema(), step.options, error);
    if (!own)
        return std::nullopt;
    for (auto it = own->values().cbegin(); it != own->values().cend(); ++it)
        options.set(it.key(), *it);
    return options;
}

// Moves `from` onto `to` (a file we claimed, empty), across file systems too.
void moveOnto(const QString &from, const QString &to) {
    // rename() moves within one file system; only EXDEV, a move across file systems, falls back to
    // copying.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    if (errno != EXDEV)
        throw FileSystemError::writeFailed(to, errno);
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError::writeFailed(to, EIO);
    // Copies in 1 MiB chunks (1 << 20 bytes), and an empty read before the end or a short write is
    // reported as a full disk. The source is removed only after the copy is flushed and closed.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            throw FileSystemError::writeFailed(to, ENOSPC);
    }
    if (!out.flush())
        throw FileSystemError::writeFailed(to, ENOSPC);
    out.close();
    in.remove();
}

} // namespace

QStringList produced(const RecipeStep &step) {
    const auto tool = ToolRegistry::tool(step.toolId);
    if (!tool)
        return {};
    // An outputFormat option narrows the result only when it is a string naming one of the tool's
    // outputs, case aside. "PNG" on a tool making png and jpg gives ["png"]; anything else gives
    // all the tool's outputs.
    const QJsonValue format = step.options.value(u"outputFormat"_s);
    if (format.isString() && tool->outputExtensions.contains(format.toString().toLower()))
        return {format.toString().toLower()};
    return tool->outputExtensions;
}

// Returns the first problem met, step by step, so a recipe with several problems reports only the
// earliest.
std::optional<QString> check(const Recipe &recipe, const Defaults &defaults) {
    if (recipe.steps.isEmpty())
        return u"Une recette a au moins une étape."_s;
    for (qsizetype i = 0; i < recipe.steps.size(); ++i) {
        const RecipeStep &step = recipe.steps[i];
        const auto tool = ToolRegistry::tool(step.toolId);
        if (!tool || !ToolRunner::descriptor(step.toolId))
            return u"Outil inconnu : %1 (tobrix list donne la liste)."_s.arg(step.toolId);
        if (!ToolRunner::isWired(step.toolId))
            return ToolError::notImplemented(tool->name).description();
        if (tool->acceptedExtensions.isEmpty() || ToolRunner::descriptor(step.toolId)->folderInput)
            return u"« %1 » ne prend pas de fichier : il ne peut pas être une étape."_s.arg(tool->name);
        QString error;
        if (!optionsOf(step, defaults, &error))
            return error;
        // The first step has no predecessor to match, so its input files are tested only when the
        // recipe runs.
        if (i == 0)
            continue;
        const auto before = ToolRegistry::tool(recipe.steps[i - 1].toolId);
        const QStringList made = produced(recipe.steps[i - 1]);
        if (made.isEmpty())
            return u"%1 ne produit pas de fichier pour %2."_s.arg(before->name, tool->name);
        // One produced extension that the tool accepts is enough; the message names only the first
        // one produced.
        if (std::none_of(made.cbegin(), made.cend(), [&](const QString &ext) { return accepts(*tool, ext); }))
            return u"%1 ne prend pas de .%2, produit par %3."_s.arg(tool->name, made.first(), before->name);
    }
    return std::nullopt;
}

ToolResult run(const Recipe &recipe, const QList<DroppedFile> &inputs, const RunContext &context,
               const StepHandler &onStep, const QString &outputFolder, const Defaults &defaults) {
    if (const auto problem = check(recipe, defaults))
        throw ToolError::badInput(*problem);
    if (inputs.isEmpty())
        throw ToolError::noInput();
    const QString firstInput = inputs.first().path();
    // Without an output folder, the final outputs go to the first input's folder, even when the
    // inputs come from several folders.
    const QString destination = outputFolder.isEmpty() ? QFileInfo(firstInput).absolutePath() : outputFolder;

    // The steps work in a folder of their own: the inputs are linked there, so that each tool
    // writes its outputs beside them, away from the user's folder.
    std::optional<QTemporaryDir> temporary;
    QString work;
    if (recipe.keepSteps) {
        // Slashes in the recipe name become dashes, so the name stays a single folder name.
        work = Dest::folder(firstInput, QString(recipe.name).replace(u'/', u'-') + u" (étapes)"_s);
    } else {
        // The temporary folder is removed when `temporary` goes out of scope, on a throw as well
        // as on return.
        temporary.emplace(QDir::tempPath() + u"/tobrix-recette-XXXXXX"_s);
        if (!temporary->isValid())
            throw FileSystemError::writeFailed(QDir::tempPath(), ENOSPC);
        work = temporary->path();
    }
    QList<DroppedFile> files;
    for (const DroppedFile &in : inputs) {
        const QFileInfo info(in.path());
        // Each input is linked, not copied, into the working folder under a free name; a failed
        // link with errno 0 is reported as EIO.
        const QString link = Dest::makeIn(work, info.completeBaseName(), info.suffix());
        if (!QFile::link(info.absoluteFilePath(), link))
            throw FileSystemError::writeFailed(work, errno ? errno : EIO);
        files << FileInspector::inspect(link);
    }

    ToolResult last;
    double seconds = 0;
    const int count = int(recipe.steps.size());
    for (int i = 0; i < count; ++i) {
        const RecipeStep &step = recipe.steps[i];
        const auto tool = ToolRegistry::tool(step.toolId);
        // The step is announced before the cancel check, so the last step named is the one about
        // to run.
        if (onStep)
            onStep(i, count, tool->name);
        context.checkCancelled();
        QString error;
        const auto options = optionsOf(step, defaults, &error);
        if (!options)
            throw ToolError::badInput(error);
        // Only the files this tool takes go on (PDF OCR also writes the text it read).
        QList<DroppedFile> taken;
        for (const DroppedFile &f : files)
            if (accepts(*tool, f.ext))
                taken << f;
        if (taken.isEmpty())
            throw ToolError::badInput(u"%1 ne prend pas de .%2, produit par %3."_s.arg(
                tool->name, files.isEmpty() ? u"?"_s : files.first().ext,
                i == 0 ? u"l'entrée"_s : ToolRegistry::tool(recipe.steps[i - 1].toolId)->name));
        // Each step reports progress over its own slice of the whole: with 3 steps, step index 1
        // covers 1/3 to 2/3. Only the last step's result is kept, while seconds saved add up
        // across steps.
        last = ToolRunner::run(*tool, taken, *options, context.stage(double(i) / count, double(i + 1) / count));
        seconds += last.secondsSaved;
        QList<DroppedFile> made;
        // Only outputs that are existing local files go on; other URLs are left out of the chain.
        for (const QUrl &url : last.outputs)
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                made << FileInspector::inspect(url.toLocalFile());
        // A step with nothing to change (a compression without gain) passes its files on as they
        // were; a step that makes only a text ends the chain.
        if (made.isEmpty() && !last.text)
            made = taken;
        files = made;
        // An empty file list is allowed only after the last step, for example when that step
        // produced only a text.
        if (files.isEmpty() && i + 1 < count)
            throw ToolError::failed(u"%1 n'a produit aucun fichier pour l'étape suivante."_s.arg(tool->name));
    }

    // The last step's outputs go beside the inputs, under names nothing holds.
    QStringList outputs;
    for (const DroppedFile &f : files) {
        const QFileInfo info(f.path());
        // An input that went through unchanged is the user's own file: nothing new to place.
        if (info.isSymLink())
            continue;
        // Dest::claimIn picks a name nothing holds in the destination, and the target is handed to
        // the context before the file is moved onto it.
        const QString target = Dest::claimIn(destination, info.completeBaseName(), info.suffix());
        context.adopt(target);
        moveOnto(info.absoluteFilePath(), target);
        outputs << target;
    }
    // bytesSaved comes from the last step alone, whereas the seconds are summed over all steps.
    // The summary reads "Recette « Web » (2 étapes) : " followed by the last step's summary, with
    // the plural s only when count > 1.
    ToolResult result = ToolResult::ofFiles(outputs, QString(), seconds, last.bytesSaved);
    result.text = last.text;
    result.summary = u"Recette « %1 » (%2 étape%3) : %4"_s.arg(recipe.name)
                         .arg(count)
                         .arg(count > 1 ? u"s"_s : QString(), last.summary);
    return result;
}

ToolOptions runOptions(const Recipe &recipe, const Defaults &defaults) {
    ToolOptions options;
    // The recipe travels as compact JSON text under "recipe", with the settings file path under
    // "settings".
    options.set(u"recipe"_s, QString::fromUtf8(QJsonDocument(recipe.toJson()).toJson(QJsonDocument::Compact)));
    options.set(u"settings"_s, defaults.filePath());
    return options;
}

Recipe fromRunOptions(const ToolOptions &options) {
    // Malformed JSON yields an empty object, hence a recipe with no name and no step, which
    // check() refuses when run() is called.
    const QJsonObject json = QJsonDocument::fromJson(options.string(u"recipe"_s).toUtf8()).object();
    Recipe recipe{json.value(u"name"_s).toString(), {}, json.value(u"keepSteps"_s).toBool(), 0};
    for (const QJsonValue &step : json.value(u"steps"_s).toArray())
        recipe.steps << RecipeStep::fromJson(step.toObject());
    return recipe;
}

} // namespace Recipes
