import QtQuick
import Tobrix

// The keyboard focus of the control it is placed in: a ring around the parent's shape, shown
// while `shown` is true (usually the control's visualFocus, so a mouse click shows no ring). A
// thin line in the window's colour inside the ring keeps it apart from a fill of the same colour
// (a selected segment, a brand button).
Rectangle {
    id: ring
    property bool shown: false
    property real cornerRadius: 8

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    visible: shown
    z: 100

    Rectangle {
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: "transparent"
        border.width: 1
        border.color: Theme.windowBackground
    }
}
