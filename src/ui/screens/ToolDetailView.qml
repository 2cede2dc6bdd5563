import QtQuick
import QtQuick.Controls
import Tobrix

// The tool's sheet.
Item {
    id: root
    objectName: "toolDetailView"
    signal closeRequested()
    readonly property var tool: AppModel.presentedTool

    Row {
        anchors { left: parent.left; top: parent.top; margins: 18 }
        spacing: 12
        CategoryGlyph { categoryId: root.tool ? root.tool.category : "files"; size: 44 }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.tool ? root.tool.name : ""
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.primary
        }
    }
    Button {
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        text: "Fermer"
        onClicked: root.closeRequested()
    }
}
