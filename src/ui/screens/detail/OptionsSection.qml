pragma ComponentBehavior: Bound
import QtQuick
import Tobrix

// The tool's option controls, in table order, each bound to one field of the session's options.
Column {
    id: root
    required property ToolSession session
    property color tint

    spacing: 12

    SectionHeader { title: "Options"; systemImage: "slider.horizontal.3"; accent: root.tint }

    Repeater {
        model: root.session.controls
        delegate: OptionControl {
            width: root.width
            session: root.session
            tint: root.tint
        }
    }
}
