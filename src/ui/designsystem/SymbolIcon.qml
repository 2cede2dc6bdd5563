import QtQuick
import Tobrix

// A symbol name ("drop.fill") drawn with the icon font, grown with the desktop's font like text.
Text {
    property string name
    property real size: 14
    font.family: Theme.iconFont
    font.pixelSize: Theme.fontSize(size)
    text: Ui.glyph(name)
    color: Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    // A symbol says nothing to a screen reader: the control around it carries the name.
    Accessible.ignored: true
}
