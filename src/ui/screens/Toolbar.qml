import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The bar above the screens: the page title, the search button that opens the command palette,
// the runs ring while anything is queued or going (the count inside; it opens the runs panel),
// and "Importer".
Rectangle {
    id: root
    property string title
    signal search()
    signal importFiles()
    signal showRuns()
    readonly property int activeRuns: AppModel.queue.activeCount

    implicitHeight: Math.max(Theme.space(52), searchButton.height + Theme.space(20))
    color: Theme.windowBackground

    Text {
        id: titleText
        anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
        width: Math.max(0, searchButton.x - 36)
        text: root.title
        font.pixelSize: Theme.fontSize(17)
        font.weight: Font.Bold
        color: Theme.primary
        elide: Text.ElideRight
    }
    // The title's whole width, which the elided text no longer tells.
    TextMetrics {
        id: titleMetrics
        font: titleText.font
        text: root.title
    }

    AbstractButton {
        id: searchButton
        objectName: "searchButton"
        anchors.centerIn: parent
        // Narrower when the title and "Importer" need the room, so nothing overlaps; a long title
        // ("Demander un outil") shows whole at the smallest window, and is cut only when the field
        // would get too short to read.
        width: Math.min(Theme.space(320),
                        root.width - 2 * (importButton.width + runsRing.width + Theme.space(52)),
                        Math.max(Theme.space(200), root.width - 2 * (Math.ceil(titleMetrics.advanceWidth) + 36)))
        height: Theme.space(28)
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Rechercher un outil"
        Accessible.description: "Raccourci " + Ui.shortcutText("Ctrl+K")
        Keys.onReturnPressed: root.search()
        Keys.onEnterPressed: root.search()
        onClicked: root.search()
        background: Rectangle {
            radius: 7
            color: Theme.opacity(Theme.primary, searchButton.hovered ? 0.09 : 0.06)
            FocusRing { shown: searchButton.visualFocus; cornerRadius: parent.radius }
        }
        // The label gives way to the shortcut when the button is narrow (no id inside: the
        // content item is deferred).
        contentItem: Item {
            RowLayout {
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                spacing: 6
                SymbolIcon { name: "magnifyingglass"; size: 15; color: Theme.secondary; Layout.alignment: Qt.AlignVCenter }
                Text {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    // Whole or not at all: "Re…" says nothing.
                    visible: parent.width >= implicitWidth + parent.children[2].implicitWidth + 15 + 2 * 6
                    text: "Rechercher un outil"
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.secondary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.alignment: Qt.AlignVCenter
                    text: Ui.shortcutText("Ctrl+K")
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.tertiary
                }
            }
        }
    }

    AbstractButton {
        id: runsRing
        objectName: "runsRing"
        visible: root.activeRuns > 0
        width: visible ? Theme.space(28) : 0
        height: Theme.space(28)
        anchors { right: importButton.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: root.activeRuns === 1 ? "1 traitement en cours" : root.activeRuns + " traitements en cours"
        Accessible.description: "Afficher les traitements"
        Keys.onReturnPressed: root.showRuns()
        Keys.onEnterPressed: root.showRuns()
        Keys.onSpacePressed: root.showRuns()
        onClicked: root.showRuns()
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: Accessible.name
        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: runsRing.hovered ? Theme.opacity(Theme.brand, 0.12) : "transparent"
                border.width: 2.5
                border.color: Theme.brand
            }
            FocusRing { anchors.margins: -3; shown: runsRing.visualFocus; cornerRadius: width / 2 }
        }
        contentItem: Text {
            text: root.activeRuns
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.fontSize(11)
            font.weight: Font.Bold
            color: Theme.primary
        }
    }

    ToolButton {
        id: importButton
        objectName: "importButton"
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Importer des fichiers"
        Accessible.description: "Raccourci " + Ui.shortcutText(Ui.openShortcut)
        Keys.onReturnPressed: root.importFiles()
        Keys.onEnterPressed: root.importFiles()
        onClicked: root.importFiles()
        contentItem: Item {
            // The row below (an id here would make the deferred content item immediate).
            implicitWidth: children[0].implicitWidth
            implicitHeight: children[0].implicitHeight
            Row {
                spacing: 6
                SymbolIcon { name: "tray.and.arrow.down"; size: 16; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Importer"; font.pixelSize: Theme.fontSize(13); color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            }
            FocusRing { anchors.margins: -6; shown: importButton.visualFocus; cornerRadius: 4 }
        }
    }

    Divider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
}
