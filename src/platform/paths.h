#pragma once

#include <QString>

// Where the application keeps and writes things on this desktop.
namespace Paths {

// The per-user application data folder (XDG data home, ~/.local/share), the place the
// remote documents' cache and downloaded models live under, each in its own subfolder.
QString applicationSupport();

// The user's Desktop, or the home folder when there is none.
QString desktop();

// What a tool that reads no file writes.
enum class OutputKind { image, document };

// Where a tool without an input file writes, and how a summary names that place.
struct OutputFolder {
    QString path;
    QString place; // "sur le Bureau", "dans le dossier « Images »", "dans le dossier personnel"
};

// The user's desktop folder (the XDG one) when it really exists and is not the home folder
// itself; else the user's pictures folder for images or documents folder for the rest, when it
// exists; else the home folder.
OutputFolder outputFolder(OutputKind kind);

// A new path in the system temporary folder: "tobrix_" + a new UUID + "." + ext (no dot when
// `ext` is empty). Nothing is created.
QString temporaryFile(const QString &ext = {});

} // namespace Paths
