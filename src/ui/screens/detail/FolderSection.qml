pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The folder a folder tool works on: the pending folders, or, when there is none, a drop area
// for one with "Choisir un dossier…" (the run stays disabled until a folder is there).
Column {
    id: root
    required property ToolSession session
    property color tint
    readonly property FileListModel folders: session.files

    spacing: 8

    SectionHeader { title: "Dossier"; systemImage: "folder"; accent: root.tint }

    Repeater {
        model: root.folders
        delegate: Rectangle {
            id: folderRow
            required property string name
            required property string path
            objectName: "folderRow"
            width: root.width
            height: Math.max(nameText.implicitHeight, pathText.implicitHeight) + 12
            radius: 8
            color: Theme.opacity(Theme.primary, 0.04)
            SymbolIcon {
                id: folderIcon
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                width: 20
                name: "folder"
                size: 15
                color: root.tint
            }
            Text {
                id: nameText
                anchors { left: folderIcon.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                width: Math.min(implicitWidth, folderRow.width / 2)
                text: folderRow.name
                font.pixelSize: 12
                color: Theme.primary
                elide: Text.ElideMiddle
            }
            Text {
                id: pathText
                anchors {
                    left: nameText.right; leftMargin: 10
                    right: parent.right; rightMargin: 10
                    verticalCenter: parent.verticalCenter
                }
                horizontalAlignment: Text.AlignRight
                text: folderRow.path
                font.pixelSize: 11
                color: Theme.secondary
                elide: Text.ElideLeft
            }
        }
    }

    AbstractButton {
        id: replace
        objectName: "replaceFolderButton"
        visible: root.folders.count > 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight + 2
        onClicked: AppModel.importFolderPanel()
        contentItem: Text {
            text: "Choisir un autre dossier…"
            font.pixelSize: 11
            font.underline: replace.hovered
            color: Theme.brand
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Item {
        objectName: "folderDropArea"
        visible: root.folders.count === 0
        width: root.width
        height: dropContent.implicitHeight + 52

        DashedFrame {
            anchors.fill: parent
            radius: 12
            lineWidth: 1.5
            dash: 6
            fillColor: drop.targeted ? Theme.opacity(root.tint, 0.08) : Theme.opacity(Theme.primary, 0.03)
            strokeColor: drop.targeted ? root.tint : Theme.opacity(Theme.secondary, 0.35)
        }
        Column {
            id: dropContent
            anchors.centerIn: parent
            width: parent.width - 52
            spacing: 6
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "folder"
                size: 26
                color: Theme.secondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Déposez un dossier ici"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.primary
            }
            DetailButton {
                objectName: "chooseFolderButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Choisir un dossier…"
                onClicked: AppModel.importFolderPanel()
            }
        }
        FileDropArea {
            id: drop
            anchors.fill: parent
            onFilesDropped: urls => AppModel.replacePendingFiles(urls)
        }
    }
}
