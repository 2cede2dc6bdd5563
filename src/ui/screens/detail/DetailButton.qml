import QtQuick
import QtQuick.Controls
import Tobrix

// A small bordered button with an optional leading symbol ("Copier", "Ouvrir", "Parcourir…").
Button {
    id: root
    property string symbol

    font.pixelSize: 11
    padding: 4
    leftPadding: 9
    rightPadding: 9

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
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
