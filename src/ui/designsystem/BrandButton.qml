import QtQuick
import QtQuick.Controls
import Tobrix

// The prominent button: filled with its tint, white label, optional leading symbol.
AbstractButton {
    id: root
    property string symbol
    property color tint: Theme.brand
    property bool large: false
    property real minimumWidth: 0

    implicitWidth: Math.max(minimumWidth, implicitContentWidth + (large ? 36 : 24))
    implicitHeight: large ? 38 : 28
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: root.large ? 10 : 7
        color: root.pressed ? Qt.darker(root.tint, 1.15) : root.hovered ? Qt.lighter(root.tint, 1.08) : root.tint
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.opacity(Theme.primary, 0.5)
    }
    contentItem: Item {
        // The row below (an id here would make the deferred content item immediate).
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                visible: root.symbol.length > 0
                name: root.symbol
                size: root.large ? 17 : 14
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                font.pixelSize: root.large ? 14 : 12
                font.weight: Font.DemiBold
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
