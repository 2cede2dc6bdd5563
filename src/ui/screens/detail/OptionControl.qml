import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// One option control (a map of Ui.optionControls): segmented, menu, text field, secure field,
// number field, a pair of fields, toggle or stepper. Every edit goes straight to the model's
// options; what the control shows is read back from them.
Item {
    id: root
    property var tool
    property color tint
    property var control
    property int controlIndex: 0

    objectName: "optionControl"
    readonly property string type: control.type
    readonly property string label: control.label
    readonly property var options: AppModel.options
    // The value a segmented control or menu shows as selected (undefined: none).
    readonly property var shown: Ui.shownChoice(tool, options, controlIndex)

    implicitHeight: loader.implicitHeight

    function write(field, value) { AppModel.setOption(field, value) }
    function sameValue(a, b) { return a !== undefined && a !== null && String(a) === String(b) }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: {
            switch (root.type) {
            case "segmented": return segmented
            case "menu": return menu
            case "toggle": return toggle
            case "stepper": return stepper
            case "fieldPair": return fieldPair
            case "numberField": return numberField
            default: return textField
            }
        }
    }

    component FieldLabel: Text {
        font.pixelSize: 12
        color: Theme.primary
        Layout.alignment: Qt.AlignVCenter
    }

    Component {
        id: segmented
        RowLayout {
            spacing: 10
            FieldLabel { text: root.label }
            SegmentedControl {
                tint: root.tint
                choices: root.control.choices
                selected: root.shown
                onPicked: value => root.write(root.control.field, value)
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: menu
        RowLayout {
            spacing: 10
            FieldLabel { text: root.label }
            ComboBox {
                objectName: "optionMenu"
                Layout.preferredWidth: 180
                model: root.control.choices
                textRole: "text"
                currentIndex: {
                    const choices = root.control.choices
                    for (let i = 0; i < choices.length; ++i)
                        if (root.sameValue(root.shown, choices[i].value))
                            return i
                    return -1
                }
                onActivated: index => root.write(root.control.field, root.control.choices[index].value)
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: toggle
        RowLayout {
            CheckBox {
                objectName: "optionToggle"
                text: root.label
                font.pixelSize: 12
                checked: root.options[root.control.field] === true
                onToggled: root.write(root.control.field, checked)
            }
            Item { Layout.fillWidth: true }
        }
    }

    component OptionField: TextField {
        property string field
        font.pixelSize: 12
        selectByMouse: true
        text: AppModel.options[field]
        onTextEdited: AppModel.setOption(field, text)
    }

    Component {
        id: textField
        RowLayout {
            spacing: 10
            FieldLabel { text: root.label }
            OptionField {
                objectName: "optionField"
                field: root.control.field
                placeholderText: root.control.placeholder
                echoMode: root.type === "secureField" ? TextInput.Password : TextInput.Normal
                Layout.fillWidth: root.control.width === 0
                Layout.preferredWidth: root.control.width > 0 ? root.control.width : -1
            }
            Item { visible: root.control.width > 0; Layout.fillWidth: true }
        }
    }

    Component {
        id: fieldPair
        RowLayout {
            spacing: 10
            FieldLabel { text: root.label }
            OptionField {
                objectName: "optionField"
                field: root.control.field
                placeholderText: root.control.placeholder
                Layout.fillWidth: true
            }
            FieldLabel { text: root.control.secondLabel; Layout.leftMargin: 6 }
            OptionField {
                objectName: "optionField2"
                field: root.control.secondField
                placeholderText: root.control.secondPlaceholder
                Layout.fillWidth: true
            }
        }
    }

    // Whole numbers in the locale's format; an empty field leaves the option absent. While the
    // user types, the field keeps their text; it shows the formatted value once focus leaves.
    Component {
        id: numberField
        RowLayout {
            spacing: 10
            FieldLabel { text: root.label }
            Item { Layout.fillWidth: true }
            TextField {
                id: number
                objectName: "optionField"
                Layout.preferredWidth: root.control.width
                font.pixelSize: 12
                selectByMouse: true
                horizontalAlignment: TextInput.AlignRight
                placeholderText: root.control.placeholder
                inputMethodHints: Qt.ImhDigitsOnly
                // Digits and the group separators a locale may put between them.
                validator: RegularExpressionValidator { regularExpression: new RegExp("[0-9 .,'\u00a0\u202f]{0,12}") }
                readonly property var value: root.options[root.control.field]
                readonly property string formatted: value === null || value === undefined
                                                    ? "" : Number(value).toLocaleString(Qt.locale(), "f", 0)
                onTextEdited: {
                    const digits = text.replace(/[^0-9]/g, "")
                    root.write(root.control.field, digits.length > 0 ? parseInt(digits, 10) : null)
                }
                Binding on text {
                    value: number.formatted
                    when: !number.activeFocus
                    restoreMode: Binding.RestoreNone
                }
            }
        }
    }

    // "1 image toutes les N s" with a − / + pair, N kept within the control's range.
    Component {
        id: stepper
        RowLayout {
            id: stepRow
            spacing: 10
            readonly property real value: Number(root.options[root.control.field])
            FieldLabel {
                objectName: "stepperLabel"
                text: root.label + Math.trunc(stepRow.value) + " s"
            }
            Row {
                spacing: 0
                Button {
                    objectName: "stepperDown"
                    width: 28
                    height: 24
                    text: "−"
                    enabled: stepRow.value > root.control.minimum
                    onClicked: root.write(root.control.field, Math.max(root.control.minimum, stepRow.value - 1))
                }
                Button {
                    objectName: "stepperUp"
                    width: 28
                    height: 24
                    text: "+"
                    enabled: stepRow.value < root.control.maximum
                    onClicked: root.write(root.control.field, Math.min(root.control.maximum, stepRow.value + 1))
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
