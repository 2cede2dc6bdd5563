#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>
#include <QString>

// The AI tools: a fixed French instruction and the user's text sent to the chosen chat provider
// (services/aiservice.h). The answer is the result's text, shown and saved as plain text; some
// tools also save it beside the dropped file.
namespace AITools {

// Runs the AI tool `job.tool.id`; a tool of the catalog this family does not know fails with
// ToolError::notImplemented.
ToolResult handle(const ToolJob &job);

// The text a tool works on: the editor's text when it holds more than spaces and tabs, else the
// first dropped file (a PDF's text layer, a Word document's text, or a plain-text file as UTF-8).
// Throws ToolError::badInput, also for a text past kMaxTextFileBytes and an empty file.
QString inputText(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// The plain text on the desktop clipboard. Throws ToolError::badInput when it holds none, and
// ToolError::failed when there is no desktop session to ask.
QString clipboardText();

// The most a dropped text file (or the typed text, in UTF-8) may weigh: past it the text is
// refused, not sent.
inline constexpr qint64 kMaxTextFileBytes = qint64(32) << 20;

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace AITools
