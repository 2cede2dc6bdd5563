import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The bottom bar: the sheet's own run — its progress (or "En attente" while the queue holds it),
// "N en cours" when the tool has several, "Pause"/"Reprendre" where the run can wait, and
// "Annuler" — then "Fermer" and the main button: "GO" for every tool (a run going does not hold
// it back: GO queues one more), "Parler" for the dictation tools. Escape cancels the sheet's run.
Item {
    id: root
    required property ToolSession session
    property color tint
    property bool isDictation: false
    property bool isRecording: false
    signal closeRequested()
    // The main button, which takes the keyboard when the sheet opens on a tool without text.
    readonly property Item goButton: go
    readonly property Item closeButton: closeAction
    readonly property bool queued: session.running && session.currentRun !== null && session.currentRun.state === "queued"
    readonly property bool paused: session.running && session.currentRun !== null && session.currentRun.state === "paused"

    implicitHeight: bar.implicitHeight + 32

    RowLayout {
        id: bar
        anchors { fill: parent; margins: 16 }
        spacing: 12

        ProgressBar {
            objectName: "runProgress"
            visible: root.session.running && !root.queued
            Layout.fillWidth: true
            from: 0
            to: 1
            value: root.session.progress
            // Paused, the bar keeps its place instead of moving on its own.
            indeterminate: root.session.progress <= 0 && !root.paused
        }
        Text {
            objectName: "runStateText"
            visible: root.queued || root.paused
            Layout.fillWidth: !root.session.running || root.queued
            text: root.queued ? "En attente" : "En pause"
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
            elide: Text.ElideRight
        }
        Item { visible: !root.session.running; Layout.fillWidth: true }
        Text {
            objectName: "activeRunsText"
            visible: root.session.activeRuns > 1
            text: root.session.activeRuns + " en cours"
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }
        Button {
            objectName: "pauseButton"
            visible: root.session.running && root.session.currentRun !== null && root.session.currentRun.canPause
            text: root.paused ? "Reprendre" : "Pause"
            focusPolicy: Qt.StrongFocus
            onClicked: root.paused ? root.session.resume() : root.session.pause()
        }

        Button {
            id: cancelButton
            objectName: "cancelButton"
            visible: root.session.running
            text: "Annuler"
            focusPolicy: Qt.StrongFocus
            onClicked: root.session.cancel()
        }
        Button {
            id: closeAction
            objectName: "detailCloseButton"
            text: "Fermer"
            onClicked: root.closeRequested()
        }
        BrandButton {
            id: go
            objectName: "goButton"
            visible: !root.isDictation
            text: "GO"
            symbol: "play.fill"
            tint: root.tint
            minimumWidth: 80
            enabled: root.session.canRun
            onClicked: root.session.run()
            // Qt 6.4 tells screen readers no disabled state: the name says it.
            Accessible.name: !enabled ? "Lancer l'outil (indisponible pour l'instant)"
                             : root.session.running ? "Lancer l'outil encore une fois" : "Lancer l'outil"
            Accessible.description: runHint
            // On hover only: the sheet often opens with the keyboard on GO, and a tooltip popping
            // up each time would hide the sheet.
            readonly property string runHint: "Lancer l'outil (Ctrl+Entrée)"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: runHint
        }
        // "Parler" starts the microphone, "Arrêter" transcribes what it heard; speak-fr-en
        // translates into English.
        BrandButton {
            objectName: "speakButton"
            visible: root.isDictation
            text: root.isRecording ? "Arrêter" : "Parler"
            symbol: root.isRecording ? "stop.fill" : "mic.fill"
            tint: root.isRecording ? Theme.red : root.tint
            minimumWidth: 90
            enabled: !root.session.running
            onClicked: {
                if (root.isRecording)
                    AppModel.stopRecordingAndTranscribe(root.session.toolId === "speak-fr-en")
                else
                    AppModel.startRecording()
            }
            Accessible.name: text
        }
    }

    Shortcut {
        objectName: "runShortcut"
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: !root.isDictation && root.session.canRun
        onActivated: root.session.run()
    }
    // While a run goes the sheet does not close on Escape: the key stops the run instead.
    Shortcut {
        objectName: "cancelShortcut"
        sequence: "Escape"
        enabled: root.session.running
        onActivated: root.session.cancel()
    }
}
