pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// One option control (a row of the session's OptionControlModel): segmented, menu, text field,
// secure field, number field, a pair of fields, toggle or stepper. Every edit goes straight to
// the session's options; what the control shows is read back from them.
Item {
    id: root
    required property ToolSession session
    property color tint

    // The row's roles.
    required property string type
    required property string label
    required property string field
    required property var choices // [{text, value}]
    required property string placeholder
    required property int fieldWidth // points; 0: flexible
    required property string secondLabel
    required property string secondField
    required property string secondPlaceholder
    required property int minimum
    required property int maximum
    // The choice a segmented control or menu shows as selected (null: none).
    required property var shown
    // The values of `field` and `secondField` in the options.
    required property var value
    required property var secondValue

    objectName: "optionControl"

    implicitHeight: variants.implicitHeight

    function write(name: string, value: var) { session.setOption(name, value) }
    function sameValue(a: var, b: var): bool { return a !== undefined && a !== null && String(a) === String(b) }

    component FieldLabel: Text {
        font.pixelSize: Theme.fontSize(12)
        color: Theme.primary
        Layout.alignment: Qt.AlignVCenter
    }

    component OptionField: TextField {
        property string field
        font.pixelSize: Theme.fontSize(12)
        selectByMouse: true
        onTextEdited: root.write(field, text)
    }

    // The one variant of this control's type (a repeater of one or none, rather than a loader:
    // its delegate may use this control's ids).
    Column {
        id: variants
        width: parent.width

        Repeater {
            model: root.type === "segmented" ? 1 : 0
            RowLayout {
                width: variants.width
                spacing: 10
                FieldLabel { text: root.label }
                SegmentedControl {
                    label: root.label
                    tint: root.tint
                    choices: root.choices
                    selected: root.shown
                    onPicked: value => root.write(root.field, value)
                }
                Item { Layout.fillWidth: true }
            }
        }

        Repeater {
            model: root.type === "menu" ? 1 : 0
            RowLayout {
                width: variants.width
                spacing: 10
                FieldLabel { text: root.label }
                ComboBox {
                    objectName: "optionMenu"
                    Layout.preferredWidth: 180
                    model: root.choices
                    textRole: "text"
                    currentIndex: {
                        for (let i = 0; i < root.choices.length; ++i)
                            if (root.sameValue(root.shown, root.choices[i].value))
                                return i
                        return -1
                    }
                    onActivated: index => root.write(root.field, root.choices[index].value)
                }
                Item { Layout.fillWidth: true }
            }
        }

        Repeater {
            model: root.type === "toggle" ? 1 : 0
            RowLayout {
                width: variants.width
                CheckBox {
                    objectName: "optionToggle"
                    text: root.label
                    font.pixelSize: Theme.fontSize(12)
                    checked: root.value === true
                    onToggled: root.write(root.field, checked)
                }
                Item { Layout.fillWidth: true }
            }
        }

        Repeater {
            model: root.type === "field" || root.type === "secureField" ? 1 : 0
            RowLayout {
                width: variants.width
                spacing: 10
                FieldLabel { text: root.label }
                OptionField {
                    objectName: "optionField"
                    field: root.field
                    text: root.value
                    placeholderText: root.placeholder
                    echoMode: root.type === "secureField" ? TextInput.Password : TextInput.Normal
                    Layout.fillWidth: root.fieldWidth === 0
                    Layout.preferredWidth: root.fieldWidth > 0 ? root.fieldWidth : -1
                }
                Item { visible: root.fieldWidth > 0; Layout.fillWidth: true }
            }
        }

        Repeater {
            model: root.type === "fieldPair" ? 1 : 0
            RowLayout {
                width: variants.width
                spacing: 10
                FieldLabel { text: root.label }
                OptionField {
                    objectName: "optionField"
                    field: root.field
                    text: root.value
                    placeholderText: root.placeholder
                    Layout.fillWidth: true
                }
                FieldLabel { text: root.secondLabel; Layout.leftMargin: 6 }
                OptionField {
                    objectName: "optionField2"
                    field: root.secondField
                    text: root.secondValue
                    placeholderText: root.secondPlaceholder
                    Layout.fillWidth: true
                }
            }
        }

        // Whole numbers in the locale's format; an empty field leaves the option absent. While the
        // user types, the field keeps their text; it shows the formatted value once focus leaves.
        Repeater {
            model: root.type === "numberField" ? 1 : 0
            RowLayout {
                width: variants.width
                spacing: 10
                FieldLabel { text: root.label }
                Item { Layout.fillWidth: true }
                TextField {
                    id: number
                    objectName: "optionField"
                    Layout.preferredWidth: root.fieldWidth
                    font.pixelSize: Theme.fontSize(12)
                    selectByMouse: true
                    horizontalAlignment: TextInput.AlignRight
                    placeholderText: root.placeholder
                    inputMethodHints: Qt.ImhDigitsOnly
                    // Digits and the group separators a locale may put between them.
                    validator: RegularExpressionValidator { regularExpression: new RegExp("[0-9 .,'\u00a0\u202f]{0,12}") }
                    readonly property string formatted: root.value === null || root.value === undefined
                                                        ? "" : Number(root.value).toLocaleString(Qt.locale(), "f", 0)
                    onTextEdited: {
                        const digits = text.replace(/[^0-9]/g, "")
                        root.write(root.field, digits.length > 0 ? parseInt(digits, 10) : null)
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
        Repeater {
            model: root.type === "stepper" ? 1 : 0
            RowLayout {
                width: variants.width
                id: stepRow
                spacing: 10
                readonly property real value: Number(root.value)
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
                        enabled: stepRow.value > root.minimum
                        onClicked: root.write(root.field, Math.max(root.minimum, stepRow.value - 1))
                    }
                    Button {
                        objectName: "stepperUp"
                        width: 28
                        height: 24
                        text: "+"
                        enabled: stepRow.value < root.maximum
                        onClicked: root.write(root.field, Math.min(root.maximum, stepRow.value + 1))
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
