import QtQuick
import QtQuick.Controls
import Tobrix

// The sheet in which one tool is configured and run. It keeps no state of its own: what it shows
// and edits lives in the application model, and every control writes into the model's options.
// The body shows exactly one branch: the soon banner, the dictation area, or the tool's inputs
// (files, text, options) followed by the last error or result.
Item {
    id: root
    objectName: "toolDetailView"
    signal closeRequested()

    // The first catalog entry stands in while the sheet closes and no tool is presented.
    readonly property var tool: AppModel.presentedTool ? AppModel.presentedTool : Ui.catalog[0]
    readonly property color tint: Ui.color(Ui.categoryHex(tool.category))
    readonly property var sections: Ui.detailSections(tool)
    readonly property bool isSoon: sections.indexOf("soon") >= 0
    readonly property bool isDictation: sections.indexOf("dictation") >= 0
    readonly property bool canRun: Ui.canRun(tool, AppModel.isRunning, AppModel.options, AppModel.pendingFiles)
    readonly property bool hasError: AppModel.errorMessage !== null && AppModel.errorMessage !== undefined
    readonly property bool hasResult: AppModel.lastResult !== null && AppModel.lastResult !== undefined
    // The microphone is not wired yet, so the dictation tools never record.
    readonly property bool isRecording: false

    DetailHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        tool: root.tool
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
                tool: root.tool
            }
            DictationArea {
                objectName: "section_dictation"
                visible: root.isDictation
                width: parent.width
                tool: root.tool
                tint: root.tint
                isRecording: root.isRecording
            }
            FilesSection {
                objectName: "section_files"
                visible: root.sections.indexOf("files") >= 0
                width: parent.width
                tool: root.tool
                tint: root.tint
            }
            TextSection {
                objectName: "section_text"
                visible: root.sections.indexOf("text") >= 0
                width: parent.width
                tool: root.tool
                tint: root.tint
            }
            OptionsSection {
                objectName: "section_options"
                visible: root.sections.indexOf("options") >= 0
                width: parent.width
                tool: root.tool
                tint: root.tint
            }
            ErrorBox {
                objectName: "errorBox"
                visible: root.hasError && !root.isSoon
                width: parent.width
                message: root.hasError ? AppModel.errorMessage : ""
            }
            Loader {
                objectName: "resultLoader"
                active: root.hasResult && !root.isSoon
                visible: active
                width: parent.width
                sourceComponent: ResultBox {
                    objectName: "resultBox"
                    result: AppModel.lastResult
                    tint: root.tint
                }
            }
        }
    }

    Divider { id: bottomDivider; anchors { left: parent.left; right: parent.right; bottom: footer.top } }
    DetailFooter {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        tool: root.tool
        tint: root.tint
        canRun: root.canRun
        isDictation: root.isDictation
        isRecording: root.isRecording
        onCloseRequested: root.closeRequested()
        onRunRequested: if (root.canRun) AppModel.run()
    }
}
