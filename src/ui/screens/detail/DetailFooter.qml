import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The bottom bar: the run's progress while it lasts, "Fermer", and the main button — "GO" for
// every tool, "Parler" for the dictation tools.
Item {
    id: root
    property var tool
    property color tint
    property bool canRun: false
    property bool isDictation: false
    property bool isRecording: false
    signal closeRequested()
    signal runRequested()

    implicitHeight: bar.implicitHeight + 32

    RowLayout {
        id: bar
        anchors { fill: parent; margins: 16 }
        spacing: 12

        ProgressBar {
            objectName: "runProgress"
            visible: AppModel.isRunning
            Layout.fillWidth: true
            from: 0
            to: 1
            value: AppModel.progress
            indeterminate: AppModel.progress <= 0
        }
        Item { visible: !AppModel.isRunning; Layout.fillWidth: true }

        Button {
            objectName: "detailCloseButton"
            text: "Fermer"
            onClicked: root.closeRequested()
        }
        BrandButton {
            objectName: "goButton"
            visible: !root.isDictation
            text: AppModel.isRunning ? "Traitement…" : "GO"
            symbol: "play.fill"
            tint: root.tint
            minimumWidth: 80
            enabled: root.canRun
            onClicked: root.runRequested()
        }
        // Recording is not wired to a microphone yet: the button is shown, disabled.
        BrandButton {
            objectName: "speakButton"
            visible: root.isDictation
            text: root.isRecording ? "Arrêter" : "Parler"
            symbol: root.isRecording ? "stop.fill" : "mic.fill"
            tint: root.isRecording ? Theme.red : root.tint
            minimumWidth: 90
            enabled: false
        }
    }

    Shortcut {
        objectName: "runShortcut"
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: !root.isDictation && root.canRun
        onActivated: root.runRequested()
    }
}
