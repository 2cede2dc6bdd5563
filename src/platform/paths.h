#pragma once

#include <QString>

// Where the application keeps and writes things on this desktop.
namespace Paths {

// The per-user application data folder (XDG data home, ~/.local/share), the place the
// remote documents' cache and downloaded models live under, each in its own subfolder.
QString applicationSupport();

// The user's Desktop, or the home folder when there is none.
QString desktop();

// A new path in the system temporary folder: "tobrix_" + a new UUID + "." + ext (no dot when
// `ext` is empty). Nothing is created.
QString temporaryFile(const QString &ext = {});

} // namespace Paths
