import QtQuick
import QtQuick.Controls
import Tobrix

// A small bordered button with an optional leading symbol ("Copier", "Ouvrir", "Parcourir…").
Button {
    id: root
    property string symbol

    font.pixelSize: Theme.fontSize(11)
    padding: 4
    leftPadding: 9
    rightPadding: 9

    contentItem: Item {
        // The row below (an id here would make the deferred content item immediate).
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                visible: root.symbol.length > 0
                name: root.symbol
                size: 12
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                font: root.font
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
