pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// The form that asks the maker for a new tool: name, e-mail, category and a free description,
// which the AI provider can reword first. The form is the page's own: leaving the page and coming
// back gives an empty one.
ScrollView {
    id: root
    objectName: "requestToolView"
    contentWidth: availableWidth
    clip: true

    readonly property var categories: ["Audio", "Vidéo", "Images", "PDF", "IA", "Fichiers", "Web", "Autre"]
    readonly property string unavailableText: "(IA indisponible — lancez Ollama ou ajoutez une clé cloud dans Réglages.)"

    property string name: ""
    property string email: ""
    property string category: "Autre"
    property string desc: ""
    property string reformulated: ""
    property bool hasReformulated: false
    property bool busy: false
    property bool sent: false
    property string error: ""

    // Which answer of the model this page waits for: the model serves every page, and one left
    // while its request was under way must not fill the next one.
    property bool awaitingSend: false
    property bool awaitingRewording: false
    property bool rewordingArrived: false

    // Both buttons wait for a description (a space counts) and for the model to be free.
    readonly property bool canAct: !busy && desc !== "" && !AppModel.submittingRequest && !AppModel.reformulating

    function reformulate() {
        busy = true
        error = ""
        awaitingRewording = true
        rewordingArrived = false
        AppModel.reformulateRequest(desc)
    }
    function send() {
        busy = true
        error = ""
        awaitingSend = true
        AppModel.submitToolRequest(name, email, category, desc)
    }

    Connections {
        target: AppModel
        function onRequestReformulated(text: string) {
            if (!root.awaitingRewording)
                return
            root.reformulated = text
            root.rewordingArrived = true
        }
        // The answer, when one came, arrived just before the end.
        function onReformulatingChanged() {
            if (!root.awaitingRewording || AppModel.reformulating)
                return
            if (!root.rewordingArrived)
                root.reformulated = root.unavailableText
            root.hasReformulated = true
            root.awaitingRewording = false
            root.busy = false
        }
        function onToolRequestFinished(error: string) {
            if (!root.awaitingSend)
                return
            root.awaitingSend = false
            if (error.length > 0) {
                root.error = error
            } else {
                root.sent = true
                root.desc = ""
            }
            root.busy = false
        }
    }

    // A control reached with Tab below the fold scrolls into sight and shows the focus ring.
    component FormField: TextField {
        id: field
        Layout.fillWidth: true
        font.pixelSize: Theme.fontSize(12)
        selectByMouse: true
        Accessible.name: placeholderText
        onActiveFocusChanged: if (activeFocus) Ui.revealItem(field)
        FocusRing { shown: field.activeFocus && field.focusReason !== Qt.MouseFocusReason; cornerRadius: 3 }
    }

    Column {
        id: page
        x: 24
        y: 24
        // Left-aligned; on a wide window the form keeps a width that reads as one form.
        width: Math.min(root.availableWidth - 48, Theme.space(760))
        spacing: 16

        Column {
            width: page.width
            spacing: 4
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Besoin d'un outil précis ? Dites-le."
                font.pixelSize: Theme.fontSize(18)
                font.weight: Font.Black
                color: Theme.primary
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Suggérez un nouvel outil, une amélioration ou une automatisation complète."
                font.pixelSize: Theme.fontSize(12)
                color: Theme.secondary
            }
        }

        Rectangle {
            objectName: "thanksBanner"
            visible: root.sent
            width: page.width
            height: thanksRow.implicitHeight + 24
            radius: 10
            color: Theme.opacity(Theme.green, 0.12)
            Accessible.role: Accessible.StaticText
            Accessible.name: thanksText.text
            Row {
                id: thanksRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                SymbolIcon {
                    id: thanksIcon
                    name: "checkmark.circle.fill"
                    size: 14
                    color: Theme.green
                }
                Text {
                    id: thanksText
                    width: thanksRow.width - thanksIcon.width - thanksRow.spacing
                    wrapMode: Text.WordWrap
                    text: "Merci ! Votre demande a été envoyée. Vous pourrez la voter sur le site."
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.primary
                }
            }
        }

        // The form card.
        Rectangle {
            width: page.width
            height: form.implicitHeight + 32
            radius: 12
            color: Theme.opacity(Theme.primary, 0.04)

            ColumnLayout {
                id: form
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 10

                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    FormField {
                        objectName: "nameField"
                        placeholderText: "Nom"
                        text: root.name
                        onTextEdited: root.name = text
                    }
                    FormField {
                        objectName: "emailField"
                        placeholderText: "Email"
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        text: root.email
                        onTextEdited: root.email = text
                    }
                }

                RowLayout {
                    spacing: 10
                    Text {
                        text: "Catégorie"
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.primary
                    }
                    ComboBox {
                        id: categoryMenu
                        objectName: "categoryMenu"
                        Layout.preferredWidth: Theme.space(160)
                        font.pixelSize: Theme.fontSize(12)
                        model: root.categories
                        currentIndex: root.categories.indexOf(root.category)
                        onActivated: index => root.category = root.categories[index]
                        Accessible.name: "Catégorie"
                        onActiveFocusChanged: if (activeFocus) Ui.revealItem(categoryMenu)
                        FocusRing { shown: categoryMenu.visualFocus; cornerRadius: 3 }
                    }
                }

                Text {
                    id: caption
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Décrivez ce que vous faites aujourd'hui manuellement :"
                    font.pixelSize: Theme.fontSize(11)
                    color: Theme.secondary
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.space(110)
                    radius: 8
                    color: Theme.opacity(Theme.primary, 0.04)
                    border.width: 1
                    border.color: Theme.opacity(Theme.primary, 0.08)
                    FocusRing { shown: descEditor.activeFocus && descEditor.focusReason !== Qt.MouseFocusReason; cornerRadius: 8 }

                    ScrollView {
                        id: descScroll
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true
                        TextArea {
                            id: descEditor
                            objectName: "descriptionEditor"
                            width: descScroll.availableWidth
                            padding: 6
                            background: null
                            wrapMode: TextEdit.Wrap
                            selectByMouse: true
                            font.pixelSize: Theme.fontSize(12)
                            color: Theme.primary
                            Accessible.name: caption.text
                            text: root.desc
                            onTextChanged: if (text !== root.desc) root.desc = text
                            onActiveFocusChanged: if (activeFocus) Ui.revealItem(descEditor)
                            // Tab and Shift+Tab leave the editor like any field; Ctrl+Tab types a tab.
                            Keys.onTabPressed: function(event) {
                                if (event.modifiers & Qt.ControlModifier)
                                    descEditor.insert(descEditor.cursorPosition, "\t")
                                else
                                    descEditor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                event.accepted = true
                            }
                            Keys.onBacktabPressed: function(event) {
                                descEditor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                event.accepted = true
                            }
                        }
                    }
                }

                RowLayout {
                    spacing: 10
                    DetailButton {
                        id: reformulateButton
                        objectName: "reformulateButton"
                        text: "Cadrer avec l'IA"
                        symbol: "sparkles"
                        font.pixelSize: Theme.fontSize(12)
                        padding: 6
                        leftPadding: 12
                        rightPadding: 12
                        enabled: root.canAct
                        opacity: enabled ? 1 : 0.45
                        Accessible.name: text
                        onClicked: root.reformulate()
                        onActiveFocusChanged: if (activeFocus) Ui.revealItem(reformulateButton)
                        FocusRing { shown: reformulateButton.visualFocus; cornerRadius: 4 }
                    }
                    BrandButton {
                        id: sendButton
                        objectName: "sendButton"
                        text: root.busy ? "…" : "Envoyer la demande"
                        symbol: "paperplane.fill"
                        minimumWidth: Theme.space(140)
                        enabled: root.canAct
                        Accessible.name: "Envoyer la demande"
                        onClicked: root.send()
                        onActiveFocusChanged: if (activeFocus) Ui.revealItem(sendButton)
                    }
                }

                Text {
                    objectName: "requestError"
                    visible: root.error.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: root.error
                    font.pixelSize: Theme.fontSize(11)
                    color: Theme.red
                }
            }
        }

        // The AI's rewording, to copy from.
        Rectangle {
            objectName: "reformulatedCard"
            visible: root.hasReformulated
            width: page.width
            height: rewordColumn.implicitHeight + 32
            radius: 12
            color: Theme.opacity(Theme.primary, 0.04)
            Column {
                id: rewordColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 8
                SectionHeader { title: "Reformulé par l'IA"; systemImage: "wand.and.stars"; accent: Theme.brand }
                TextEdit {
                    objectName: "reformulatedText"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnTab: false
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: root.reformulated
                    font.family: "monospace"
                    font.pixelSize: Theme.fontSize(12)
                    color: Theme.primary
                    selectionColor: Theme.brand
                    selectedTextColor: "white"
                    Accessible.name: "Reformulé par l'IA"
                }
            }
        }

        Text {
            width: page.width
            wrapMode: Text.WordWrap
            text: "Tobrix grandit avec ses utilisateurs. — Les demandes les plus votées deviennent de vrais outils."
            font.pixelSize: Theme.fontSize(11)
            color: Theme.tertiary
        }

        Item { width: 1; height: 8 }
    }
}
