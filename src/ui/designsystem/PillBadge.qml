import QtQuick
import Tobrix

// A small rounded label tinted with a colour. Its text takes a tone of the tint that reads on the
// badge over `surface`, the background it sits on.
Rectangle {
    id: root
    property string text
    property string systemImage
    property color tint: Theme.secondary
    property color surface: Theme.cardBackground
    readonly property real tintAlpha: 0.14
    readonly property color labelColor: Theme.badgeText(Qt.rgba(tint.r, tint.g, tint.b, 1), surface, tintAlpha)

    implicitWidth: row.implicitWidth + Theme.space(14)
    implicitHeight: row.implicitHeight + Theme.space(6)
    radius: height / 2
    color: Theme.opacity(tint, tintAlpha)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // A hidden badge ("Bientôt" of a ready tool) says nothing.
    Accessible.ignored: !visible

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        SymbolIcon {
            visible: root.systemImage.length > 0
            name: root.systemImage
            size: 11
            color: root.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.text
            font.pixelSize: Theme.fontSize(10)
            font.weight: Font.DemiBold
            color: root.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
