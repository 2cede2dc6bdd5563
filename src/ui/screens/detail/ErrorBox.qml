import QtQuick
import Tobrix

// The text of the last failure, verbatim.
Rectangle {
    id: root
    property string message

    implicitHeight: Math.max(icon.implicitHeight, messageText.implicitHeight) + 24
    radius: 10
    color: Theme.opacity(Theme.red, 0.10)

    SymbolIcon {
        id: icon
        anchors { left: parent.left; top: parent.top; margins: 12 }
        name: "exclamationmark.triangle.fill"
        size: 16
        color: Theme.red
    }
    Text {
        id: messageText
        objectName: "errorText"
        anchors { left: icon.right; leftMargin: 8; right: parent.right; rightMargin: 12; top: parent.top; topMargin: 12 }
        text: root.message
        font.pixelSize: Theme.fontSize(12)
        color: Theme.primary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
