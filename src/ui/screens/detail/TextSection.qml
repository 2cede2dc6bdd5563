import QtQuick
import QtQuick.Controls
import Tobrix

// The editor of the tool's text, written straight into the session's options.
Column {
    id: root
    required property ToolSession session
    property color tint
    readonly property string title: session.textLabel

    spacing: 8

    SectionHeader { title: root.title; systemImage: "text.cursor"; accent: root.tint }

    Rectangle {
        width: root.width
        height: 120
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
                objectName: "textEditor"
                width: scroll.availableWidth
                padding: 6
                background: null
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.primary
                text: root.session.text
                onTextChanged: if (text !== root.session.text) root.session.text = text
            }
        }
    }
}
