#include "window.h"

#include "icons.h"
#include "instanceservice.h"
#include "shadows.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace {
constexpr auto kModelProperty = "_tobrix_app_model";

void registryGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0)
        *static_cast<bool *>(data) = true;
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

// Whether Qt will pick its Wayland platform: asked for, or a Wayland session.
bool onWayland() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith("wayland");
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}
} // namespace

namespace Window {

std::optional<bool> waylandSeat() {
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    bool seat = false;
    static const wl_registry_listener listener{registryGlobal, registryGlobalRemove};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

void prepareEnvironment() {
    if (onWayland() && !qEnvironmentVariableIsSet("QT_IM_MODULE") && waylandSeat() == false)
        qputenv("QT_IM_MODULE", "none");
}

QUrl mainUrl() {
    return QUrl(QStringLiteral("qrc:/Tobrix/Main.qml"));
}

void expose(QQmlEngine &engine, AppModel &model) {
    // The module's qmldir sits at qrc:/Tobrix; screens in its sub-folders import it by name.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    engine.setProperty(kModelProperty, QVariant::fromValue(static_cast<QObject *>(&model)));
    engine.addImageProvider(QStringLiteral("shadow"), new Shadows::Provider);
}

bool hasGraphicsHardware(const QString &devices) {
    // Mesa opens a render node for any GPU it drives; the proprietary NVIDIA driver has its own
    // control device. With neither, OpenGL would be Mesa's software rasteriser.
    const QDir dri(devices + QStringLiteral("/dri"));
    return !dri.entryList({QStringLiteral("renderD*")}, QDir::Files | QDir::System).isEmpty() ||
           QFileInfo::exists(devices + QStringLiteral("/nvidiactl"));
}

bool softwareSceneGraph() {
    // The user's own choice of renderer wins.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    if (!forced.isEmpty() && forced != "0" && forced.compare("false", Qt::CaseInsensitive) != 0)
        return true;
    return !hasGraphicsHardware(QStringLiteral("/dev"));
}

void prepareApplication() {
    // Without a GPU, OpenGL runs on the processor (Mesa's llvmpipe): it compiles shaders and keeps
    // its compiler in memory, and the first frame came after 0.9 s for 200 MB. Qt Quick's own
    // software renderer draws the same screens in half the time and memory, updating only what
    // changed.
    if (softwareSceneGraph())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    Icons::fontFamily();
    QGuiApplication::setDesktopFileName(QStringLiteral("io.orvane.tobrix"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/io.orvane.tobrix.svg")));
}

void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> then) {
    if (!window)
        return;
    // Frames are swapped on the render thread; `then` runs on the context's thread, once, however
    // many frames were swapped before the first call came.
    auto done = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [done, connection, then = std::move(then)] {
            if (std::exchange(*done, true))
                return;
            QObject::disconnect(*connection);
            then();
        },
        Qt::QueuedConnection);
}

void appearAfterFirstFrame(QQuickWindow *window, AppModel &model) {
    afterFirstFrame(window, &model, [&model] { model.appeared(); });
}

void bringToFront(QWindow *window) {
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void takeHandOvers(InstanceService &service, AppModel &model, QWindow *window) {
    QObject::connect(&service, &InstanceService::openRequested, &model, [&model, window](const QList<QUrl> &urls) {
        if (!urls.isEmpty()) {
            model.dismissTool();
            model.setShowCommandPalette(false);
            model.handleDrop(urls);
        }
        bringToFront(window);
    });
    // `tobrix --palette` (a global shortcut's command): the palette opens over what the window
    // shows.
    QObject::connect(&service, &InstanceService::paletteRequested, &model, [&model, window] {
        model.setShowCommandPalette(true);
        bringToFront(window);
    });
}

} // namespace Window

AppModel *AppModelForeign::create(QQmlEngine *engine, QJSEngine *) {
    auto *model = qobject_cast<AppModel *>(engine->property(kModelProperty).value<QObject *>());
    Q_ASSERT_X(model, "AppModel", "Window::expose must be called before the QML is loaded");
    return model;
}
