#pragma once

#include "droppedfile.h"
#include "tooldefinition.h"
#include "toolengine.h"

#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>

// One option control of a tool's detail screen. `field` names the ToolOptions field it edits
// (see OptionFields).
struct OptionControl {
    enum class Type { segmented, menu, field, secureField, numberField, fieldPair, toggle, stepper };
    Type type = Type::field;
    QString label;
    QString field;
    QList<QPair<QString, QVariant>> choices; // shown text -> stored value (segmented, menu)
    // The choices are the tool's output extensions, shown upper-case (the format control).
    bool choicesFromOutputs = false;
    QString placeholder;
    int width = 0; // points; 0: flexible
    // The second field of a pair ("Fin").
    QString secondLabel;
    QString secondField;
    QString secondPlaceholder;
    int minimum = 0; // stepper range
    int maximum = 0;

    // The choices for `tool` (the output extensions when choicesFromOutputs).
    QList<QPair<QString, QVariant>> choicesFor(const ToolDefinition &tool) const;
};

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

// How one tool of a family runs and what its detail screen and command line show. Each family
// registers one descriptor per catalog id it owns; the runner, the detail screen's rules and the
// command line read nothing else.
struct ToolDescriptor {
    QString id;
    // Empty while the tool is not built yet: running it answers "arrive bientôt".
    ToolOperation run;
    TextInput text = TextInput::none;
    // The editor's title; empty gives the default title of a text tool.
    QString textLabel;
    QList<OptionControl> controls;
    // Option fields the operation reads that no control edits (the command line still takes them).
    QStringList extraFields;
    // The operation needs a GUI application object (fonts, icon theme, clipboard, web view).
    bool needsGui = false;
    // The tool runs through the dictation flow of the window, never through the runner.
    bool dictation = false;
    // The tool works on a folder: its sheet asks for one, and a dropped folder suggests it.
    bool folderInput = false;
    // The run takes a machine's worth of processor or memory (video, speech, cut-out, OCR,
    // upscaling): the window runs a few of these at a time and queues the others.
    bool heavy = false;

    // Every option field the tool reads, in control order, the editor's text included.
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

// Builders for the controls families declare.
namespace Controls {

using Choices = QList<QPair<QString, QVariant>>;

OptionControl segmented(const QString &label, const QString &field, Choices choices);
OptionControl menu(const QString &label, const QString &field, Choices choices);
OptionControl field(const QString &label, const QString &field, const QString &placeholder, int width = 0);
OptionControl secureField(const QString &label, const QString &field, const QString &placeholder);
OptionControl numberField(const QString &label, const QString &field, const QString &placeholder, int width);
OptionControl fieldPair(const QString &label, const QString &field, const QString &placeholder,
                        const QString &secondLabel, const QString &secondField, const QString &secondPlaceholder);
OptionControl toggle(const QString &label, const QString &field);
OptionControl stepper(const QString &label, const QString &field, int minimum, int maximum);

// "Format": the tool's output extensions, written to outputFormat.
OptionControl outputFormat();
// "Niveau": Léger / Moyen / Fort, written to level (the compressions).
OptionControl level();

} // namespace Controls
