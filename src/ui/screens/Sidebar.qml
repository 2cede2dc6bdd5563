import QtQuick
import QtQuick.Controls
import Tobrix

// The places of the application. A click stores the row's place in the model; nothing ever
// clears the selection, so one place is always selected.
Rectangle {
    id: root
    color: Theme.sidebarBackground

    Row {
        id: brand
        objectName: "brandLine"
        anchors { left: parent.left; top: parent.top; leftMargin: 14; topMargin: 10 }
        height: 24 + 4
        spacing: 8
        SymbolIcon {
            name: "drop.fill"
            size: 20
            font.bold: true
            color: Theme.brand
            anchors.verticalCenter: title.verticalCenter
        }
        Text {
            id: title
            text: "TOBRIX"
            font.pixelSize: 15
            font.weight: Font.Black
            font.letterSpacing: 0.5
            color: Theme.primary
        }
    }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors { left: parent.left; right: parent.right; top: brand.bottom; bottom: parent.bottom; topMargin: 4 }
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: Ui.sidebarRows
        currentIndex: -1
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        section.property: "section"
        section.delegate: Item {
            id: sectionHeader
            required property string section
            width: ListView.view.width
            height: section === "Catégories" ? 30 : (section === "places" ? 2 : 14)
            Text {
                visible: sectionHeader.section === "Catégories"
                anchors { left: parent.left; leftMargin: 16; bottom: parent.bottom; bottomMargin: 5 }
                text: sectionHeader.section
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.tertiary
            }
        }

        delegate: Item {
            id: row
            required property var modelData
            required property int index
            readonly property bool selected: AppModel.selectionKey === modelData.key
            objectName: "sidebarRow_" + modelData.key
            width: ListView.view.width
            height: 30

            Rectangle {
                anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 1; bottomMargin: 1 }
                radius: 6
                color: row.selected ? Theme.opacity(Theme.brand, Theme.dark ? 0.45 : 0.18)
                                    : hover.hovered ? Theme.opacity(Theme.primary, 0.05) : "transparent"
            }
            SymbolIcon {
                id: icon
                anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                width: 20
                name: row.modelData.symbol
                size: 16
                color: row.modelData.hex ? Ui.color(row.modelData.hex) : (row.selected ? Theme.brand : Theme.secondary)
            }
            Text {
                anchors { left: icon.right; leftMargin: 8; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: row.modelData.title
                font.pixelSize: 13
                font.weight: row.selected ? Font.DemiBold : Font.Normal
                color: Theme.primary
                elide: Text.ElideRight
            }
            HoverHandler { id: hover }
            MouseArea {
                anchors.fill: parent
                onClicked: AppModel.selectionKey = row.modelData.key
            }
        }
    }
}
