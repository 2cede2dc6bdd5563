pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// The last result: its summary, its text (selectable, with "Copier", which answers "Copié" for a
// moment) and one row per output file with its size, "Ouvrir" and "Dossier"; a row can be dragged
// out of the window as the file itself (a file manager copies it, an editor opens it).
Rectangle {
    id: root
    // Null for an instant while the result is replaced.
    property RunResult result
    property color tint
    readonly property bool hasText: result !== null && result.hasText

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.opacity(Theme.green, 0.05)

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 10

        Row {
            width: parent.width
            spacing: 8
            SymbolIcon {
                id: check
                name: "checkmark.circle.fill"
                size: 16
                color: Theme.green
            }
            Text {
                objectName: "resultSummary"
                width: parent.width - check.width - 8
                anchors.verticalCenter: check.verticalCenter
                text: root.result ? root.result.summary : ""
                font.pixelSize: Theme.fontSize(12)
                font.weight: Font.Medium
                color: Theme.primary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }

        // A run that changed the user's files offers to take them back for 30 s; the runs panel
        // keeps the offer afterwards.
        DetailButton {
            id: undoOffer
            objectName: "undoOffer"
            readonly property Run run: AppModel.currentRun
            readonly property int pending: run && run.changeCount > 0
                                           ? AppModel.pendingChanges(run.changeRunId, AppModel.undoRevision) : 0
            property bool fresh: true
            visible: fresh && pending > 0
            text: pending + " changement" + (pending > 1 ? "s" : "") + " · Annuler"
            symbol: "arrow.clockwise"
            onClicked: undoDialog.show(run.changeRunId)
            onRunChanged: { fresh = true; offerTimer.restart() }
            Timer { id: offerTimer; interval: 30000; running: true; onTriggered: undoOffer.fresh = false }
        }
        UndoDialog { id: undoDialog }

        // The run stands, but the history could not keep it (a read-only home): said under the
        // result, the first time.
        Text {
            objectName: "historyProblem"
            visible: text !== ""
            width: parent.width
            text: AppModel.historyProblem
            font.pixelSize: Theme.fontSize(11)
            color: Theme.orange
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Rectangle {
            visible: root.hasText
            width: parent.width
            height: Math.min(160, resultText.implicitHeight + 16)
            radius: 8
            color: Theme.opacity(Theme.primary, 0.04)
            ScrollView {
                id: textScroll
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                contentWidth: availableWidth
                TextEdit {
                    id: resultText
                    objectName: "resultText"
                    width: textScroll.availableWidth
                    text: root.result ? root.result.text : ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.fontSize(11)
                    color: Theme.primary
                    selectionColor: Theme.brand
                    selectedTextColor: "white"
                }
            }
        }
        DetailButton {
            id: copy
            objectName: "copyButton"
            property bool copied: false
            visible: root.hasText
            text: copied ? "Copié" : "Copier"
            symbol: copied ? "checkmark.circle.fill" : "doc.on.doc"
            onClicked: {
                Ui.copyText(root.result.text)
                copied = true
                copiedTimer.restart()
            }
            Timer { id: copiedTimer; interval: 1500; onTriggered: copy.copied = false }
        }

        Repeater {
            model: root.result ? root.result.outputs : []
            delegate: Rectangle {
                id: outputRow
                required property string modelData
                objectName: "outputRow"
                readonly property string path: modelData
                width: column.width
                height: Math.max(fileName.implicitHeight, open.implicitHeight) + 12
                radius: 8
                color: Theme.opacity(Theme.green, 0.08)

                // Dragged out, the row is the file: a text/uri-list other applications take.
                Drag.active: dragOut.active
                Drag.dragType: Drag.Automatic
                Drag.supportedActions: Qt.CopyAction
                Drag.mimeData: ({ "text/uri-list": Ui.uriList(outputRow.path) })
                DragHandler {
                    id: dragOut
                    objectName: "outputDrag"
                    target: null
                }
                HoverHandler { cursorShape: dragOut.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor }
                SymbolIcon {
                    id: fileIcon
                    anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    name: "doc.fill"
                    size: 15
                    color: root.tint
                }
                Text {
                    id: fileName
                    objectName: "outputName"
                    anchors {
                        left: fileIcon.right; leftMargin: 10
                        right: outputSize.left; rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    text: outputRow.path.substring(outputRow.path.lastIndexOf("/") + 1)
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.primary
                    elide: Text.ElideMiddle
                }
                Text {
                    id: outputSize
                    objectName: "outputSize"
                    anchors { right: open.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    text: Ui.fileSize(outputRow.path)
                    font.pixelSize: 11
                    color: Theme.secondary
                }
                DetailButton {
                    id: open
                    objectName: "openButton"
                    anchors { right: reveal.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    text: "Ouvrir"
                    onClicked: Ui.openFile(outputRow.path)
                }
                DetailButton {
                    id: reveal
                    objectName: "revealButton"
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    text: "Dossier"
                    onClicked: Ui.revealFile(outputRow.path)
                }
            }
        }
    }
}
