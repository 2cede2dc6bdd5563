import QtQuick
import Tobrix

Rectangle {
    id: root
    property string text
    property string systemImage
    property color tint: Theme.secondary

    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.opacity(tint, 0.14)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        SymbolIcon {
            visible: root.systemImage.length > 0
            name: root.systemImage
            size: 11
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.text
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
