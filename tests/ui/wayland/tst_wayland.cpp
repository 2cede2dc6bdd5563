// The window on a Wayland compositor (scripts/wayland-test.sh starts a headless Weston, which has
// no input seat): it runs natively, never through XWayland, draws the home screen, opens a sheet
// whose text field lays out its text, and grabs its own pixels.
#include "support/windowtest.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

namespace {

// How many distinct colours a picture has, up to `enough`: a drawn screen has many, a blank one
// a single one.
int colours(const QImage &image, int enough) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < enough; y += 7)
        for (int x = 0; x < image.width() && seen.size() < enough; x += 7)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class TestWayland : public WindowTest::WindowTestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"), "run through scripts/wayland-test.sh");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // Headless Weston has no seat: the window loads no input method there.
        QCOMPARE(Window::waylandSeat(), std::optional<bool>(false));
        QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("none"));
        prepareApplication();
    }

    void cleanup() { closeWindowAfterTest(); }

    void homeAndSheetAreDrawn() {
        WindowTest::g_qmlWarnings.clear();
        m_state = std::make_unique<QTemporaryDir>();
        // No seat: the window is never given the keyboard, so it is not waited for.
        openMainWindowIn(m_state->path(), false);
        QTRY_VERIFY(find(QStringLiteral("sidebar")));
        QTest::qWait(300);
        const QImage home = m_window->grabWindow();
        QVERIFY(!home.isNull());
        QVERIFY2(colours(home, 40) >= 40, "the home screen is blank");
        home.save(screenshotPath(QStringLiteral("wayland-home")));

        // A text tool's sheet: its editor lays out text, where a compositor without a seat used
        // to crash the text input.
        m_model->openTool(QStringLiteral("json-formatter"));
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        m_model->setOption(QStringLiteral("text"), QStringLiteral("{\"b\": 1, \"a\": [true, null]}"));
        QQuickItem *editor = find(QStringLiteral("textEditor"));
        QVERIFY(editor);
        editor->forceActiveFocus();
        QTest::qWait(300);
        const QImage sheet = m_window->grabWindow();
        QVERIFY(!sheet.isNull());
        QVERIFY(sheet != home);
        sheet.save(screenshotPath(QStringLiteral("wayland-sheet")));
        m_model->dismissTool();
        QTRY_VERIFY(!find(QStringLiteral("toolDetailView")));
    }
};

// As the window program does: the environment is prepared before the application object.
int main(int argc, char **argv) {
    Window::prepareEnvironment();
    QGuiApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wayland.moc"
