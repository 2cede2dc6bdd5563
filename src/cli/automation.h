#pragma once

#include "core/tooldescriptor.h"
#include "core/tooloptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// Commands that repeat and chain tools: saved presets, recipes and watched folders.
namespace Commands {

// tobrix presets [TOOL] [--json] | presets save TOOL NAME [options] | presets remove TOOL NAME
int presets(const QStringList &args);
// tobrix recipe list | create NAME STEP… [--keep-steps] | run NAME FILE… [--output DIR] | remove NAME
int recipe(const QStringList &args);
// tobrix watch add FOLDER (TOOL[:PRESET] | --recipe NAME) [--recursive] [--output FOLDER] |
// list | remove|pause|resume FOLDER | background on|off | --serve
int watch(const QStringList &args);

} // namespace Commands

// The flag that names a saved preset on `tobrix run` (and that two video tools use for their own
// option: see PresetFlag::resolve).
inline const QString kPresetFlag = QStringLiteral("preset");

namespace PresetFlag {

struct Named {
    QString name;
    ToolOptions options; // the preset's options that fit the tool today
    QString notice;      // what was left out, in French; empty when all fitted
};

// What `--preset VALUE` means for the tool: one of the values of the tool's own --preset option
// (an empty answer: the option takes it), else the saved preset of that name, else, for a tool
// whose own option takes any text, that text. Nothing, with a French message in `error`, when the
// value names no saved preset and the tool has no option to take it.
std::optional<std::optional<Named>> resolve(const ToolDescriptor &descriptor, const QString &value, QString *error);

} // namespace PresetFlag
