import QtQuick
import QtQuick.Controls
import Tobrix

// The prominent button: filled with its tint (or a darker tone of it) under a label that reads on
// it, optional leading symbol.
AbstractButton {
    id: root
    property string symbol
    property color tint: Theme.brand
    property bool large: false
    property real minimumWidth: 0
    readonly property color fill: Theme.accentFill(tint)
    readonly property color labelColor: Theme.onAccent(tint)

    implicitWidth: Math.max(minimumWidth, implicitContentWidth + Theme.space(large ? 36 : 24))
    implicitHeight: Math.max(Theme.space(large ? 38 : 28), implicitContentHeight + Theme.space(10))
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45
    Accessible.name: text

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: root.large ? 10 : 7
        color: root.pressed ? Qt.darker(root.fill, 1.15) : root.hovered ? Qt.lighter(root.fill, 1.05) : root.fill
        FocusRing { shown: root.visualFocus; cornerRadius: parent.radius }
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
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                font.pixelSize: Theme.fontSize(root.large ? 14 : 12)
                font.weight: Font.DemiBold
                color: root.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
