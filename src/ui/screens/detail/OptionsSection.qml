import QtQuick
import Tobrix

// The tool's option controls, in table order, each bound to one field of the model's options.
Column {
    id: root
    property var tool
    property color tint
    readonly property var controls: Ui.optionControls(tool)

    spacing: 12

    SectionHeader { title: "Options"; systemImage: "slider.horizontal.3"; accent: root.tint }

    Repeater {
        model: root.controls
        delegate: OptionControl {
            required property var modelData
            required property int index
            width: root.width
            tool: root.tool
            tint: root.tint
            control: modelData
            controlIndex: index
        }
    }
}
