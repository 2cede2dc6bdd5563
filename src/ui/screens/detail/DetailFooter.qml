import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The bottom bar: the run's progress and "Annuler" while it lasts, "Fermer", and the main
// button — "GO" for every tool, "Parler" for the dictation tools. Escape cancels a run too.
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

    implicitHeight: bar.implicitHeight + 32

    RowLayout {
        id: bar
        anchors { fill: parent; margins: 16 }
        spacing: 12

        ProgressBar {
            objectName: "runProgress"
            visible: root.session.running
            Layout.fillWidth: true
            from: 0
            to: 1
            value: root.session.progress
            indeterminate: root.session.progress <= 0
        }
        Item { visible: !root.session.running; Layout.fillWidth: true }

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
            text: root.session.running ? "Traitement…" : "GO"
            symbol: "play.fill"
            tint: root.tint
            minimumWidth: 80
            enabled: root.session.canRun
            onClicked: root.session.run()
            Accessible.name: root.session.running ? "Traitement en cours" : "Lancer l'outil"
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
