#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>

// Folder and file utilities that work directly on the local file system. The folder tools take
// the first input as their root (its own folder when it is a file). The two that change a folder
// (cleaner, organizer) only preview until the run's applyDelete switch is on.
namespace FileTools {

// Top-level entries of the root with their recursive sizes, largest first (folder-size-analyzer,
// disk-space-helper).
ToolResult folderSize(const QList<DroppedFile> &files, const RunContext &context = {});

// Groups of identical files (same size and content) under the root, listed by their path from the
// root; hard links to one file count once. Deletes nothing.
ToolResult duplicates(const QList<DroppedFile> &files, const RunContext &context = {});

// Junk under the root: .DS_Store, Thumbs.db, .localized, *.tmp, *.pyc, cache folders
// (__pycache__, .pytest_cache, node_modules/.cache) and empty or unreadable files — but never an
// empty file inside a project (a folder up to the top of the file system holding .git,
// pyproject.toml, setup.py, package.json, CMakeLists.txt, Cargo.toml, go.mod or a Makefile) nor
// one whose name has a meaning (__init__.py, py.typed, .gitkeep, .keep, .nojekyll). Moved to the
// desktop trash only with applyDelete. Version-control folders (.git, .hg, .svn) are never entered.
ToolResult cleaner(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// Sorts the root's top-level files into one folder per file kind, leaving hidden files where they
// are; moves only with applyDelete and never replaces a file already in a target folder.
ToolResult organizer(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// Compares the first file's digest with the one pasted in options.secondary (alone, or as a line
// of a checksum file: the digest followed by a file name), with the algorithm its length tells:
// 32 hexadecimal digits MD5, 40 SHA-1, 64 SHA-256, 128 SHA-512.
ToolResult checksumVerify(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// Copies every input beside itself as "<text>_001.<ext>", "<text>_002.<ext>"…; the inputs stay.
// A target name held by something that is not an input is replaced only when it is a file with
// the source's bytes (an earlier run's copy); otherwise it stays, and the copy takes the next free
// name, which the text lists.
ToolResult batchRename(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace FileTools
