import QtQuick
import Tobrix

// The places whose screens come with the settings, what's-new and tool-request work.
Item {
    id: root
    property string key
    readonly property var row: {
        const rows = Ui.sidebarRows
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].key === key)
                return rows[i]
        return rows[0]
    }
    readonly property string title: row.title

    Column {
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: root.row.symbol; size: 44; color: Theme.tertiary }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.primary
        }
    }
}
