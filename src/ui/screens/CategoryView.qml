import QtQuick
import QtQuick.Controls
import Tobrix

// The tools of the selected category under a header with its glyph and count. Files dropped
// anywhere on the screen go to the suggestions.
ScrollView {
    id: root
    objectName: "categoryView"
    property string categoryId
    readonly property string title: Ui.categoryTitle(categoryId)
    readonly property color tint: Ui.color(Ui.categoryHex(categoryId))
    property bool targeted: drop.targeted
    contentWidth: availableWidth
    clip: true

    Column {
        x: 24
        y: 24
        width: root.availableWidth - 48
        spacing: 18

        Rectangle {
            objectName: "categoryHeader"
            width: parent.width
            height: header.implicitHeight + 36
            radius: 18
            color: Theme.opacity(root.tint, 0.10)
            Row {
                id: header
                anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                spacing: 14
                CategoryGlyph { categoryId: root.categoryId; size: 52 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: root.title
                        font.pixelSize: Theme.fontSize(22)
                        font.weight: Font.Black
                        color: Theme.primary
                    }
                    Text {
                        objectName: "categoryCount"
                        text: AppModel.categoryTools.count + " outils"
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.secondary
                    }
                }
            }
        }
        ToolGrid {
            objectName: "categoryGrid"
            width: parent.width
            tools: AppModel.categoryTools
        }
        Item { width: 1; height: 6 }
    }

    FileDropArea {
        id: drop
        parent: root
        anchors.fill: parent
        onFilesDropped: urls => AppModel.handleDrop(urls)
    }
}
