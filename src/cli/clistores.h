#pragma once

#include <QStringList>

// Commands over the stores and the remote platform: what the window would suggest, the run
// history, and a sync of the remote documents.
namespace Commands {

// tobrix suggest FILE… [--json]
int suggest(const QStringList &args);
// tobrix history [--json]
int history(const QStringList &args);
// tobrix undo RUN_ID|--last [--dry-run] [--json] (undocommand.cpp)
int undo(const QStringList &args);
// tobrix sync [--channel C] [--json]
int sync(const QStringList &args);

} // namespace Commands
