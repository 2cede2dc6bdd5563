pragma Singleton
import QtQuick
import Tobrix

// Colours and type shared by every screen. The primary, secondary and tertiary colours follow the
// desktop's palette, so light and dark desktops both read well.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    readonly property color brand: Ui.color("5B63D6")
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, dark ? 0.62 : 0.58)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, dark ? 0.40 : 0.36)
    readonly property color windowBackground: palette.window
    readonly property color cardBackground: dark ? Qt.lighter(palette.window, 1.25) : palette.base
    readonly property color sidebarBackground: dark ? Qt.darker(palette.window, 1.15) : Qt.darker(palette.window, 1.03)

    readonly property color green: dark ? "#32D74B" : "#28A745"
    readonly property color blue: dark ? "#0A84FF" : "#007AFF"
    readonly property color orange: dark ? "#FF9F0A" : "#F08C00"
    readonly property color red: dark ? "#FF453A" : "#E5342B"
    readonly property color pink: dark ? "#FF375F" : "#E8336B"
    readonly property color yellow: dark ? "#FFD60A" : "#F5B800"

    readonly property string iconFont: Ui.iconFont

    function opacity(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function category(hex) { return Ui.color(hex) }
}
