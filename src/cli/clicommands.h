#pragma once

#include "core/tooldefinition.h"
#include "core/toolengine.h"

#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace Commands {

int list(const QStringList &args);
int runTool(const QStringList &args);
int help(const QStringList &args);
// `tobrix runs [--json] [--wait ID]`: the window's runs, or the outcome of one once it ends.
// Both commands that speak to the window over the session bus end the process with their status
// once their answer is written.
[[noreturn]] int runs(const QStringList &args);
// Hands a run to the window's queue and prints its id (`tobrix run … --queue`).
[[noreturn]] int queueRun(const QString &toolId, const QStringList &absolutePaths, const ToolOptions &options,
                          bool json);

// `tobrix integrate --install [--file-manager NAME] | --remove [--file-manager NAME] | --status`:
// the tools in the file managers' right-click menus (app/fileactions.h).
int integrate(const QStringList &args);
// A window of Tobrix owns its name on the session bus.
bool windowIsOpen();
// Tells the end of a run started from a file manager through the desktop's notifications:
// "Ouvrir" opens the first output, "Afficher" shows it in the file manager. Waits a while for the
// user's choice; returns at once when no notification service answers.
void tellDesktop(const QString &title, const QString &body, const QStringList &outputs, bool failed);

bool toolNeedsGui(const QString &id);

// Whether the user asked for the libraries' messages: --verbose among `args` (before "--"), or
// a logging configuration of Qt's in the environment.
bool verbose(const QStringList &args);
bool wantsLogs();

// Exit statuses of every command.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130; // Ctrl+C, as shells report it

// Standard output and standard error, shared by every command.
QTextStream &out();
QTextStream &err();

// Prints a French usage error on standard error and returns kUsage.
int usageError(const QString &message);

// A parsed `run` command line.
struct RunRequest {
    QString toolId; // empty with help: `tobrix run --help`
    QStringList files;
    ToolOptions options;
    QStringList given;              // the option flags given, without dashes
    QHash<QString, QString> values; // their values as typed (before standard input is read)
    bool json = false;
    bool verbose = false; // the libraries' messages stay on standard error
    bool help = false;
    bool queue = false;   // handed to the window's queue instead of run here
    bool notify = false;  // the window's queue when a window runs, else here with a notification
    QString preset;       // the saved preset named by --preset, applied before the other flags
    QString presetNotice; // options of that preset the tool no longer takes (French)
};

// Parses the arguments that follow `run`; on error returns nothing and fills `error`.
std::optional<RunRequest> parseRun(const QStringList &args, QString *error);
// Checks the options given for `tool`: a value outside an option's choices is an error (its
// French message); an option the tool does not read is only worth a warning on standard error.
std::optional<QString> checkOptions(const ToolDefinition &tool, const RunRequest &req);

} // namespace Commands
