import QtQuick
import Tobrix

// One figure of the home screen: a symbol, a value and its label.
Rectangle {
    id: root
    property string symbol
    property color tint: Theme.brand
    property string value
    property string label

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.opacity(Theme.primary, 0.04)

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        spacing: 4
        SymbolIcon { name: root.symbol; size: 18; color: root.tint }
        Text {
            objectName: "value"
            width: parent.width
            text: root.value
            font.pixelSize: 18
            font.weight: Font.Bold
            color: Theme.primary
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: root.label
            font.pixelSize: 11
            color: Theme.secondary
            elide: Text.ElideRight
        }
    }
}
