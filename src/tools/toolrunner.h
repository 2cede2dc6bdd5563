#pragma once

#include "core/droppedfile.h"
#include "core/tooldefinition.h"
#include "core/toolengine.h"

#include <QList>

// The one entry point that runs a tool. Stateless; always called off the UI thread.
namespace ToolRunner {

// Runs the operation behind `tool.id` (exact, case-sensitive) and returns its result, or throws
// whatever it threw. Options are taken by value: later edits of the caller's record do not reach
// the run. Ids with no operation throw ToolError::notImplemented carrying the tool's name.
ToolResult run(const ToolDefinition &tool, const QList<DroppedFile> &files, ToolOptions options,
               const ProgressHandler &progress = {});

// The result of a youtube-transcript run: the transcript as text, no outputs, 300 s saved.
ToolResult transcriptResult(const QString &transcript);

// True when `id` has an operation in the dispatch table.
bool isWired(const QString &id);

// True when the operation needs a GUI application object (clipboard, fonts, icon theme, web view).
bool needsGui(const QString &id);

} // namespace ToolRunner
