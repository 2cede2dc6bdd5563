pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// "Recettes": each recipe with its steps in order. A tool is chosen in the search at the top (the
// command palette's search); it starts a new recipe or is added as a step of one. Steps move up
// and down or go; files dropped on a recipe run it as one run of the queue, whose step the runs
// panel shows.
ScrollView {
    id: root
    objectName: "recipesView"
    readonly property RecipeBook book: AppModel.recipes
    property string chosenTool: ""
    property string chosenName: ""
    property string launched: ""
    contentWidth: availableWidth
    clip: true

    component SmallButton: Button {
        id: button
        font.pixelSize: Theme.fontSize(11)
        padding: 4
        leftPadding: 9
        rightPadding: 9
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing { shown: button.visualFocus; cornerRadius: 4 }
    }

    Column {
        id: page
        x: 24
        y: 20
        width: root.availableWidth - 48
        spacing: 14

        Text {
            text: "Recettes"
            font.pixelSize: Theme.fontSize(20)
            font.weight: Font.Bold
            color: Theme.primary
            Accessible.role: Accessible.Heading
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Chaque étape reçoit les fichiers produits par la précédente. Déposez des fichiers sur une recette pour la lancer."
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }

        // The tool search: what "Créer" and "Ajouter" take.
        RowLayout {
            width: parent.width
            spacing: 10
            TextField {
                id: search
                objectName: "recipeToolSearch"
                Layout.preferredWidth: 260
                placeholderText: "Chercher un outil…"
                Accessible.name: "Chercher un outil"
                font.pixelSize: Theme.fontSize(12)
                onTextEdited: root.book.stepPalette.query = text
            }
            Text {
                visible: root.chosenName.length > 0
                text: "Outil choisi : " + root.chosenName
                font.pixelSize: Theme.fontSize(12)
                color: Theme.primary
            }
            Item { Layout.fillWidth: true }
        }
        ListView {
            id: results
            objectName: "recipeToolResults"
            visible: search.text.length > 0
            width: parent.width
            height: visible ? Math.min(contentHeight, 150) : 0
            clip: true
            model: root.book.stepPalette
            delegate: ItemDelegate {
                id: result
                required property int index
                required property string toolId
                required property string name
                required property string summary
                width: ListView.view.width
                font.pixelSize: Theme.fontSize(12)
                text: name + " — " + summary
                highlighted: root.chosenTool === toolId
                onClicked: {
                    root.chosenTool = toolId
                    root.chosenName = name
                }
            }
        }

        RowLayout {
            width: parent.width
            spacing: 10
            TextField {
                id: newName
                objectName: "recipeNameField"
                Layout.preferredWidth: 260
                placeholderText: "Nom de la nouvelle recette"
                Accessible.name: "Nom de la nouvelle recette"
                font.pixelSize: Theme.fontSize(12)
            }
            SmallButton {
                objectName: "recipeCreateButton"
                text: "Créer"
                enabled: newName.text.trim().length > 0 && root.chosenTool.length > 0
                onClicked: if (root.book.create(newName.text, root.chosenTool)) newName.text = ""
            }
            Item { Layout.fillWidth: true }
        }

        Text {
            objectName: "recipeProblem"
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.Wrap
            text: root.book.problem
            font.pixelSize: Theme.fontSize(12)
            color: Theme.red
        }
        Text {
            objectName: "recipeLaunched"
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.Wrap
            text: root.launched
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }

        Repeater {
            model: root.book
            delegate: Rectangle {
                id: card
                objectName: "recipeCard"
                required property int index
                required property string name
                required property var stepNames
                required property bool keepSteps
                required property string accepted
                width: page.width
                height: body.implicitHeight + 24
                radius: 10
                color: drop.containsDrag ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.12) : Theme.cardBackground
                border.color: drop.containsDrag ? Theme.brand : "transparent"
                Accessible.role: Accessible.Grouping
                Accessible.name: "Recette " + name

                DropArea {
                    id: drop
                    anchors.fill: parent
                    onDropped: event => {
                        const run = root.book.run(card.index, event.urls)
                        if (run) {
                            root.launched = "« " + card.name + " » lancée : suivez-la dans Traitements."
                            event.accept(Qt.CopyAction)
                        }
                    }
                }

                Column {
                    id: body
                    x: 14
                    y: 12
                    width: parent.width - 28
                    spacing: 8
                    RowLayout {
                        width: parent.width
                        spacing: 10
                        Text {
                            text: card.name
                            font.pixelSize: Theme.fontSize(14)
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        CheckBox {
                            objectName: "keepStepsToggle"
                            text: "Garder les étapes"
                            font.pixelSize: Theme.fontSize(12)
                            checked: card.keepSteps
                            onToggled: root.book.setKeepSteps(card.index, checked)
                        }
                        SmallButton {
                            objectName: "recipeAddStep"
                            text: root.chosenName.length > 0 ? "Ajouter « " + root.chosenName + " »" : "Ajouter une étape"
                            enabled: root.chosenTool.length > 0
                            onClicked: root.book.addStep(card.index, root.chosenTool)
                        }
                        SmallButton {
                            objectName: "recipeRemove"
                            text: "Supprimer"
                            onClicked: root.book.remove(card.index)
                        }
                    }
                    Repeater {
                        model: card.stepNames
                        delegate: RowLayout {
                            id: stepRow
                            required property int index
                            required property string modelData
                            width: body.width
                            spacing: 8
                            Text {
                                text: (stepRow.index + 1) + ". " + stepRow.modelData
                                font.pixelSize: Theme.fontSize(12)
                                color: Theme.primary
                                Layout.fillWidth: true
                            }
                            SmallButton {
                                text: "Monter"
                                enabled: stepRow.index > 0
                                onClicked: root.book.moveStep(card.index, stepRow.index, stepRow.index - 1)
                            }
                            SmallButton {
                                text: "Descendre"
                                enabled: stepRow.index < card.stepNames.length - 1
                                onClicked: root.book.moveStep(card.index, stepRow.index, stepRow.index + 1)
                            }
                            SmallButton {
                                text: "Retirer"
                                onClicked: root.book.removeStep(card.index, stepRow.index)
                            }
                        }
                    }
                    Text {
                        text: "Déposez ici des fichiers (" + card.accepted + ")"
                        font.pixelSize: Theme.fontSize(11)
                        color: Theme.tertiary
                    }
                }
            }
        }
    }
}
