pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The keyboard search over every tool: the list follows the query at each keystroke, Up and Down
// move the highlighted row, Return or a click opens its tool, Escape closes the sheet. Built
// afresh each time the sheet opens, so it always starts empty on the first row.
FocusScope {
    id: root
    objectName: "commandPalette"
    focus: true
    signal closeRequested()

    readonly property string query: field.text
    property int selectedIndex: 0
    // Follows the query and the remote catalog.
    readonly property PaletteModel results: AppModel.palette

    onQueryChanged: {
        results.query = query
        selectedIndex = 0
    }
    Component.onCompleted: results.query = query
    onSelectedIndexChanged: list.centre(selectedIndex)

    function moveUp() { selectedIndex = Math.max(selectedIndex - 1, 0) }
    function moveDown() { selectedIndex = Math.max(0, Math.min(selectedIndex + 1, results.count - 1)) }
    function openSelected() {
        if (selectedIndex >= 0 && selectedIndex < results.count)
            AppModel.openTool(results.idAt(selectedIndex)) // also closes the sheet
    }

    // The arrows stay in the palette wherever the focus is inside it, so they never move
    // anything behind the sheet.
    Keys.onUpPressed: function(event) { root.moveUp(); event.accepted = true }
    Keys.onDownPressed: function(event) { root.moveDown(); event.accepted = true }
    Keys.onEscapePressed: function(event) { root.closeRequested(); event.accepted = true }

    Item {
        id: searchRow
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Math.max(field.implicitHeight, 22) + 28

        RowLayout {
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 14; bottomMargin: 14 }
            spacing: 10

            SymbolIcon {
                name: "magnifyingglass"
                size: 20
                color: Theme.secondary
                Layout.alignment: Qt.AlignVCenter
            }
            TextField {
                id: field
                objectName: "paletteField"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                focus: true
                placeholderText: "Rechercher un outil, un format, une action…"
                Accessible.name: "Rechercher un outil"
                Accessible.description: placeholderText
                placeholderTextColor: Theme.tertiary
                color: Theme.primary
                font.pixelSize: Theme.fontSize(16)
                leftPadding: 0
                rightPadding: 0
                background: null
                selectByMouse: true
                Keys.onUpPressed: function(event) { root.moveUp(); event.accepted = true }
                Keys.onDownPressed: function(event) { root.moveDown(); event.accepted = true }
                Keys.onReturnPressed: function(event) { root.openSelected(); event.accepted = true }
                Keys.onEnterPressed: function(event) { root.openSelected(); event.accepted = true }
            }
            Text {
                objectName: "escHint"
                text: "esc"
                font.pixelSize: Theme.fontSize(10)
                color: Theme.tertiary
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    Divider { id: divider; anchors { left: parent.left; right: parent.right; top: searchRow.bottom } }

    // Said plainly instead of an empty panel.
    Text {
        objectName: "noResultLine"
        visible: root.results.count === 0
        anchors { left: parent.left; right: parent.right; top: divider.bottom; margins: 24 }
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.results.noResultText
        font.pixelSize: Theme.fontSize(13)
        color: Theme.secondary
    }

    ListView {
        id: list
        objectName: "paletteList"
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
        clip: true
        topMargin: 8
        bottomMargin: 8
        spacing: 2
        model: root.results
        // The field keeps the keyboard: the list never takes focus nor moves on its own.
        focus: false
        activeFocusOnTab: false
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: "Résultats"

        // Scrolls, animated, so that row `index` sits in the middle (as far as the ends allow).
        property int centredIndex: -1
        function centre(index) {
            if (index < 0 || index >= count)
                return
            scrollAnimation.stop()
            centredIndex = index
            const from = contentY
            positionViewAtIndex(index, ListView.Center)
            const to = contentY
            if (from === to)
                return
            contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.start()
        }
        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            duration: 180
            easing.type: Easing.OutCubic
            // Rows built on the way can correct the list's estimated length: land exactly.
            onFinished: list.positionViewAtIndex(list.centredIndex, ListView.Center)
        }

        delegate: Rectangle {
            id: row
            required property int index
            required property string toolId
            required property string name
            required property string summary
            required property string categoryId
            required property string categoryTitle
            required property string status
            readonly property bool selected: index === root.selectedIndex

            objectName: "paletteRow"
            Accessible.role: Accessible.ListItem
            Accessible.name: row.name
            Accessible.description: row.summary
            Accessible.selectable: true
            Accessible.selected: row.selected
            x: 8
            width: ListView.view.width - 16
            height: rowLayout.implicitHeight + 14
            radius: 8
            color: selected ? Theme.opacity(Theme.brand, 0.14) : "transparent"

            RowLayout {
                id: rowLayout
                anchors { fill: parent; leftMargin: 10; rightMargin: 10; topMargin: 7; bottomMargin: 7 }
                spacing: 10

                CategoryGlyph {
                    categoryId: row.categoryId
                    size: 28
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    Layout.alignment: Qt.AlignVCenter
                }
                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 1
                    Text {
                        objectName: "rowName"
                        width: parent.width
                        text: row.name
                        font.pixelSize: Theme.fontSize(13)
                        font.weight: Font.Medium
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: row.summary
                        font.pixelSize: Theme.fontSize(11)
                        color: Theme.secondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                PillBadge {
                    surface: Theme.windowBackground
                    objectName: "soonBadge"
                    visible: row.status === "soon"
                    text: "Bientôt"
                    tint: Theme.orange
                    Layout.alignment: Qt.AlignVCenter
                }
                Text {
                    text: row.categoryTitle
                    font.pixelSize: Theme.fontSize(10)
                    color: Theme.tertiary
                    Layout.alignment: Qt.AlignVCenter
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    root.selectedIndex = row.index
                    root.openSelected()
                }
            }
        }
    }
}
