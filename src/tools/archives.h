#pragma once

#include "core/droppedfile.h"
#include "core/runcontext.h"
#include "core/toolengine.h"

#include <QList>

// ZIP creation and archive extraction (zip, tar and its compressed forms, 7z, rar, bare .gz…),
// in process with libarchive. Extraction reads the archive once and refuses hostile entries
// (absolute names, "..", paths through a symlink, encrypted entries) as they come, before
// writing them; it stops decompression bombs at bounds far below a full disk, and a refused
// archive leaves nothing behind. The utility tools run them (see utilitytools.h).
namespace Archives {

// Bounds past which an archive is treated as a decompression bomb and its extraction stopped.
struct ExtractLimits {
    qint64 maxBytes = 0;   // total size of the extracted entries
    qint64 maxEntries = 0; // number of entries

    // The bounds used for a real archive of `archiveSize` bytes: generous enough for any honest
    // archive, far below what fills a disk or its inode table.
    static ExtractLimits forArchive(qint64 archiveSize);
};

// "<first input>.zip" beside the first input, holding every input (folders with their content).
ToolResult createZip(const QList<DroppedFile> &files, const RunContext &context = {});

// Extracts the first input into a new folder beside it, named after the archive. Progress goes
// to `context`; a refused, broken or cancelled extraction leaves no folder behind.
ToolResult extractArchive(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult extractArchive(const QList<DroppedFile> &files, const ExtractLimits &limits, const RunContext &context = {});

} // namespace Archives
