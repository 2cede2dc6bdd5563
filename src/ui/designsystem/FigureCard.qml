import QtQuick
import Tobrix

// One figure of the home screen: a symbol, a value and its label.
Rectangle {
    id: root
    property string symbol
    property color tint: Theme.brand
    property string value
    property string label

    // The width the value and the label need to show whole: the home screen puts fewer figures
    // on a row rather than cut one.
    readonly property real neededWidth: Math.max(valueText.implicitWidth, labelText.implicitWidth) + 2 * Theme.space(14)

    implicitHeight: column.implicitHeight + 2 * Theme.space(14)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " : " + value
    radius: 12
    color: Theme.opacity(Theme.primary, 0.04)

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Theme.space(14) }
        spacing: 4
        SymbolIcon { name: root.symbol; size: 18; color: root.tint }
        Text {
            id: valueText
            objectName: "value"
            width: parent.width
            text: root.value
            font.pixelSize: Theme.fontSize(18)
            font.weight: Font.Bold
            color: Theme.primary
            elide: Text.ElideRight
        }
        Text {
            id: labelText
            width: parent.width
            text: root.label
            font.pixelSize: Theme.fontSize(11)
            color: Theme.secondary
            elide: Text.ElideRight
        }
    }
}
