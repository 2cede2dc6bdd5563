#pragma once

#include "core/droppedfile.h"
#include "core/tooldefinition.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QHash>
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

// What the sheet says of a tool that takes no file, folder nor typed text: the clipboard tools
// work on the copied text; the others need nothing. Empty for every other tool.
QString inputNote(const ToolDefinition &tool);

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

// What the user's habits add to the order of the suggestions.
struct SuggestionPreferences {
    QSet<QString> favorites;
    QHash<QString, int> uses; // successful runs by tool id
};

// One group of suggestions: the tools that act on one kind of the dropped files, or (no kind) on
// several of them at once.
struct SuggestionGroup {
    std::optional<FileKind> kind;
    QList<ToolDefinition> tools;
};

// The tools offered for dropped files, grouped by the kind they act on (the kinds in drop order,
// the tools that take several kinds last); the folder tools for a folder, the fingerprint for any
// file. In a group: ready before "soon"; then the tools made for that kind (every type they take
// is of it), then the user's favourites and most used, then the rest; favourites and use count
// order each of these, then the narrower tool (fewer types taken), then the catalog's order.
QList<SuggestionGroup> suggestionGroups(const QList<DroppedFile> &files, const SuggestionPreferences &prefs = {});
// The same tools, the groups one after the other.
QList<ToolDefinition> suggestions(const QList<DroppedFile> &files, const SuggestionPreferences &prefs = {});

} // namespace ToolTables
