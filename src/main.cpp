// `tobrix`: the command line, and the way into the window. Commands run here; no argument, or
// files, hand over to the window program, which alone links Qt Quick — a headless run starts
// without loading it. Qt GUI and the heavier tool families are in the tools module, opened only
// by the commands that need them (cli/toolsmodule/toolsmodule.h).
#include "cli/cli.h"
#include "cli/clicommands.h"
#include "cli/clipboardkeeper.h"
#include "cli/selftest.h"
#include "cli/toolsmodule/toolsmodule.h"
#include "core/allocator.h"
#include "core/logging.h"
#include "tools/toolrunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <memory>
#include <unistd.h>

namespace {

bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

int runCommand(int argc, char **argv, const QStringList &args) {
    // Standard error carries our French messages, not the libraries' chatter, unless asked for.
    if (!Commands::verbose(args) && !Commands::wantsLogs())
        Logging::quietLibraries();
    qCDebug(lcCli) << "command" << args.value(0);
    std::unique_ptr<QCoreApplication> app;
    const ToolsModule::Entry *module = nullptr;
    if (Cli::needsGui(args)) {
        // Headless runs still get fonts and the clipboard through an off-screen platform.
        if (!hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        module = ToolsModule::entry();
        if (!module) {
            QTextStream(stderr) << QStringLiteral("Commande indisponible : le module %1 est introuvable.\n")
                                       .arg(QString::fromLatin1(ToolsModule::kModuleName));
            return 1;
        }
        app.reset(module->guiApplication(argc, argv));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int status = Cli::run(args);
    // A text the command left on the clipboard must outlive it (an X11 selection goes with its
    // owner).
    if (module)
        module->keepClipboard();
    return status;
}

// The window program: beside this executable (build tree), or in the libexec folder of the
// installation.
QByteArray windowProgram() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    for (const QString &candidate : QStringList{dir + QStringLiteral("/tobrix-window"),
                                                dir + QStringLiteral("/../" TOBRIX_LIBEXECDIR "/tobrix-window")})
        if (QFileInfo(candidate).isExecutable())
            return QFile::encodeName(QFileInfo(candidate).absoluteFilePath());
    return {};
}

} // namespace

int main(int argc, char **argv) {
    tuneAllocator();
    ToolRunner::setDescriptorSource(ToolsModule::descriptors);
    if (argc == 2 && qstrcmp(argv[1], ClipboardKeeper::kArgument) == 0)
        return ClipboardKeeper::keep();
    // The self test is decided before anything else is created, and never opens a window.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        Logging::quietLibraries();
        return SelfTest::runStandalone(argc, argv);
    }

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));

    // Commands and options go to the command line; no argument, or files, open the window.
    // `tobrix --palette` opens the window too, with its command palette.
    const bool palette = args == QStringList{QStringLiteral("--palette")};
    if (!palette && (Cli::isCommand(args) || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-')))))
        return runCommand(argc, argv, args);

    const QByteArray window = windowProgram();
    // argv[0] stays "tobrix": the window's class name, which the launcher entry matches.
    if (!window.isEmpty())
        ::execv(window.constData(), argv);
    QTextStream(stderr) << QStringLiteral("Impossible d'ouvrir la fenêtre : programme tobrix-window introuvable.\n");
    return 1;
}
