#pragma once

#include "app/toollistmodel.h"
#include "platform/defaults.h"
#include "stores/recipestore.h"

#include <QAbstractListModel>
#include <QUrl>

class AppModel;
class Run;

// The "Recettes" screen's list: every recipe with its steps, edited in place (each edit is
// checked as the command line checks a new recipe, then saved), and run on dropped files as one
// run of the window's queue.
class RecipeBook : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Why the last edit was refused, in French; empty after one that went through.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    // The tools a step can be, searched as the command palette searches (its `query`).
    Q_PROPERTY(PaletteModel *stepPalette READ stepPalette CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        StepNamesRole, // the steps' tool names, with their preset: "PDF OCR", "Image Resize (vignette)"
        StepIdsRole,   // "tool[:preset]"
        KeepStepsRole,
        AcceptedRole, // what the first step takes ("png, jpg…")
    };

    RecipeBook(AppModel *model, Defaults defaults);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_recipes.size()); }
    QString problem() const { return m_problem; }
    PaletteModel *stepPalette() const { return m_palette; }
    const QList<Recipe> &recipes() const { return m_recipes; }

    // A new recipe of one step. False (problem() says why) for a taken or empty name.
    Q_INVOKABLE bool create(const QString &name, const QString &firstToolId);
    Q_INVOKABLE bool addStep(int row, const QString &toolId);
    // Moves step `from` of recipe `row` to `to`; refused when the order no longer fits.
    Q_INVOKABLE bool moveStep(int row, int from, int to);
    Q_INVOKABLE bool removeStep(int row, int index);
    Q_INVOKABLE bool setKeepSteps(int row, bool keep);
    Q_INVOKABLE bool remove(int row);
    // Queues the recipe on the dropped files (those the first step takes); null when none does.
    Q_INVOKABLE Run *run(int row, const QList<QUrl> &urls);

    void reload();

Q_SIGNALS:
    void countChanged();
    void problemChanged();

private:
    bool store(const Recipe &recipe, const QString &replacing = {});
    void setProblem(const QString &problem);

    AppModel *m_model;
    Defaults m_defaults;
    RecipeStore m_store;
    PaletteModel *m_palette;
    QList<Recipe> m_recipes;
    QString m_problem;
};
