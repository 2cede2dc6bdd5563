pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The tool's option controls, in table order, each bound to one field of the session's options;
// above them, the tool's saved presets and "Enregistrer comme préréglage…".
Column {
    id: root
    required property ToolSession session
    property color tint

    spacing: 12

    SectionHeader { title: "Options"; systemImage: "slider.horizontal.3"; accent: root.tint }

    RowLayout {
        objectName: "presetRow"
        width: root.width
        spacing: 10
        Text {
            text: "Préréglage"
            font.pixelSize: Theme.fontSize(12)
            color: Theme.primary
            visible: root.session.presetNames.length > 0
        }
        ComboBox {
            id: presetMenu
            objectName: "presetMenu"
            visible: root.session.presetNames.length > 0
            Layout.preferredWidth: 180
            Accessible.name: "Préréglage"
            model: root.session.presetNames
            currentIndex: {
                const names = root.session.presetNames
                for (let i = 0; i < names.length; ++i)
                    if (names[i] === root.session.currentPreset)
                        return i
                return -1
            }
            displayText: currentIndex < 0 ? "Choisir…" : currentText
            onActivated: index => root.session.applyPreset(root.session.presetNames[index])
        }
        Button {
            objectName: "savePresetButton"
            text: "Enregistrer comme préréglage…"
            font.pixelSize: Theme.fontSize(12)
            onClicked: {
                saveRow.visible = !saveRow.visible
                if (saveRow.visible) {
                    nameField.text = root.session.currentPreset
                    saveError.text = ""
                    nameField.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        id: saveRow
        objectName: "presetSaveRow"
        visible: false
        width: root.width
        spacing: 10
        function save() {
            const error = root.session.savePreset(nameField.text)
            saveError.text = error
            if (error.length === 0)
                saveRow.visible = false
        }
        TextField {
            id: nameField
            objectName: "presetNameField"
            Layout.preferredWidth: 220
            font.pixelSize: Theme.fontSize(12)
            placeholderText: "Nom du préréglage"
            Accessible.name: "Nom du préréglage"
            selectByMouse: true
            onAccepted: saveRow.save()
        }
        Button {
            objectName: "presetSaveButton"
            text: "Enregistrer"
            font.pixelSize: Theme.fontSize(12)
            enabled: nameField.text.trim().length > 0
            onClicked: saveRow.save()
        }
        Item { Layout.fillWidth: true }
    }

    Text {
        id: saveError
        objectName: "presetError"
        width: root.width
        visible: text.length > 0
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSize(12)
        color: Theme.red
    }

    Text {
        objectName: "presetNotice"
        width: root.width
        visible: text.length > 0
        text: root.session.presetNotice
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSize(12)
        color: Theme.secondary
    }

    Repeater {
        model: root.session.controls
        delegate: OptionControl {
            width: root.width
            session: root.session
            tint: root.tint
        }
    }
}
