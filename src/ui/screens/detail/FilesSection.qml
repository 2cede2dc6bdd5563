pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The pending files this tool can use, or, when there are none, a drop area whose files replace
// the pending ones (no suggestions open from here).
Column {
    id: root
    required property ToolSession session
    property color tint
    readonly property FileListModel files: session.files
    readonly property bool targeted: drop.targeted

    spacing: 8

    SectionHeader { title: "Fichiers"; systemImage: "doc"; accent: root.tint }

    Repeater {
        model: root.files
        delegate: Rectangle {
            id: fileRow
            required property string name
            required property string kind
            required property real byteSize
            objectName: "compatibleFileRow"
            readonly property string fileName: name
            width: root.width
            height: Math.max(nameText.implicitHeight, kindIcon.implicitHeight) + 12
            radius: 8
            color: Theme.opacity(Theme.primary, 0.04)
            SymbolIcon {
                id: kindIcon
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                width: 20
                name: Ui.kindSymbol(fileRow.kind)
                size: 15
                color: root.tint
            }
            Text {
                id: nameText
                anchors {
                    left: kindIcon.right; leftMargin: 8
                    right: sizeText.left; rightMargin: 10
                    verticalCenter: parent.verticalCenter
                }
                text: fileRow.name
                font.pixelSize: Theme.fontSize(12)
                color: Theme.primary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                id: sizeText
                anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: Ui.bytes(fileRow.byteSize)
                font.pixelSize: Theme.fontSize(11)
                color: Theme.secondary
            }
        }
    }

    AbstractButton {
        id: replace
        objectName: "replaceFilesButton"
        visible: root.files.count > 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight + 2
        onClicked: AppModel.importFilesPanel()
        // A link, yet a stop of the Tab order like every other control.
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Remplacer les fichiers…"
        FocusRing { shown: replace.visualFocus; cornerRadius: 3 }
        contentItem: Text {
            text: "Remplacer les fichiers…"
            font.pixelSize: Theme.fontSize(11)
            font.underline: replace.hovered
            color: Theme.brand
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    // The drop area.
    Item {
        objectName: "detailDropArea"
        visible: root.files.count === 0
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
                name: "tray.and.arrow.down"
                size: 26
                color: Theme.secondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Déposez vos fichiers ici"
                font.pixelSize: Theme.fontSize(12)
                font.weight: Font.Medium
                color: Theme.primary
            }
            Text {
                objectName: "acceptedText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Acceptés : " + root.session.acceptedDescription
                font.pixelSize: Theme.fontSize(10)
                color: Theme.secondary
            }
            DetailButton {
                objectName: "browseButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Parcourir…"
                onClicked: AppModel.importFilesPanel()
            }
        }
        FileDropArea {
            id: drop
            anchors.fill: parent
            onFilesDropped: urls => AppModel.replacePendingFiles(urls)
        }
    }
}
