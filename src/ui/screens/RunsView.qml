pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The runs panel: every run of this session, newest first, each with its tool, files, state,
// progress and times, and what can be done with it — cancel, pause or resume where the run can
// wait, open or show its result, read its error, run it again. Above the list: what happens once
// the queue is done, and a button that takes the ended runs away.
ScrollView {
    id: root
    objectName: "runsView"
    readonly property RunList queue: AppModel.queue
    contentWidth: availableWidth
    clip: true

    // A small bordered button with a visible focus ring.
    component RunButton: Button {
        id: button
        property color labelColor: Theme.primary
        font.pixelSize: Theme.fontSize(11)
        padding: 4
        leftPadding: 9
        rightPadding: 9
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.labelColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        FocusRing { shown: button.visualFocus; cornerRadius: 4 }
    }

    Column {
        id: page
        x: 24
        y: 20
        width: root.availableWidth - 48
        spacing: 14

        RowLayout {
            width: parent.width
            spacing: Theme.space(10)
            Text {
                text: "Quand tout est fini :"
                font.pixelSize: Theme.fontSize(12)
                color: Theme.secondary
            }
            ComboBox {
                id: whenDone
                objectName: "whenDoneMenu"
                font.pixelSize: Theme.fontSize(12)
                implicitContentWidthPolicy: ComboBox.WidestText
                textRole: "text"
                valueRole: "value"
                model: [
                    { text: "Ne rien faire", value: "none" },
                    { text: "Me prévenir", value: "notify" },
                    { text: "Mettre l'ordinateur en veille", value: "suspend" }
                ]
                // Not indexOfValue(): it answers -1 until the menu has its model, and stays so.
                currentIndex: root.queue.whenDone === "none" ? 0 : root.queue.whenDone === "suspend" ? 2 : 1
                onActivated: root.queue.whenDone = currentValue
                Accessible.name: "Quand tout est fini"
                FocusRing { shown: whenDone.visualFocus; cornerRadius: 4 }
            }
            Item { Layout.fillWidth: true }
            RunButton {
                objectName: "clearFinishedButton"
                visible: root.queue.count > root.queue.activeCount
                text: "Retirer les terminés"
                onClicked: root.queue.clearFinished()
            }
        }

        Column {
            objectName: "runsEmptyState"
            visible: root.queue.count === 0
            width: parent.width
            topPadding: 50
            bottomPadding: 50
            spacing: 10
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "list.bullet.rectangle"
                size: 44
                color: Theme.tertiary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 440)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Aucun traitement pour l'instant. Les outils lancés avec « GO », ou depuis le terminal avec « tobrix run … --queue », s'affichent ici."
                font.pixelSize: Theme.fontSize(13)
                color: Theme.secondary
            }
        }

        Repeater {
            model: root.queue
            delegate: Rectangle {
                id: card
                required property Run run
                readonly property bool going: run.state === "running" || run.state === "paused"
                readonly property string firstFile: run.result !== null ? run.result.firstFile : ""
                readonly property bool hasFiles: firstFile.length > 0
                objectName: "runRow_" + run.runId
                width: page.width
                implicitHeight: body.implicitHeight + 24
                radius: 10
                color: Theme.cardBackground
                border.width: 1
                border.color: Theme.opacity(Theme.primary, 0.08)
                Accessible.role: Accessible.ListItem
                Accessible.name: run.toolName + ", " + run.stateText

                ColumnLayout {
                    id: body
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        SymbolIcon {
                            name: card.run.symbol
                            size: 18
                            color: Ui.color(card.run.hex)
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                width: parent.width
                                text: card.run.toolName
                                font.pixelSize: Theme.fontSize(13)
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "runFiles"
                                width: parent.width
                                text: card.run.filesText
                                font.pixelSize: Theme.fontSize(11)
                                color: Theme.secondary
                                elide: Text.ElideMiddle
                            }
                            Text {
                                objectName: "runStep"
                                width: parent.width
                                visible: text.length > 0
                                text: card.run.stepText
                                font.pixelSize: Theme.fontSize(11)
                                color: Theme.secondary
                                elide: Text.ElideRight
                            }
                        }
                        Column {
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            Text {
                                objectName: "runState"
                                anchors.right: parent.right
                                text: card.run.stateText
                                font.pixelSize: Theme.fontSize(12)
                                font.weight: Font.Medium
                                color: card.run.state === "failed" ? Theme.red
                                     : card.run.state === "done" ? Theme.green : Theme.secondary
                            }
                            Text {
                                objectName: "runTime"
                                anchors.right: parent.right
                                visible: text.length > 0
                                text: card.run.timeText
                                font.pixelSize: Theme.fontSize(11)
                                color: Theme.tertiary
                            }
                        }
                    }

                    ProgressBar {
                        objectName: "runRowProgress"
                        visible: card.going
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: card.run.progress
                        indeterminate: card.run.progress <= 0 && card.run.state === "running"
                    }

                    Text {
                        objectName: "runSummary"
                        visible: card.run.result !== null
                        Layout.fillWidth: true
                        text: card.run.result ? card.run.result.summary : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.primary
                    }
                    Text {
                        objectName: "runError"
                        visible: card.run.state === "failed"
                        Layout.fillWidth: true
                        text: card.run.error
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.red
                    }

                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        RunButton {
                            objectName: "runCancel"
                            visible: card.run.active
                            text: "Annuler"
                            onClicked: root.queue.cancel(card.run.runId)
                        }
                        RunButton {
                            objectName: "runPause"
                            visible: card.run.canPause
                            text: card.run.state === "paused" ? "Reprendre" : "Pause"
                            onClicked: card.run.state === "paused" ? root.queue.resume(card.run.runId)
                                                                   : root.queue.pause(card.run.runId)
                        }
                        RunButton {
                            objectName: "runOpen"
                            visible: card.hasFiles
                            text: "Ouvrir"
                            onClicked: Ui.openFile(card.firstFile)
                        }
                        RunButton {
                            objectName: "runReveal"
                            visible: card.hasFiles
                            text: "Afficher dans le dossier"
                            onClicked: Ui.revealFile(card.firstFile)
                        }
                        // What the run changed in the user's files can be taken back for as long
                        // as the journal keeps it.
                        RunButton {
                            objectName: "runUndo"
                            readonly property int pending: card.run.changeCount > 0
                                ? AppModel.pendingChanges(card.run.changeRunId, AppModel.undoRevision) : 0
                            visible: !card.run.active && pending > 0
                            text: pending + " changement" + (pending > 1 ? "s" : "") + " · Annuler"
                            onClicked: undoDialog.show(card.run.changeRunId)
                        }
                        RunButton {
                            objectName: "runRetry"
                            visible: !card.run.active && !card.run.interrupted
                            text: "Relancer"
                            onClicked: root.queue.retry(card.run.runId)
                        }
                        // A run the last window left unfinished: run it again from the start, or
                        // set it aside. Nothing runs again unasked.
                        RunButton {
                            objectName: "runResumeInterrupted"
                            visible: card.run.interrupted
                            text: "Reprendre"
                            onClicked: root.queue.resumeInterrupted(card.run.runId)
                        }
                        RunButton {
                            objectName: "runIgnore"
                            visible: card.run.interrupted
                            text: "Ignorer"
                            onClicked: root.queue.dismiss(card.run.runId)
                        }
                    }
                }
            }
        }

        Item { width: 1; height: 4 }
    }

    UndoDialog { id: undoDialog }
}
