#pragma once

#include "archives.h"
#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>

// Eight everyday utilities: QR codes, link cleaning, file fingerprints, ZIP archives, archive
// extraction, project folders and the clipboard flattener. Stateless; each call is one run.
namespace UtilityTools {

ToolResult generateQR(const ToolOptions &options, const RunContext &context = {});
ToolResult readQR(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult cleanLink(const ToolOptions &options);
ToolResult hash(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult projectFolders(const ToolOptions &options, const RunContext &context = {});
// Needs a QGuiApplication; may be called from any thread (the clipboard is reached on the GUI thread).
ToolResult cleanClipboard();

// The one-line form the clipboard flattener gives a text.
QString flattenText(const QString &text);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace UtilityTools
