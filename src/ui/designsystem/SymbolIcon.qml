import QtQuick
import Tobrix

// A symbol name ("drop.fill") drawn with the icon font.
Text {
    property string name
    property real size: 14
    font.family: Theme.iconFont
    font.pixelSize: size
    text: Ui.glyph(name)
    color: Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
