/*
 * Keeps named recipes as rows of the recipe table, each recipe's steps stored as a compact JSON
 * array in one text column that recipeFrom turns back into RecipeSteps. Reads answer empty when
 * the shared connection is not open. save and remove run inside Database::write and emit changed()
 * only after a write that took effect.
 */
#include "recipestore.h"

#include "database.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

QString RecipeStep::text() const {
    return preset.isEmpty() ? toolId : toolId + u':' + preset;
}

// Splits at the first colon only and trims both halves: " resize : small " gives tool "resize" and
// preset "small", while "a:b:c" gives tool "a" and preset "b:c". With no colon the whole text is
// the tool. Options never come from text, so text() then parse() keeps only tool and preset.
RecipeStep RecipeStep::parse(const QString &text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return RecipeStep{text.trimmed(), {}, {}};
    return RecipeStep{text.left(colon).trimmed(), text.mid(colon + 1).trimmed(), {}};
}

// An empty preset or empty options is left out, and fromJson reads a missing member back as empty,
// so the round trip restores the same step.
QJsonObject RecipeStep::toJson() const {
    QJsonObject json{{u"tool"_s, toolId}};
    if (!preset.isEmpty())
        json.insert(u"preset"_s, preset);
    if (!options.isEmpty())
        json.insert(u"options"_s, options);
    return json;
}

RecipeStep RecipeStep::fromJson(const QJsonObject &json) {
    return RecipeStep{json.value(u"tool"_s).toString(), json.value(u"preset"_s).toString(),
                      json.value(u"options"_s).toObject()};
}

QJsonObject Recipe::toJson() const {
    QJsonArray array;
    for (const RecipeStep &s : steps)
        array << s.toJson();
    return QJsonObject{{u"name"_s, name}, {u"steps"_s, array}, {u"keepSteps"_s, keepSteps}};
}

RecipeStore::RecipeStore(Defaults defaults, QObject *parent) : QObject(parent), m_db(Database::forDefaults(defaults)) {}

RecipeStore::~RecipeStore() = default;

namespace {

// Reads columns by position, so it needs the SELECT order name, steps, keep_steps, saved_ms. Step
// text that is not a JSON array yields a recipe with no steps.
Recipe recipeFrom(const QSqlQuery &q) {
    Recipe r{q.value(0).toString(), {}, q.value(2).toBool(), q.value(3).toLongLong()};
    const QJsonArray steps = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array();
    for (const QJsonValue &v : steps)
        r.steps << RecipeStep::fromJson(v.toObject());
    return r;
}

} // namespace

QList<Recipe> RecipeStore::list() const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QList<Recipe> recipes;
    // Position first keeps recipes in the order of their first save; a failed query gives an empty
    // list, like a closed database.
    if (Database::exec(q, u"SELECT name, steps, keep_steps, saved_ms FROM recipe ORDER BY position, name"_s))
        while (q.next())
            recipes << recipeFrom(q);
    return recipes;
}

std::optional<Recipe> RecipeStore::find(const QString &name) const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, u"SELECT name, steps, keep_steps, saved_ms FROM recipe WHERE name = ?"_s, {name}) ||
        !q.next())
        return std::nullopt;
    return recipeFrom(q);
}

bool RecipeStore::save(const Recipe &recipe, QString *error) {
    const auto refuse = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // Checks run on the trimmed name, which is also what is stored, so " Web " replaces "Web".
    const QString name = recipe.name.trimmed();
    if (name.isEmpty())
        return refuse(u"Donnez un nom à la recette."_s);
    if (name.size() > kMaxNameLength)
        return refuse(u"Nom de recette trop long (%1 caractères au plus)."_s.arg(kMaxNameLength));
    if (recipe.steps.isEmpty())
        return refuse(u"Une recette a au moins une étape."_s);
    QJsonArray steps;
    for (const RecipeStep &s : recipe.steps)
        steps << s.toJson();
    const QString text = QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact));
    // A new name gets the position after the last one (1 in an empty table); on a conflict
    // position is not updated, so a replaced recipe keeps its place. The row gets the current
    // time, not recipe.savedMs.
    const bool saved = m_db->ready() && m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q,
                              u"INSERT INTO recipe (name, steps, keep_steps, saved_ms, position)"
                              " VALUES (?, ?, ?, ?, (SELECT coalesce(max(position), 0) + 1 FROM recipe))"
                              " ON CONFLICT (name) DO UPDATE SET steps = excluded.steps,"
                              " keep_steps = excluded.keep_steps, saved_ms = excluded.saved_ms"_s,
                              {name, text, int(recipe.keepSteps), QDateTime::currentMSecsSinceEpoch()});
    });
    if (!saved)
        return refuse(u"Recette non enregistrée : %1"_s.arg(m_db->writeProblem()));
    Q_EMIT changed();
    return true;
}

bool RecipeStore::remove(const QString &name, QString *error) {
    int removed = 0;
    const bool written = m_db->ready() && m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!Database::exec(q, u"DELETE FROM recipe WHERE name = ?"_s, {name}))
            return false;
        // Zero rows means the name was absent, reported apart from a write failure, and changed()
        // is not emitted.
        removed = q.numRowsAffected();
        return true;
    });
    if (!written || removed == 0) {
        if (error)
            *error = written ? u"Aucune recette « %1 »."_s.arg(name)
                             : u"Recette non supprimée : %1"_s.arg(m_db->writeProblem());
        return false;
    }
    Q_EMIT changed();
    return true;
}
