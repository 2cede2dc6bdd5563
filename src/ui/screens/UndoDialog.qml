pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// "Annuler les changements": what an undo of a run will put back, and what it will leave with the
// reason, looked at when the dialog opens; confirming takes the run back and shows the report.
Dialog {
    id: dialog
    objectName: "undoDialog"
    // The run's journal id (Run.changeRunId, a history entry's id).
    property string changeRunId
    property var preview: ({ "summary": "", "lines": [], "skipped": [] })
    property string report

    function show(id) {
        changeRunId = id
        report = ""
        preview = AppModel.undoPreview(id)
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Annuler les changements"
    width: Math.min(Theme.space(520), parent ? parent.width - Theme.space(40) : Theme.space(520))
    footer: Item {
        implicitHeight: confirm.implicitHeight + Theme.space(24)
        Row {
            anchors { right: parent.right; rightMargin: Theme.space(12); verticalCenter: parent.verticalCenter }
            spacing: Theme.space(8)
            Button {
                objectName: "undoClose"
                text: "Fermer"
                onClicked: dialog.close()
            }
            Button {
                id: confirm
                objectName: "undoConfirm"
                visible: dialog.report === "" && dialog.preview.lines.length > 0
                text: "Annuler les changements"
                onClicked: dialog.report = AppModel.undoChanges(dialog.changeRunId)
            }
        }
    }
    ScrollView {
        anchors.fill: parent
        implicitHeight: Math.min(Theme.space(320), body.implicitHeight)
        contentWidth: availableWidth
        clip: true
        Text {
            id: body
            objectName: "undoText"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSize(12)
            color: Theme.primary
            text: {
                if (dialog.report !== "")
                    return dialog.report
                let t = dialog.preview.summary
                if (dialog.preview.lines.length > 0)
                    t += "\n\nSera remis en place :\n• " + dialog.preview.lines.join("\n• ")
                if (dialog.preview.skipped.length > 0)
                    t += "\n\nLaissé en place :\n• " + dialog.preview.skipped.join("\n• ")
                return t
            }
        }
    }
}
