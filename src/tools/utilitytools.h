#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>

// Eight everyday utilities: QR codes, link cleaning, file fingerprints, ZIP archives, archive
// extraction, project folders and the clipboard flattener. Stateless; each call is one run.
namespace UtilityTools {

// Bounds past which an archive is treated as a decompression bomb and its extraction stopped.
struct ExtractLimits {
    qint64 maxBytes = 0;   // total size of the extracted entries
    qint64 maxEntries = 0; // number of entries

    // The bounds used for a real archive of `archiveSize` bytes: generous enough for any honest
    // archive, far below what fills a disk or its inode table.
    static ExtractLimits forArchive(qint64 archiveSize);
};

ToolResult generateQR(const ToolOptions &options);
ToolResult readQR(const QList<DroppedFile> &files);
ToolResult cleanLink(const ToolOptions &options);
ToolResult hash(const QList<DroppedFile> &files);
ToolResult createZip(const QList<DroppedFile> &files);
ToolResult extractArchive(const QList<DroppedFile> &files, const ProgressHandler &progress = {});
ToolResult extractArchive(const QList<DroppedFile> &files, const ExtractLimits &limits,
                          const ProgressHandler &progress = {});
ToolResult projectFolders(const ToolOptions &options);
// Needs a QGuiApplication; may be called from any thread (the clipboard is reached on the GUI thread).
ToolResult cleanClipboard();

// The Desktop folder, or the home folder when there is no Desktop folder.
QString desktopFolder();

// The one-line form the clipboard flattener gives a text.
QString flattenText(const QString &text);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace UtilityTools
