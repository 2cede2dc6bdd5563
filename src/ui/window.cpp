#include "window.h"

#include "icons.h"
#include "instanceservice.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWindow>

#include <memory>

namespace {
constexpr auto kModelProperty = "_tobrix_app_model";
}

namespace Window {

QUrl mainUrl() {
    return QUrl(QStringLiteral("qrc:/Tobrix/Main.qml"));
}

void expose(QQmlEngine &engine, AppModel &model) {
    // The module's qmldir sits at qrc:/Tobrix; screens in its sub-folders import it by name.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    engine.setProperty(kModelProperty, QVariant::fromValue(static_cast<QObject *>(&model)));
}

void prepareApplication() {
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
}

} // namespace Window

AppModel *AppModelForeign::create(QQmlEngine *engine, QJSEngine *) {
    auto *model = qobject_cast<AppModel *>(engine->property(kModelProperty).value<QObject *>());
    Q_ASSERT_X(model, "AppModel", "Window::expose must be called before the QML is loaded");
    return model;
}
