import QtQuick
import Tobrix

// The places whose screens come with the settings, what's-new and tool-request work.
Item {
    id: root
    property string key
    readonly property string title: Ui.placeTitle(key)
    readonly property string symbol: Ui.placeSymbol(key)

    Column {
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: root.symbol; size: 44; color: Theme.tertiary }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font.pixelSize: Theme.fontSize(20)
            font.weight: Font.Bold
            color: Theme.primary
        }
    }
}
