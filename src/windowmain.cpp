// The window program. `tobrix` hands over to it (by exec) when it is started without a command,
// so that command-line runs never load Qt Quick.
#include "app/appmodel.h"
#include "app/fileactions.h"
#include "cli/selftest.h"
#include "core/logging.h"
#include "tools/toolfamilies.h"
#include "tools/toolrunner.h"
#include "ui/globalshortcut.h"
#include "ui/instanceservice.h"
#include "ui/runnotifier.h"
#include "ui/toolsservice.h"
#include "ui/window.h"

#include "core/allocator.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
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
    ToolRunner::setDescriptorSource(ToolFamilies::descriptors);
    // The self test is decided before anything else is created, and never opens a window.
    if (qEnvironmentVariableIsSet("TOBRIX_SELFTEST")) {
        Logging::quietLibraries();
        return SelfTest::runStandalone(argc, argv);
    }

    // `tobrix --palette`: the window with its command palette open (a global shortcut's command).
    bool palette = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--palette"))
            palette = true;
        else
            files << arg;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Tobrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrix"));
    Window::prepareEnvironment();
    QGuiApplication app(argc, argv);
    const QList<QUrl> urls = fileUrls(files);

    // A window already runs in this session: it takes the files and comes to the front. The name
    // is taken before the window loads, and a window that lost the race hands over in turn.
    InstanceService instance;
    const auto handOver = [&] {
        return palette ? InstanceService::handOverPalette() : InstanceService::handOver(urls);
    };
    if (handOver())
        return 0;
    if (!instance.registerOnSessionBus() && handOver())
        return 0;

    Window::prepareApplication();

    AppModel model;
    // The queue is kept from now on; runs a crash or a logout cut short are listed, waiting for
    // the user's word, and the window opens on them.
    model.keepQueue();
    if (model.queue()->hasInterrupted())
        model.setSelection(NavItem(NavItem::Kind::runs));
    // `tobrix runs` and `tobrix run … --queue` reach the queue through the window's bus name, which
    // is already taken: the queue answers there before the window loads, so a command sent while
    // the window starts waits for its answer instead of finding no queue behind the name.
    RunsService runsService(&model);
    runsService.registerOnSessionBus();
    // The tools for scripts (io.orvane.tobrix.Tools), on the same name.
    ToolsService toolsService(&model);
    toolsService.registerOnSessionBus();
    QQmlApplicationEngine engine;
    Window::expose(engine, model);
    engine.load(Window::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    Window::appearAfterFirstFrame(window, model);

    // What the start and each run allocated for a while (QML compilation, fonts, the shaders, a
    // run's buffers) goes back to the system once the window has been quiet for a moment.
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(2000);
    QObject::connect(&quiet, &QTimer::timeout, [] { releaseFreedMemory(); });
    Window::afterFirstFrame(window, &quiet, [&quiet] {
        quiet.start();
        // The file managers' menus follow the catalogue of this version.
        FileActions::refreshInstalled(FileActions::program());
    });
    QObject::connect(&model, &AppModel::runFinished, &quiet, qOverload<>(&QTimer::start));

    Window::takeHandOvers(instance, model, window);
    // The palette's global shortcut, where the desktop's portal offers one.
    GlobalShortcut shortcut;
    QObject::connect(&shortcut, &GlobalShortcut::availableChanged, model.settings(),
                     &SettingsModel::setGlobalShortcutPortal);
    QObject::connect(&shortcut, &GlobalShortcut::activated, &instance, &InstanceService::paletteRequested);
    shortcut.start();
    RunNotifier notifier(&model);
    QObject::connect(&notifier, &RunNotifier::activateRequested, &model, [window] { Window::bringToFront(window); });
    QObject::connect(&notifier, &RunNotifier::showRunsRequested, &model, [window, &model] {
        model.dismissTool();
        model.setSelection(NavItem(NavItem::Kind::runs));
        Window::bringToFront(window);
    });

    if (!urls.isEmpty())
        model.handleDrop(urls);
    if (palette)
        model.setShowCommandPalette(true);
    return app.exec();
}
