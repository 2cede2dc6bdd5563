pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The sheet after a drop: the files received (the first six) and the tools that take them.
Item {
    id: root
    objectName: "suggestionsView"
    signal closeRequested()

    readonly property FileListModel files: AppModel.droppedFiles
    readonly property ToolListModel tools: AppModel.suggestions

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: headerColumn.implicitHeight + 40
        Column {
            id: headerColumn
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            spacing: 2
            Text {
                objectName: "dropTitle"
                text: "Fichiers déposés"
                font.pixelSize: Theme.fontSize(11)
                font.weight: Font.Black
                color: Theme.secondary
            }
            Text {
                objectName: "fileCount"
                text: root.files.count + " fichier(s) prêt(s)"
                font.pixelSize: Theme.fontSize(17)
                font.weight: Font.Bold
                color: Theme.primary
            }
        }
        Button {
            objectName: "closeButton"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            text: "Fermer"
            onClicked: root.closeRequested()
        }
    }
    Divider { id: divider; anchors { left: parent.left; right: parent.right; top: header.bottom } }

    ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
        contentWidth: availableWidth
        clip: true

        Column {
            x: 20
            y: 20
            width: scroll.availableWidth - 40
            spacing: 16

            Column {
                width: parent.width
                spacing: 6
                // The first six files (the model's rows); the rest are counted below.
                Repeater {
                    id: fileRows
                    objectName: "fileRows"
                    model: root.files
                    delegate: Rectangle {
                        id: fileRow
                        required property int index
                        required property string name
                        required property string kind
                        required property real byteSize
                        objectName: "fileRow"
                        width: fileRows.parent.width
                        height: 34
                        radius: 8
                        color: Theme.opacity(Theme.primary, 0.04)
                        SymbolIcon {
                            id: kindIcon
                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                            width: 22
                            name: Ui.kindSymbol(fileRow.kind)
                            size: 17
                            color: Theme.brand
                        }
                        Text {
                            anchors {
                                left: kindIcon.right; leftMargin: 8
                                right: badge.left; rightMargin: 10
                                verticalCenter: parent.verticalCenter
                            }
                            text: fileRow.name
                            font.pixelSize: Theme.fontSize(12)
                            color: Theme.primary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        PillBadge {
                            id: badge
                            surface: Theme.windowBackground
                            anchors { right: size.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            text: Ui.kindName(fileRow.kind)
                            tint: Theme.secondary
                        }
                        Text {
                            id: size
                            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                            text: fileRow.kind === "folder" ? "" : Ui.bytes(fileRow.byteSize)
                            font.pixelSize: Theme.fontSize(11)
                            color: Theme.secondary
                        }
                    }
                }
                Text {
                    objectName: "moreFiles"
                    visible: root.files.count > 6
                    text: "+ " + (root.files.count - 6) + " autres"
                    font.pixelSize: Theme.fontSize(11)
                    color: Theme.secondary
                }
            }

            SectionHeader { title: "Actions disponibles"; systemImage: "wand.and.rays"; accent: Theme.brand }

            // One grid per kind of file the tools act on; a drop of one kind has one grid and no
            // sub-heading.
            Repeater {
                id: groups
                objectName: "suggestionGroups"
                model: AppModel.suggestionGroups
                delegate: Column {
                    id: group
                    required property var modelData
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "suggestionGroupTitle"
                        visible: groups.count > 1
                        text: group.modelData.kind === "" ? "Pour tous ces fichiers"
                                                          : "Pour les fichiers " + Ui.kindName(group.modelData.kind)
                        font.pixelSize: Theme.fontSize(13)
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    ToolGrid {
                        objectName: "suggestionsGrid"
                        width: parent.width
                        tools: group.modelData.tools
                    }
                }
            }
            Text {
                objectName: "noSuggestion"
                visible: root.tools.count === 0
                text: "Aucun outil spécifique pour ce type de fichier — explorez les catégories."
                font.pixelSize: Theme.fontSize(12)
                color: Theme.secondary
            }
            Item { width: 1; height: 4 }
        }
    }
}
