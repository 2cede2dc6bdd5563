import QtQuick
import QtQuick.Controls
import Tobrix

// The places of the application. A click stores the row's place in the model; nothing ever
// clears the selection, so one place is always selected. From the keyboard the list is one stop
// of the Tab chain: Up and Down move a ring over the rows, Return or Space selects the row.
Rectangle {
    id: root
    color: Theme.sidebarBackground
    // The width that shows every place's name whole (selected, so in bold), with its symbol and
    // margins: a narrow window takes the sidebar down to this, not below.
    readonly property real neededWidth: {
        let widest = 0
        void rowFont.font // measured again when the desktop's font changes
        for (const row of Ui.sidebarRows)
            widest = Math.max(widest, rowFont.advanceWidth(row.title))
        return Math.ceil(18 + Theme.space(20) + 8 + widest + 12 + 6)
    }
    FontMetrics {
        id: rowFont
        font.pixelSize: Theme.fontSize(13)
        font.weight: Font.DemiBold
    }

    Row {
        id: brand
        objectName: "brandLine"
        anchors { left: parent.left; top: parent.top; leftMargin: 14; topMargin: 10 }
        height: Theme.space(24 + 4)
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
            font.pixelSize: Theme.fontSize(15)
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
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: "Emplacements"
        // Tab lands on the selected place.
        onActiveFocusChanged: if (activeFocus && currentIndex < 0) currentIndex = selectedIndex()
        function selectedIndex() {
            for (let i = 0; i < count; ++i)
                if (model[i].key === AppModel.selectionKey)
                    return i
            return 0
        }
        function activateCurrent() {
            if (currentIndex >= 0 && currentIndex < count)
                AppModel.selectionKey = model[currentIndex].key
        }
        Keys.onReturnPressed: activateCurrent()
        Keys.onEnterPressed: activateCurrent()
        Keys.onSpacePressed: activateCurrent()
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        section.property: "section"
        section.delegate: Item {
            id: sectionHeader
            required property string section
            width: ListView.view.width
            height: Theme.space(section === "Catégories" ? 30 : (section === "places" ? 2 : 14))
            Text {
                visible: sectionHeader.section === "Catégories"
                anchors { left: parent.left; leftMargin: 16; bottom: parent.bottom; bottomMargin: 5 }
                text: sectionHeader.section
                font.pixelSize: Theme.fontSize(11)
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
            height: Theme.space(30)
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.title
            Accessible.selected: selected

            Rectangle {
                anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 1; bottomMargin: 1 }
                radius: 6
                color: row.selected ? Theme.opacity(Theme.brand, Theme.dark ? 0.45 : 0.18)
                                    : hover.hovered ? Theme.opacity(Theme.primary, 0.05) : "transparent"
                FocusRing {
                    anchors.margins: -1
                    shown: row.ListView.view.activeFocus && row.ListView.isCurrentItem
                    cornerRadius: parent.radius
                }
            }
            SymbolIcon {
                id: icon
                anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                width: Theme.space(20)
                name: row.modelData.symbol
                size: 16
                color: row.modelData.hex ? Ui.color(row.modelData.hex) : (row.selected ? Theme.brand : Theme.secondary)
            }
            Text {
                anchors { left: icon.right; leftMargin: 8; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: row.modelData.title
                font.pixelSize: Theme.fontSize(13)
                font.weight: row.selected ? Font.DemiBold : Font.Normal
                color: Theme.primary
                elide: Text.ElideRight
            }
            HoverHandler { id: hover }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    row.ListView.view.currentIndex = row.index
                    AppModel.selectionKey = row.modelData.key
                }
            }
        }
    }
}
