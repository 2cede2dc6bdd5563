#pragma once

#include "core/droppedfile.h"
#include "core/runcontext.h"
#include "core/toolengine.h"
#include "platform/defaults.h"
#include "stores/recipestore.h"

#include <functional>
#include <optional>

// Running a recipe: each step is a tool run whose inputs are the previous step's outputs. The
// intermediate files live in a temporary folder of their own (removed at the end), or in a
// folder beside the inputs when the recipe keeps its steps; only the last step's outputs land
// beside the inputs (or in the output folder given), under names nothing else holds.
namespace Recipes {

// The produced extensions of a step: the output format it is set to, else its tool's outputs.
QStringList produced(const RecipeStep &step);

// Why the recipe cannot run as written, in French: an unknown tool or preset, a tool without an
// operation, or a step that takes none of the files the step before produces ("PDF OCR ne prend
// pas de .mp4, produit par Video Compress."). Nothing when it is fine.
std::optional<QString> check(const Recipe &recipe, const Defaults &defaults = Defaults());

// Where a run is: step `index` (0-based) of `count`, the step's tool name.
using StepHandler = std::function<void(int index, int count, const QString &toolName)>;

// Runs the recipe on `inputs`; throws what a step threw (ToolError, FileSystemError…). The result
// lists the final outputs and the last step's text; its summary names the recipe. `outputFolder`,
// when not empty, receives the final outputs instead of the first input's folder.
ToolResult run(const Recipe &recipe, const QList<DroppedFile> &inputs, const RunContext &context,
               const StepHandler &onStep = {}, const QString &outputFolder = {}, const Defaults &defaults = Defaults());

// A recipe's run in the window's list: the recipe and the settings file travel in its options
// (a record without schema), so the run does what was asked even if the recipe changes meanwhile.
ToolOptions runOptions(const Recipe &recipe, const Defaults &defaults);
Recipe fromRunOptions(const ToolOptions &options);

} // namespace Recipes
