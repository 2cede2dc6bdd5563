/*
 * Backs an editable list of recipes read from the RecipeStore, one Recipe per row. Every edit
 * copies a row, changes the copy and hands it to store(), which checks it with Recipes::check,
 * saves it and reloads the whole list from the store. A refused edit leaves m_recipes untouched
 * and puts its reason in problem(), while a successful one clears it. Running a row filters the
 * dropped files by the first step's tool and queues one run whose options carry the whole recipe.
 */
#include "recipebook.h"

#include "app/appmodel.h"
#include "app/recipes.h"
#include "app/run.h"
#include "app/runlist.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "tools/toolrunner.h"

using namespace Qt::Literals::StringLiterals;

// The step palette lists only tools whose descriptor has a run operation, that accept at least one
// extension, and that take neither a folder nor dictation. Its second list, the extras, stays
// empty.
RecipeBook::RecipeBook(AppModel *model, Defaults defaults)
    : QAbstractListModel(model), m_model(model), m_defaults(defaults), m_store(defaults),
      m_palette(new PaletteModel(
          [] {
              // Tools that take files and can run alone: the ones a step can be.
              QList<ToolDefinition> tools;
              for (const ToolDefinition &t : ToolRegistry::all()) {
                  const ToolDescriptor *d = ToolRunner::descriptor(t.id);
                  if (d && d->run && !t.acceptedExtensions.isEmpty() && !d->folderInput && !d->dictation)
                      tools << t;
              }
              return std::pair(tools, QList<ToolDefinition>());
          },
          this)) {
    reload();
}

int RecipeBook::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_recipes.size());
}

QVariant RecipeBook::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_recipes.size())
        return {};
    const Recipe &r = m_recipes[index.row()];
    switch (role) {
    case NameRole:
        return r.name;
    // An unknown tool id is shown as the id itself, and a preset follows in parentheses: "Image
    // Resize" with preset "vignette" gives "Image Resize (vignette)".
    case StepNamesRole: {
        QStringList names;
        for (const RecipeStep &s : r.steps) {
            const auto tool = ToolRegistry::tool(s.toolId);
            const QString name = tool ? tool->name : s.toolId;
            names << (s.preset.isEmpty() ? name : u"%1 (%2)"_s.arg(name, s.preset));
        }
        return names;
    }
    case StepIdsRole: {
        QStringList ids;
        for (const RecipeStep &s : r.steps)
            ids << s.text();
        return ids;
    }
    case KeepStepsRole:
        return r.keepSteps;
    case AcceptedRole: {
        // Empty text when the recipe has no step or its first tool is not in the registry.
        const auto tool = r.steps.isEmpty() ? std::nullopt : ToolRegistry::tool(r.steps.first().toolId);
        return tool ? tool->acceptedExtensions.join(u", "_s) : QString();
    }
    }
    return {};
}

QHash<int, QByteArray> RecipeBook::roleNames() const {
    return {{NameRole, "name"},
            {StepNamesRole, "stepNames"},
            {StepIdsRole, "stepIds"},
            {KeepStepsRole, "keepSteps"},
            {AcceptedRole, "accepted"}};
}

// A full reset, since a save can add, drop or rename rows; countChanged fires even when the count
// stayed the same.
void RecipeBook::reload() {
    beginResetModel();
    m_recipes = m_store.list();
    endResetModel();
    Q_EMIT countChanged();
}

