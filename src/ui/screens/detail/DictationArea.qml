import QtQuick
import Tobrix

// The microphone area of the two dictation tools, in place of every other input.
Item {
    id: root
    property string toolId
    property color tint
    property bool isRecording: false

    implicitHeight: column.implicitHeight + 56

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width
        spacing: 12
        SymbolIcon {
            id: mic
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.isRecording ? "waveform" : "mic.circle.fill"
            size: 44
            color: root.isRecording ? Theme.red : root.tint
            // A slow pulse while the microphone listens.
            SequentialAnimation on opacity {
                running: root.isRecording
                loops: Animation.Infinite
                onStopped: mic.opacity = 1
                NumberAnimation { to: 0.45; duration: 600; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
            }
        }
        Text {
            objectName: "dictationHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.isRecording ? "Enregistrement… parlez, puis « Arrêter »."
                : root.toolId === "speak-fr-en" ? "Parlez en français — vous obtiendrez le texte en anglais."
                : "Cliquez « Parler » et dictez. Le texte est copié automatiquement."
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "La reconnaissance vocale se fait entièrement sur votre ordinateur, avec le modèle Whisper embarqué ; le modèle est téléchargé au premier lancement."
            font.pixelSize: Theme.fontSize(10)
            color: Theme.tertiary
        }
    }
}
