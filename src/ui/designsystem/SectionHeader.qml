import QtQuick
import Tobrix

Row {
    id: root
    property string title
    property string systemImage
    property color accent: Theme.brand
    spacing: 6

    SymbolIcon {
        visible: root.systemImage.length > 0
        name: root.systemImage
        size: 14
        color: root.accent
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        text: root.title.toUpperCase()
        font.pixelSize: Theme.fontSize(11)
        font.weight: Font.Black
        font.letterSpacing: 0.6
        color: Theme.secondary
        anchors.verticalCenter: parent.verticalCenter
    }
}
