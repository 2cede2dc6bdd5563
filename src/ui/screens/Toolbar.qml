import QtQuick
import QtQuick.Controls
import Tobrix

// The bar above the screens: the page title, the search button that opens the command palette,
// and "Importer".
Rectangle {
    id: root
    property string title
    signal search()
    signal importFiles()

    implicitHeight: 52
    color: Theme.windowBackground

    Text {
        anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
        width: Math.max(0, searchButton.x - 36)
        text: root.title
        font.pixelSize: 17
        font.weight: Font.Bold
        color: Theme.primary
        elide: Text.ElideRight
    }

    AbstractButton {
        id: searchButton
        objectName: "searchButton"
        anchors.centerIn: parent
        width: 320
        height: 28
        focusPolicy: Qt.NoFocus
        onClicked: root.search()
        background: Rectangle {
            radius: 7
            color: Theme.opacity(Theme.primary, searchButton.hovered ? 0.09 : 0.06)
        }
        contentItem: Item {
            Row {
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 6
                SymbolIcon { name: "magnifyingglass"; size: 15; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Rechercher un outil"; font.pixelSize: 12; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: Ui.shortcutText("Ctrl+K")
                font.pixelSize: 12
                color: Theme.tertiary
            }
        }
    }

    ToolButton {
        id: importButton
        objectName: "importButton"
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        focusPolicy: Qt.NoFocus
        onClicked: root.importFiles()
        contentItem: Row {
            spacing: 6
            SymbolIcon { name: "tray.and.arrow.down"; size: 16; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Importer"; font.pixelSize: 13; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Divider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
}
