import QtQuick
import QtQuick.Controls
import Tobrix

// The editor of the tool's text, written straight into the session's options. Tab and Shift+Tab
// leave it like any field; Ctrl+Tab types a tab character.
Column {
    id: root
    required property ToolSession session
    property color tint
    readonly property string title: session.textLabel
    readonly property Item editor: textArea

    spacing: 8

    SectionHeader { title: root.title; systemImage: "text.cursor"; accent: root.tint }

    Rectangle {
        width: root.width
        height: Theme.space(120)
        radius: 8
        color: Theme.opacity(Theme.primary, 0.04)
        border.width: 1
        border.color: Theme.opacity(Theme.primary, 0.08)

        ScrollView {
            id: scroll
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            TextArea {
                id: textArea
                objectName: "textEditor"
                Accessible.name: root.title
                Keys.onTabPressed: function(event) {
                    if (event.modifiers & Qt.ControlModifier)
                        textArea.insert(textArea.cursorPosition, "\t")
                    else
                        textArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    event.accepted = true
                }
                Keys.onBacktabPressed: function(event) {
                    textArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    event.accepted = true
                }
                width: scroll.availableWidth
                padding: 6
                background: null
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                font.family: "monospace"
                font.pixelSize: Theme.fontSize(12)
                color: Theme.primary
                text: root.session.text
                onTextChanged: if (text !== root.session.text) root.session.text = text
            }
        }
    }
}
