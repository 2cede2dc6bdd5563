#include "app/appmodel.h"
#include "cli/cli.h"
#include "ui/window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTextStream>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

namespace {

bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

int runCommand(int argc, char **argv, const QStringList &args) {
    std::unique_ptr<QCoreApplication> app;
    if (Cli::needsGui(args)) {
        // Headless runs still get fonts and the clipboard through an off-screen platform.
        if (!hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return Cli::run(args);
}

// Files named on the command line (paths, or file URLs as file managers may pass them).
QList<QUrl> fileUrls(const QStringList &args) {
    QList<QUrl> urls;
    for (const QString &arg : args) {
        const QUrl url =
            arg.startsWith(QLatin1String("file:")) ? QUrl(arg) : QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath());
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            urls << url;
    }
    return urls;
}

int runWindow(int argc, char **argv, const QStringList &files) {
    QGuiApplication app(argc, argv);
    Window::prepareApplication();

    AppModel model;
    QQmlApplicationEngine engine;
    Window::expose(engine, model);
    engine.load(Window::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;

    if (const QList<QUrl> urls = fileUrls(files); !urls.isEmpty())
        model.handleDrop(urls);
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    // The self test is decided before anything else is created, and never opens a window.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        QTextStream(stderr) << QStringLiteral("Le test intégré n'est pas encore disponible dans cette version.\n");
        return 1;
    }

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));

    // Commands and options go to the command line; no argument, or files, open the window.
    if (Cli::isCommand(args) || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))))
        return runCommand(argc, argv, args);
    return runWindow(argc, argv, args);
}
