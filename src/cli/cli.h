#pragma once

#include <QStringList>

// The command-line front end: every tool runs headless through the same ToolRunner.
namespace Cli {

// True when the first argument names a command (list, run, --help, …) rather than files.
bool isCommand(const QStringList &args);

// Runs the command in `args` (without the program name) and returns the exit status:
// 0 success, 1 the tool failed, 2 usage error. Needs an application object.
int run(const QStringList &args);

// True when the command needs a GUI application object (clipboard, fonts, icon theme).
bool needsGui(const QStringList &args);

} // namespace Cli
