import QtQuick
import QtQuick.Controls
import Tobrix

// A set of tools (favourites, recents) or, when there is none, the empty state.
ScrollView {
    id: root
    objectName: "collectionView"
    property string title
    property string systemImage
    property ToolListModel tools
    property string emptyText
    contentWidth: availableWidth
    clip: true

    Column {
        x: 24
        y: 24
        width: root.availableWidth - 48
        spacing: 16

        Column {
            objectName: "emptyState"
            visible: !root.tools || root.tools.count === 0
            width: parent.width
            topPadding: 60
            bottomPadding: 60
            spacing: 10
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.systemImage
                size: 44
                color: Theme.tertiary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.title
                font.pixelSize: Theme.fontSize(20)
                font.weight: Font.Bold
                color: Theme.primary
            }
            Text {
                objectName: "emptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 420)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.emptyText
                font.pixelSize: Theme.fontSize(13)
                color: Theme.secondary
            }
        }
        ToolGrid {
            objectName: "collectionGrid"
            visible: root.tools !== null && root.tools.count > 0
            width: parent.width
            tools: root.tools
        }
    }
}
