import QtQuick
import QtQuick.Controls
import Tobrix

// The sheet in which one tool is configured and run. It keeps no state of its own: what it shows
// and edits is the model's tool session, and every control writes into the session's options.
// The body shows exactly one branch: the soon banner, the dictation area, or the tool's inputs
// (files, text, options) followed by the last error or result.
Item {
    id: root
    objectName: "toolDetailView"
    signal closeRequested()

    readonly property ToolSession session: AppModel.session
    readonly property string toolId: session.toolId
    readonly property color tint: Ui.color(session.hex)
    // A JavaScript array, for indexOf.
    readonly property var sections: session.sections
    readonly property bool isSoon: sections.indexOf("soon") >= 0
    readonly property bool isDictation: sections.indexOf("dictation") >= 0
    readonly property bool hasError: session.error.length > 0
    readonly property bool hasResult: session.result !== null
    readonly property bool isRecording: AppModel.isRecording

    // The keyboard starts in the first field: the text editor of a text tool, else GO when it can
    // run, else the sheet's first control (a file tool's "Parcourir…" before any file), else
    // "Fermer".
    function focusFirstField() {
        if (textSection.visible)
            textSection.editor.forceActiveFocus(Qt.TabFocusReason)
        else if (footer.goButton.visible && footer.goButton.enabled)
            footer.goButton.forceActiveFocus(Qt.TabFocusReason)
        else
            header.closeButton.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    // Once the sheet has finished opening and its sections know whether they show.
    Timer {
        interval: 0
        running: true
        onTriggered: root.focusFirstField()
    }

    DetailHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        session: root.session
        onCloseRequested: root.closeRequested()
    }
    Divider { id: topDivider; anchors { left: parent.left; right: parent.right; top: header.bottom } }

    ScrollView {
        id: scroll
        objectName: "detailBody"
        anchors { left: parent.left; right: parent.right; top: topDivider.bottom; bottom: bottomDivider.top }
        contentWidth: availableWidth
        contentHeight: body.implicitHeight + 40
        clip: true

        Column {
            id: body
            x: 20
            y: 20
            width: scroll.availableWidth - 40
            spacing: 18

            SoonBanner {
                objectName: "section_soon"
                visible: root.isSoon
                width: parent.width
                session: root.session
            }
            DictationArea {
                objectName: "section_dictation"
                visible: root.isDictation
                width: parent.width
                toolId: root.toolId
                tint: root.tint
                isRecording: root.isRecording
            }
            FolderSection {
                objectName: "section_folder"
                visible: root.sections.indexOf("folder") >= 0
                width: parent.width
                session: root.session
                tint: root.tint
            }
            FilesSection {
                objectName: "section_files"
                visible: root.sections.indexOf("files") >= 0
                width: parent.width
                session: root.session
                tint: root.tint
            }
            TextSection {
                id: textSection
                objectName: "section_text"
                visible: root.sections.indexOf("text") >= 0
                width: parent.width
                session: root.session
                tint: root.tint
            }
            Text {
                objectName: "inputNote"
                visible: root.session.inputNote.length > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: root.session.inputNote
                font.pixelSize: Theme.fontSize(12)
                color: Theme.secondary
            }
            OptionsSection {
                objectName: "section_options"
                visible: root.sections.indexOf("options") >= 0
                width: parent.width
                session: root.session
                tint: root.tint
            }
            ErrorBox {
                objectName: "errorBox"
                visible: root.hasError && !root.isSoon
                width: parent.width
                message: root.session.error
            }
            Loader {
                objectName: "resultLoader"
                active: root.hasResult && !root.isSoon
                visible: active
                width: parent.width
                // Through the singletons: a loader's component here cannot reach this file's ids.
                sourceComponent: ResultBox {
                    objectName: "resultBox"
                    result: AppModel.session.result
                    tint: Ui.color(AppModel.session.hex)
                }
            }
        }
    }

    Divider { id: bottomDivider; anchors { left: parent.left; right: parent.right; bottom: footer.top } }
    DetailFooter {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        session: root.session
        tint: root.tint
        isDictation: root.isDictation
        isRecording: root.isRecording
        onCloseRequested: root.closeRequested()
    }
}
