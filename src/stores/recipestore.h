#pragma once

#include "platform/defaults.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Database;

// One step of a recipe: a tool, with a saved preset of that tool and/or options of its own (the
// options override the preset's).
struct RecipeStep {
    QString toolId;
    QString preset;      // empty: none
    QJsonObject options; // ToolOptions::toJson

    // "tool" or "tool:preset", as the command line writes a step.
    QString text() const;
    // Reads "tool[:preset]"; the tool is not checked here.
    static RecipeStep parse(const QString &text);
    QJsonObject toJson() const;
    static RecipeStep fromJson(const QJsonObject &json);
    bool operator==(const RecipeStep &) const = default;
};

// An ordered list of steps: the outputs of a step are the inputs of the next.
struct Recipe {
    QString name;
    QList<RecipeStep> steps;
    bool keepSteps = false; // "Garder les étapes": the intermediate files stay, in a folder beside the inputs
    qint64 savedMs = 0;

    QJsonObject toJson() const;
};

// The recipes, in the `recipe` table of the stores' database (the three examples come with the
// table). Each change is one transaction.
class RecipeStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 80;

    explicit RecipeStore(Defaults defaults, QObject *parent = nullptr);
    ~RecipeStore() override;

    QList<Recipe> list() const;
    std::optional<Recipe> find(const QString &name) const;
    // Saves (or replaces) the recipe; the caller checked its steps. False, with a French message.
    bool save(const Recipe &recipe, QString *error = nullptr);
    bool remove(const QString &name, QString *error = nullptr);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<Database> m_db;
};
