// The window program. `tobrix` hands over to it (by exec) when it is started without a command,
// so that command-line runs never load Qt Quick.
#include "app/appmodel.h"
#include "ui/window.h"

#include "core/allocator.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTextStream>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

namespace {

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

} // namespace

int main(int argc, char **argv) {
    tuneAllocator();
    // The self test is decided before anything else is created, and never opens a window.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        QTextStream(stderr) << QStringLiteral("Le test intégré n'est pas encore disponible dans cette version.\n");
        return 1;
    }

    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));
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
