#include "cli/cli.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <memory>

namespace {

bool hasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

} // namespace

int main(int argc, char **argv) {
    // The self test is decided before anything else is created.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        QTextStream(stderr) << QStringLiteral("Le test intégré n'est pas encore disponible dans cette version.\n");
        return 1;
    }

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));

    if (args.isEmpty() || Cli::isCommand(args)) {
        std::unique_ptr<QCoreApplication> app;
        if (Cli::needsGui(args)) {
            // Headless runs still get fonts and the clipboard through an off-screen platform.
            if (!hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        return Cli::run(args.isEmpty() ? QStringList{QStringLiteral("--help")} : args);
    }

    QTextStream(stderr) << QStringLiteral("La fenêtre n'est pas encore disponible : utilisez « tobrix run OUTIL FICHIER… ».\n");
    return 2;
}
