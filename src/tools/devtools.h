#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <chrono>

// Ten small text utilities for developers. Pure functions of the run's options (and, for two of
// them, of the files dropped instead of a text).
namespace DevTools {

// The JSON formatter and the CSV cleaner read the editor's text, or else each dropped file (one
// block per file, headed by its name, when there are several).
ToolResult formatJSON(const ToolOptions &options, const QList<DroppedFile> &files = {}, const RunContext &context = {});
ToolResult csvClean(const ToolOptions &options, const QList<DroppedFile> &files = {}, const RunContext &context = {});
ToolResult markdownClean(const ToolOptions &options);
ToolResult base64(const ToolOptions &options);
ToolResult urlCode(const ToolOptions &options);
ToolResult uuid(const ToolOptions &options);
ToolResult timestamp(const ToolOptions &options);
ToolResult color(const ToolOptions &options);
ToolResult lorem(const ToolOptions &options);
ToolResult regex(const ToolOptions &options);
// The same with a bound on the time of the whole search (five seconds above).
ToolResult regex(const ToolOptions &options, std::chrono::milliseconds budget);

// Reads a count as "+12", "-3" or "7"; nothing for anything else.
std::optional<qint64> parseCount(const QString &text);

// The newline characters the cleaners split at (LF, VT, FF, CR, NEL, LS, PS).
QStringList splitLines(const QString &text);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace DevTools
