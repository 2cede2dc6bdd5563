import QtQuick
import Tobrix

// A category's symbol on a rounded square of its colour.
Rectangle {
    id: root
    property string categoryId: "files"
    property real size: 34
    readonly property color tint: Ui.color(Ui.categoryHex(categoryId))

    width: size
    height: size
    radius: 0.28 * size
    color: Theme.opacity(tint, 0.16)

    SymbolIcon {
        anchors.centerIn: parent
        name: Ui.categorySymbol(root.categoryId)
        size: Math.round(0.46 * root.size * 1.15)
        color: root.tint
    }
}
