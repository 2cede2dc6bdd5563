#pragma once

#include <algorithm>

// What the window tests share: the main window opened over a fresh model under a real display,
// the QML-warning rule, items found by object name, clicks and screenshots.
// Header-only on purpose: only the tests in tests/ui link Qt Quick, while the support library is
// linked into every test.
#include "app/appmodel.h"
#include "support/testsupport.h"
#include "ui/window.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace WindowTest {

inline QStringList g_qmlWarnings;
inline QtMessageHandler g_previousHandler = nullptr;

// Any warning raised by QML or JavaScript (a failed binding, an unknown property, a type error)
// is kept, and fails the test that produced it.
inline void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml = category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
                         category.startsWith(QLatin1String("qt.qml")) || message.contains(QLatin1String("qrc:/")) ||
                         message.contains(QLatin1String(".qml"));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        g_qmlWarnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A dark desktop's palette: the window follows it into its dark scheme.
inline QPalette darkPalette() {
    QPalette p;
    const QColor window(0x1f, 0x1f, 0x22), base(0x2a, 0x2a, 0x2e), text(0xec, 0xec, 0xef);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x5b, 0x63, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, QColor(0x45, 0x45, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3f));
    p.setColor(QPalette::Mid, QColor(0x2f, 0x2f, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// The application's font at `points` (0: the desktop's own) for as long as the guard lives; the
// font before it comes back however the test ends.
class FontSize {
public:
    explicit FontSize(double points) : m_before(QGuiApplication::font()) { set(points); }
    ~FontSize() { QGuiApplication::setFont(m_before); }
    FontSize(const FontSize &) = delete;
    FontSize &operator=(const FontSize &) = delete;

    void set(double points) {
        QFont font = m_before;
        if (points > 0)
            font.setPointSizeF(points);
        QGuiApplication::setFont(font);
    }

private:
    QFont m_before;
};

// Base of a window test: a private home for the whole run, and the main window over its own
// model, opened and closed by the test.
class WindowTestCase : public QObject {
protected:
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    // The maker's API for the next window opened: nothing listens there by default, so the sync
    // at start fails quietly.
    QString m_apiBase = QStringLiteral("http://127.0.0.1:9");

    // For initTestCase: the user's folders point into the private home, QML warnings are
    // recorded (unless `recordWarnings` is false) and the application is set up as the app does.
    void prepareApplication(bool recordWarnings = true) {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        if (recordWarnings)
            g_previousHandler = qInstallMessageHandler(recordQmlWarnings);
        Window::prepareApplication();
    }

    // Opens the main window over a new model with fresh settings in a new state folder;
    // `cachedCatalog`, when given, is the remote catalog found in its cache at start.
    void openMainWindow(const QByteArray &cachedCatalog = {}) {
        m_state = std::make_unique<QTemporaryDir>();
        if (!cachedCatalog.isEmpty())
            TestSupport::writeFile(m_state->filePath(QStringLiteral("cache/catalog.json")), cachedCatalog);
        openMainWindowIn(m_state->path());
    }

    // Opens the main window over a new model whose settings file and remote cache are in
    // `stateDir`, and waits until it is shown and, with `activate`, has the keyboard.
    void openMainWindowIn(const QString &stateDir, bool activate = true) {
        RemoteSetup remote;
        remote.apiBase = m_apiBase;
        remote.cacheDir = stateDir + QStringLiteral("/cache");
        remote.timeoutMs = 500;
        m_model = std::make_unique<AppModel>(Defaults(stateDir + QStringLiteral("/tobrix.conf")), remote);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        Window::expose(*m_engine, *m_model);
        m_engine->load(Window::mainUrl());
        QVERIFY(!m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        Window::appearAfterFirstFrame(m_window, *m_model);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        if (!activate)
            return;
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    // The engine goes first: the model outlives the QML that uses it.
    void closeMainWindow() {
        m_engine.reset();
        m_model.reset();
        m_window = nullptr;
    }

    // For init: a new window, and no QML warning recorded yet.
    void openWindowForTest() {
        g_qmlWarnings.clear();
        openMainWindow();
    }
    // For cleanup: the window is closed, and the test fails on any QML warning recorded since
    // its init.
    void closeWindowAfterTest() {
        closeMainWindow();
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(u'\n')));
    }

    // Runs `shoot` in the light scheme, then in a new window under the dark palette; it is given
    // "light" or "dark". The window is 1180 × 780 in both.
    void inLightAndDark(const std::function<void(const QString &scheme)> &shoot) {
        for (const bool dark : {false, true}) {
            if (dark) {
                closeMainWindow();
                QGuiApplication::setPalette(darkPalette());
                openMainWindow();
                if (QTest::currentTestFailed())
                    break;
            }
            m_window->resize(1180, 780);
            shoot(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (QTest::currentTestFailed())
                break;
        }
        QGuiApplication::setPalette(QPalette());
    }

    // Items are found in the scene: delegates of views have no QObject parent.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }
    // The window's items with this object name, in creation order.
    QList<QQuickItem *> items(const QString &name) const {
        QList<QQuickItem *> out;
        collect(m_window->contentItem(), name, out);
        return out;
    }
    QQuickItem *find(const QString &name) const { return items(name).value(0); }
    // The object name of the item with the keyboard, or of its nearest named ancestor.
    QString focusName() const {
        for (QQuickItem *i = m_window->activeFocusItem(); i; i = i->parentItem())
            if (!i->objectName().isEmpty())
                return i->objectName();
        return QStringLiteral("<none>");
    }
    // Whether a focus ring inside `item` is visible.
    static bool showsFocusRing(QQuickItem *item) {
        QList<QQuickItem *> rings;
        collect(item, QStringLiteral("focusRing"), rings);
        return std::any_of(rings.begin(), rings.end(), [](QQuickItem *r) { return r->isVisible(); });
    }
    // The first item called `name` inside `root`.
    static QQuickItem *childNamed(QQuickItem *root, const QString &name) {
        QList<QQuickItem *> out;
        collect(root, name, out);
        return out.value(0);
    }
    QString text(const QString &name) const {
        const QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    QPoint centre(const QQuickItem *item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(const QQuickItem *item) {
        QVERIFY(item);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(item));
    }

    // Where a screenshot called `name` goes: the screenshots folder beside the test program.
    static QString screenshotPath(const QString &name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        return dir + u'/' + name + QStringLiteral(".png");
    }
    // The whole window, once its animations have settled.
    void saveScreenshot(const QString &name) {
        QTest::qWait(350); // let hover, opening and scrolling animations settle
        const QString path = screenshotPath(name);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(path));
    }
};

} // namespace WindowTest
