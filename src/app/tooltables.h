#pragma once

#include "core/droppedfile.h"
#include "core/tooldefinition.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QSet>
#include <QString>
#include <QVariant>

// What the tool detail screen shows for a tool: which tools take typed text, which pending files
// a tool can use, when its run button is enabled, its option controls and the title of its text
// editor. Read from the families' descriptors; plain functions over values, so the rules are
// tested without a window.
namespace ToolTables {

// The tools whose main input is text typed into the editor (their descriptors read text).
const QSet<QString> &textToolIDs();

// Whether the tool works on a folder (see ToolDescriptor::folderInput).
bool takesFolders(const ToolDefinition &tool);

// A pending folder is compatible with the folder tools only. A pending file is compatible when
// the tool takes any file (["*"]) or lists its extension.
bool isCompatible(const ToolDefinition &tool, const DroppedFile &file);
// Whether the tool's result follows the order of its files (see ToolDescriptor::orderedFiles).
bool ordersFiles(const ToolDefinition &tool);
QList<DroppedFile> compatibleFiles(const ToolDefinition &tool, const QList<DroppedFile> &pending);

bool canRun(const ToolDefinition &tool, bool isRunning, const ToolOptions &options, const QList<DroppedFile> &pending);

// The input sections of the detail screen, in order, before any error or result box: "soon" (the
// banner alone), "dictation", or some of "folder" (the folder tools), "files", "text", "options".
QStringList sections(const ToolDefinition &tool);

// The editor's title for a text tool.
QString textLabel(const ToolDefinition &tool);

using OptionControl = ::OptionControl;

// The control type as the views name it ("segmented", "fieldPair"…).
QString typeName(OptionControl::Type type);

// The controls of the tool's schema, in order, with their choices filled in (the output
// extensions for the format, which keeps choicesFromOutputs set).
QList<OptionControl> optionControls(const ToolDefinition &tool);

// The value a segmented control or menu shows as selected for the current options, or an invalid
// QVariant when it shows none ("Réseau" before a choice, "Format" for a tool without outputs).
QVariant shownChoice(const OptionControl &control, const ToolOptions &options, const ToolDefinition &tool);

// The tools offered for dropped files, in the window's order: ready before "soon", then by name;
// the folder tools for a folder, the fingerprint for any file.
QList<ToolDefinition> suggestions(const QList<DroppedFile> &files);

} // namespace ToolTables
