#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"
#include "core/toolregistry.h"

#include <QList>

// The one entry point that runs a tool, and the registry of the families' tool descriptors.
// Stateless; runs are always called off the UI thread.
namespace ToolRunner {

// Runs the operation behind `tool.id` (exact, case-sensitive) and returns its result, or throws
// whatever it threw. Options are taken by value: later edits of the caller's record do not reach
// the run. A record made without a schema is first checked against the tool's (an unknown name or
// a value of the wrong type ends with ToolError::badInput). Ids with no operation throw ToolError::notImplemented
// carrying the tool's name. When `context` is cancelled the run ends with ToolError::cancelled, whatever the operation
// threw or returned, after the outputs it adopted have been removed.
ToolResult run(const ToolDefinition &tool, const QList<DroppedFile> &files, ToolOptions options,
               const RunContext &context = {});

// The options of `id` at their defaults, checked against its schema from then on (a record
// without schema when the id has no descriptor).
ToolOptions optionsFor(const QString &id);

// The result of a youtube-transcript run: the transcript as text, no outputs, 300 s saved.
ToolResult transcriptResult(const QString &transcript);

// Where the declarations come from, set once by each program before anything runs (see
// ToolRegistry::setSource, which this sets).
using DescriptorSource = ToolRegistry::DescriptorSource;
void setDescriptorSource(DescriptorSource source);

// Every family's descriptors, family by family, from the source set; empty before one is set.
const QList<ToolDescriptor> &descriptors();
// The descriptor registered for `id`, or null (remote extras, tools not built yet).
const ToolDescriptor *descriptor(const QString &id);

// True when `id` has an operation.
bool isWired(const QString &id);

// True when the operation needs a GUI application object (clipboard, fonts, icon theme, web view).
bool needsGui(const QString &id);

} // namespace ToolRunner
