#pragma once

#include "droppedfile.h"
#include "optionschema.h"
#include "tooldefinition.h"
#include "toolengine.h"

#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>

// Everything a run hands an operation. References stay valid for the whole call.
struct ToolJob {
    const ToolDefinition &tool;
    const QList<DroppedFile> &files;
    const ToolOptions &options;
    const RunContext &context;
};

using ToolOperation = std::function<ToolResult(const ToolJob &)>;

// Whether a tool reads the editor's text.
enum class TextInput {
    none,
    required, // the run needs text, or a compatible file when the tool also takes files
    optional, // the run works without text (counts, generators)
};

// One tool, declared once in its family's file: its catalog row (name, category, summary, symbol,
// the files it takes and makes), how it runs and what its detail screen and command line show.
// The catalog (ToolRegistry), the runner, the detail screen's rules and the command line read
// nothing else.
struct ToolDescriptor {
    QString id{};
    QString name{};
    ToolCategory category = ToolCategory::files;
    QString summary{};
    QString systemImage{};
    QStringList acceptedExtensions{}; // empty: no files; {"*"}: any file
    QStringList outputExtensions{};
    ExecutionMode execution = ExecutionMode::local;
    // `soon` for a tool declared before it is built: running it answers "arrive bientôt".
    ToolStatus status = ToolStatus::ready;
    // Empty while the tool is not built yet: running it answers "arrive bientôt".
    ToolOperation run{};
    TextInput text = TextInput::none;
    // The editor's title; empty gives the default title of a text tool.
    QString textLabel{};
    // The options the tool takes, in the sheet's order (the editor's text aside, see schema()).
    OptionSchema options{};
    // The operation needs a GUI application object (fonts, icon theme, clipboard, web view).
    bool needsGui = false;
    // The tool runs through the dictation flow of the window, never through the runner.
    bool dictation = false;
    // The tool works on a folder: its sheet asks for one, and a dropped folder suggests it.
    bool folderInput = false;
    // The run takes a machine's worth of processor or memory (video, speech, cut-out, OCR,
    // upscaling): the window runs a few of these at a time and queues the others.
    bool heavy = false;
    // The result follows the order of the files (a merge, pages from pictures): the sheet lets
    // the user reorder them.
    bool orderedFiles = false;

    // The tool's catalog row.
    ToolDefinition definition() const;
    // Every option the tool takes: the editor's text first when the tool reads it, then `options`.
    OptionSchema schema() const;
    // The sheet's controls (see OptionSchemas::controls).
    QList<OptionControl> controls() const { return OptionSchemas::controls(options); }
    // The names of schema(), in order.
    QStringList fields() const;
};

// Operations of the two common shapes, as descriptor operations.
namespace Operations {

using OnFiles = ToolResult (*)(const QList<DroppedFile> &, const RunContext &);
using OnFilesWithOptions = ToolResult (*)(const QList<DroppedFile> &, const ToolOptions &, const RunContext &);

inline ToolOperation files(OnFiles op) {
    return [op](const ToolJob &j) { return op(j.files, j.context); };
}

inline ToolOperation withOptions(OnFilesWithOptions op) {
    return [op](const ToolJob &j) { return op(j.files, j.options, j.context); };
}

} // namespace Operations
