import QtQuick
import QtQuick.Controls
import Tobrix

// The keyboard search over every tool.
Item {
    id: root
    objectName: "commandPalette"
    signal closeRequested()

    TextField {
        id: field
        objectName: "paletteField"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        placeholderText: "Rechercher un outil, un format, une action…"
        focus: true
    }
}
