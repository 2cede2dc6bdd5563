pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tobrix

// A row of segments, one per choice ({text, value}); the one whose value equals `selected` is
// drawn selected. Picking a segment only reports it: the owner stores the value.
Rectangle {
    id: root
    property var choices: []
    property var selected
    property color tint: Theme.brand
    // The option's name, which screen readers give the group of choices.
    property string label
    signal picked(var value)

    Accessible.role: Accessible.Grouping
    Accessible.name: label

    implicitWidth: row.implicitWidth + 4
    // Taller with a larger desktop font, so the segments stay inside the frame.
    implicitHeight: Math.max(26, row.implicitHeight + 4)
    radius: 7
    color: Theme.opacity(Theme.primary, 0.06)
    border.width: 1
    border.color: Theme.opacity(Theme.primary, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: root.choices
            // Radio buttons to screen readers, the chosen one checked: `checked` follows `selected`
            // alone (a click only reports the pick; the owner stores it).
            delegate: RadioButton {
                id: segment
                required property var modelData
                readonly property bool isSelected: root.selected !== undefined && root.selected !== null
                                                   && String(root.selected) === String(modelData.value)
                objectName: "segment_" + modelData.value
                implicitWidth: Math.max(44, implicitContentWidth + 20)
                implicitHeight: Math.max(22, implicitContentHeight + 6)
                autoExclusive: false
                checked: isSelected
                indicator: null
                padding: 0
                spacing: 0
                Accessible.name: modelData.text
                Keys.onReturnPressed: root.picked(modelData.value)
                onClicked: root.picked(modelData.value)
                background: Rectangle {
                    radius: 5
                    color: segment.isSelected ? Theme.accentFill(root.tint)
                         : segment.hovered ? Theme.opacity(Theme.primary, 0.06) : "transparent"
                    FocusRing { anchors.margins: -3; shown: segment.visualFocus; cornerRadius: parent.radius }
                }
                contentItem: Text {
                    text: segment.modelData.text
                    font.pixelSize: Theme.fontSize(12)
                    font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
                    color: segment.isSelected ? Theme.onAccent(root.tint) : Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
