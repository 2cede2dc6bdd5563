#include "cli.h"

#include "automation.h"
#include "clicommands.h"
#include "clistores.h"
#include "selftest.h"

#include <QFileInfo>
#include <QTextStream>

namespace Cli {

namespace {

struct Command {
    const char *name;
    int (*run)(const QStringList &args);
};

// Every command of the front end.
// clang-format off
const Command kCommands[] = {
    {"list", Commands::list},
    {"run", Commands::runTool},
    {"runs", Commands::runs},
    {"integrate", Commands::integrate},
    {"help", Commands::help},
    {"--help", Commands::help},
    {"-h", Commands::help},
    {"suggest", Commands::suggest},
    {"history", Commands::history},
    {"undo", Commands::undo},
    {"sync", Commands::sync},
    {"presets", Commands::presets},
    {"recipe", Commands::recipe},
    {"watch", Commands::watch},
    {"selftest", [](const QStringList &) { return SelfTest::run(); }},
};
// clang-format on

const Command *find(const QString &name) {
    for (const auto &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

} // namespace

// Anything that is neither a command nor an existing path is answered here as a usage error,
// rather than opening the window on a file that does not exist.
bool isCommand(const QStringList &args) {
    return !args.isEmpty() && (find(args.first()) || !QFileInfo::exists(args.first()));
}

bool needsGui(const QStringList &args) {
    // The self test draws text (watermark, beautifier): fonts need a GUI application.
    if (args.value(0) == QLatin1String("selftest"))
        return true;
    // A run handed to the window's queue runs there, not here.
    return args.size() >= 2 && args.first() == QLatin1String("run") && Commands::toolNeedsGui(args.at(1)) &&
           !args.contains(QLatin1String("--queue"));
}

int run(const QStringList &args) {
    if (args.isEmpty())
        return Commands::help({});
    const Command *c = find(args.first());
    if (!c) {
        QTextStream(stderr) << QStringLiteral("Commande inconnue ou fichier introuvable : %1\n").arg(args.first())
                            << QStringLiteral("Tapez « tobrix --help » pour la liste des commandes.\n");
        return 2;
    }
    return c->run(args.mid(1));
}

} // namespace Cli
