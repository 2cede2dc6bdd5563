#pragma once

#include <QString>

// Collision-free output names beside an input. Nothing is ever written over an existing item.
namespace Dest {

// "<base>[ <suffix>].<ext>" in the input's folder, numbered " 2", " 3"… while taken.
QString make(const QString &inputPath, const QString &ext, const QString &suffix = {});

// Creates "<name>" (or "<name> 2", …) in the input's folder and returns its path.
// Throws FileSystemError when the folder cannot be created.
QString folder(const QString &inputPath, const QString &name);

// Same numbering in a given folder, for outputs that do not sit beside an input.
QString makeIn(const QString &dir, const QString &base, const QString &ext);

// True when anything (file, folder, dangling symlink) occupies the path.
bool taken(const QString &path);

// The same names as make() and makeIn(), claimed: the file is created empty with O_EXCL, so two
// runs writing beside the same input at the same time (the window and `tobrix run`, two
// commands) never pick the same name. The caller owns the returned file from then on (adopt it,
// and remove it when the run fails). Throws FileSystemError when no file can be created there.
QString claim(const QString &inputPath, const QString &ext, const QString &suffix = {});
QString claimIn(const QString &dir, const QString &base, const QString &ext);

} // namespace Dest
