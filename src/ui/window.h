#pragma once

#include "app/appmodel.h"

#include <QQmlEngine>
#include <QUrl>

#include <functional>
#include <optional>

class InstanceService;
class QQuickWindow;
class QWindow;

// The window's QML module and how the one application model reaches it.
namespace Window {

// The root view of the main window.
QUrl mainUrl();

// Makes `model` the QML singleton AppModel of `engine`. The engine never takes ownership: main
// (or a test) owns the model and keeps it alive longer than the engine.
void expose(QQmlEngine &engine, AppModel &model);

// Before the application object: on a Wayland compositor without an input seat (a headless or
// kiosk session), no input method is loaded. Qt's Wayland text input reaches for the seat's
// device without checking it is there, and the first text laid out crashed the window; without a
// seat there is no keyboard to compose with anyway. A QT_IM_MODULE the user set is kept.
void prepareEnvironment();

// Whether the Wayland compositor named by the environment offers an input seat; nullopt when no
// compositor answers.
std::optional<bool> waylandSeat();

// Applies the desktop's look once, before the first window: the Fusion style follows the
// palette, so a dark desktop gives a dark window. On a machine without graphics hardware the
// windows are drawn by Qt Quick's software renderer.
void prepareApplication();

// Whether `devices` (normally /dev) shows a GPU that OpenGL can use.
bool hasGraphicsHardware(const QString &devices);

// Whether the windows are to be drawn by the software renderer: no graphics hardware, or software
// OpenGL asked for, unless the user chose a renderer through Qt's own variables.
bool softwareSceneGraph();

// Calls `then` on `context`'s thread, once, after `window` has shown its first frame.
void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> then);

// Tells `model` the window has appeared once `window` has shown its first frame: what the
// appearance starts (the remote sync) stays out of the window's start.
void appearAfterFirstFrame(QQuickWindow *window, AppModel &model);

// Brings the window to the front, out of the taskbar if it was minimized.
void bringToFront(QWindow *window);

// Files handed over by a later `tobrix FILE…` reach `model` as a drop on `window` (whatever
// sheet was open gives way to the suggestions), and the window comes to the front.
void takeHandOvers(InstanceService &service, AppModel &model, QWindow *window);

} // namespace Window

// Registers AppModel as a QML singleton whose instance is the model handed to Window::expose.
struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(AppModel)
    QML_SINGLETON
    QML_NAMED_ELEMENT(AppModel)

public:
    static AppModel *create(QQmlEngine *engine, QJSEngine *);
};