void RecipeBook::setProblem(const QString &problem) {
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

// The old name is removed only after the new one is saved, so a failed save never loses the
// recipe, and the list is reloaded only on success.
bool RecipeBook::store(const Recipe &recipe, const QString &replacing) {
    if (const auto problem = Recipes::check(recipe, m_defaults)) {
        setProblem(*problem);
        return false;
    }
    QString error;
    if (!m_store.save(recipe, &error)) {
        setProblem(error);
        return false;
    }
    if (!replacing.isEmpty() && replacing != recipe.name)
        m_store.remove(replacing);
    setProblem({});
    reload();
    return true;
}

// The name is trimmed before the duplicate test and the save, so " Photos " and "Photos" are one
// recipe. The first step has no preset or options, and intermediate files are not kept.
bool RecipeBook::create(const QString &name, const QString &firstToolId) {
    const QString trimmed = name.trimmed();
    if (m_store.find(trimmed)) {
        setProblem(u"Une recette « %1 » existe déjà."_s.arg(trimmed));
        return false;
    }
    return store(Recipe{trimmed, {RecipeStep{firstToolId, {}, {}}}, false, 0});
}

bool RecipeBook::addStep(int row, const QString &toolId) {
    if (row < 0 || row >= m_recipes.size())
        return false;
    Recipe r = m_recipes[row];
    r.steps << RecipeStep{toolId, {}, {}};
    return store(r);
}

bool RecipeBook::moveStep(int row, int from, int to) {
    if (row < 0 || row >= m_recipes.size())
        return false;
    Recipe r = m_recipes[row];
    // Equal positions are refused without a problem text; an order that Recipes::check rejects is
    // refused by store() with its reason.
    if (from < 0 || to < 0 || from >= r.steps.size() || to >= r.steps.size() || from == to)
        return false;
    r.steps.move(from, to);
    return store(r);
}

bool RecipeBook::removeStep(int row, int index) {
    if (row < 0 || row >= m_recipes.size())
        return false;
    Recipe r = m_recipes[row];
    if (index < 0 || index >= r.steps.size())
        return false;
    // Removing the only step would leave an empty recipe, so this refuses it with its own message.
    if (r.steps.size() == 1) {
        setProblem(u"Une recette a au moins une étape : supprimez plutôt la recette."_s);
        return false;
    }
    r.steps.removeAt(index);
    return store(r);
}

bool RecipeBook::setKeepSteps(int row, bool keep) {
    if (row < 0 || row >= m_recipes.size())
        return false;
    Recipe r = m_recipes[row];
    r.keepSteps = keep;
    return store(r);
}

bool RecipeBook::remove(int row) {
    if (row < 0 || row >= m_recipes.size())
        return false;
    QString error;
    if (!m_store.remove(m_recipes[row].name, &error)) {
        setProblem(error);
        return false;
    }
    setProblem({});
    reload();
    return true;
}

Run *RecipeBook::run(int row, const QList<QUrl> &urls) {
    if (row < 0 || row >= m_recipes.size())
        return nullptr;
    const Recipe &r = m_recipes[row];
    // value(0) yields a default step on an empty list instead of reading out of range; with no
    // known first tool, nothing is queued.
    const auto first = ToolRegistry::tool(r.steps.value(0).toolId);
    if (!first)
        return nullptr;
    QList<DroppedFile> files;
    for (const QUrl &url : urls) {
        DroppedFile f = FileInspector::inspect(url);
        // A "*" among the first tool's extensions takes every file. Files it does not take are
        // dropped silently, and only an empty remainder is reported.
        if (first->acceptedExtensions.contains(u"*"_s) || first->acceptedExtensions.contains(f.ext))
            files << f;
    }
    if (files.isEmpty()) {
        setProblem(
            u"« %1 » ne prend pas ces fichiers (%2 attendus)."_s.arg(r.name, first->acceptedExtensions.join(u", "_s)));
        return nullptr;
    }
    setProblem({});
    // One run of the list, shown with the recipe's name and its first tool's look.
    ToolDefinition tool = *first;
    // The run's tool id is Run::kRecipePrefix followed by the recipe name. Its options carry the
    // recipe as it stands at this moment.
    tool.id = QLatin1String(Run::kRecipePrefix) + r.name;
    tool.name = u"Recette « %1 »"_s.arg(r.name);
    return m_model->queue()->enqueue(tool, files, Recipes::runOptions(r, m_defaults));
}
