pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The pending files this tool can use, or, when there are none, a drop area whose files replace
// the pending ones (no suggestions open from here). For a tool whose result follows their order
// (a merge), the rows can be dragged, or moved with their up and down buttons.
Column {
    id: root
    required property ToolSession session
    property color tint
    readonly property FileListModel files: session.files
    readonly property bool targeted: drop.targeted
    readonly property bool reorderable: session.orderedFiles && files.count > 1
    // After a move the rows are made anew: the button that moved a file keeps the focus.
    property int focusRow: -1
    property string focusButton

    spacing: 8

    function move(from: int, to: int, button: string) {
        if (to < 0 || to >= root.files.count || to === from)
            return
        root.focusRow = button.length > 0 ? to : -1
        root.focusButton = button
        root.session.moveFile(from, to)
    }

    component MoveButton: AbstractButton {
        id: moveButton
        property string symbol
        implicitWidth: 22
        implicitHeight: 22
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: SymbolIcon {
            name: moveButton.symbol
            size: 15
            color: moveButton.enabled ? Theme.primary : Theme.opacity(Theme.secondary, 0.4)
        }
        background: Rectangle {
            radius: 5
            color: moveButton.hovered && moveButton.enabled ? Theme.opacity(Theme.primary, 0.08) : "transparent"
            FocusRing { shown: moveButton.visualFocus; cornerRadius: 5 }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    SectionHeader { title: "Fichiers"; systemImage: "doc"; accent: root.tint }

    Repeater {
        model: root.files
        delegate: Rectangle {
            id: fileRow
            required property int index
            required property string name
            required property string kind
            required property real byteSize
            objectName: "compatibleFileRow"
            readonly property string fileName: name
            width: root.width
            height: Math.max(nameText.implicitHeight, kindIcon.implicitHeight, moves.implicitHeight) + 12
            radius: 8
            color: dragger.active ? Theme.opacity(root.tint, 0.12) : Theme.opacity(Theme.primary, 0.04)
            z: dragger.active ? 10 : 0
            transform: Translate { y: dragger.active ? dragger.shift : 0 }

            // Dropped where the drag ends: the rows it passed over make room. A mouse area that
            // keeps its press, so that the sheet's scrolling does not take the drag over.
            MouseArea {
                id: dragger
                property real startY: 0
                property real shift: 0
                property bool active: false
                anchors.fill: parent
                enabled: root.reorderable
                preventStealing: true
                cursorShape: active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                onPressed: mouse => {
                    startY = mapToItem(root, mouse.x, mouse.y).y
                    shift = 0
                }
                onPositionChanged: mouse => {
                    shift = mapToItem(root, mouse.x, mouse.y).y - startY
                    if (Math.abs(shift) > 6)
                        active = true
                }
                onReleased: {
                    if (active) {
                        const pitch = fileRow.height + root.spacing
                        const to = Math.max(0, Math.min(root.files.count - 1,
                                                        fileRow.index + Math.round(shift / pitch)))
                        root.move(fileRow.index, to, "")
                    }
                    active = false
                    shift = 0
                }
                onCanceled: {
                    active = false
                    shift = 0
                }
            }
            Component.onCompleted: {
                if (fileRow.index !== root.focusRow)
                    return
                const button = root.focusButton === "up" && upButton.enabled ? upButton
                             : root.focusButton === "down" && downButton.enabled ? downButton
                             : upButton.enabled ? upButton : downButton
                button.forceActiveFocus(Qt.TabFocusReason)
                root.focusRow = -1
            }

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
                anchors { right: moves.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: Ui.bytes(fileRow.byteSize)
                font.pixelSize: Theme.fontSize(11)
                color: Theme.secondary
            }
            Row {
                id: moves
                anchors { right: parent.right; rightMargin: root.reorderable ? 6 : 0; verticalCenter: parent.verticalCenter }
                visible: root.reorderable
                width: visible ? implicitWidth : 0
                spacing: 2
                MoveButton {
                    id: upButton
                    objectName: "moveUpButton"
                    symbol: "chevron.up"
                    enabled: fileRow.index > 0
                    Accessible.name: "Monter « " + fileRow.name + " »"
                    onClicked: root.move(fileRow.index, fileRow.index - 1, "up")
                }
                MoveButton {
                    id: downButton
                    objectName: "moveDownButton"
                    symbol: "chevron.down"
                    enabled: fileRow.index < root.files.count - 1
                    Accessible.name: "Descendre « " + fileRow.name + " »"
                    onClicked: root.move(fileRow.index, fileRow.index + 1, "down")
                }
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
