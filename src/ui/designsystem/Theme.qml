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
    // Both read at 4.5:1 or better on the window, the cards and the sidebar (see Ui.textAlpha).
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, Ui.textAlpha(2, dark))
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, Ui.textAlpha(3, dark))
    readonly property color windowBackground: palette.window
    readonly property color cardBackground: dark ? Qt.lighter(palette.window, 1.25) : palette.base
    readonly property color sidebarBackground: dark ? Qt.darker(palette.window, 1.15) : Qt.darker(palette.window, 1.03)

    readonly property color green: Ui.systemColor("green", dark)
    readonly property color blue: Ui.systemColor("blue", dark)
    readonly property color orange: Ui.systemColor("orange", dark)
    readonly property color red: Ui.systemColor("red", dark)
    readonly property color pink: Ui.systemColor("pink", dark)
    readonly property color yellow: Ui.systemColor("yellow", dark)

    readonly property string iconFont: Ui.iconFont

    // Type and spacing follow the desktop's font: sizes below are the design's, at a 10-point
    // desktop font, and grow with a larger one.
    readonly property real scale: Ui.fontScale
    function fontSize(px) { return Math.round(px * scale) }
    function space(px) { return Math.round(px * scale) }

    // The keyboard focus: a ring in the brand colour, drawn outside the focused control's shape,
    // that stands out on light and dark backgrounds.
    readonly property color focusRing: dark ? Qt.lighter(brand, 1.45) : brand
    readonly property int focusRingWidth: 2

    function opacity(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function category(hex) { return Ui.color(hex) }
    // A filled control in an accent colour, and its label: 4.5:1 or better in both schemes.
    function accentFill(c) { return Ui.accentFill(c) }
    function onAccent(c) { return Ui.onAccent(c) }
    // The label of a badge tinted with `c` at `alpha` over `surface`.
    function badgeText(c, surface, alpha) { return Ui.badgeText(c, surface, alpha) }
}
