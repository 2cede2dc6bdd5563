pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tobrix

// "Dossiers surveillés": each folder whose new files go through a tool (with a preset) or a
// recipe, with what it did so far; a folder is added by its path, paused, resumed or removed.
ScrollView {
    id: root
    objectName: "watchFoldersView"
    readonly property WatchBook book: AppModel.watchFolders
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
            text: "Dossiers surveillés"
            font.pixelSize: Theme.fontSize(20)
            font.weight: Font.Bold
            color: Theme.primary
            Accessible.role: Accessible.Heading
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Un fichier est pris quand sa copie est terminée, une seule fois ; rien n'est déplacé ni supprimé dans le dossier."
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }
        CheckBox {
            objectName: "backgroundToggle"
            text: "Surveiller aussi quand Tobrix est fermé"
            font.pixelSize: Theme.fontSize(12)
            checked: root.book.background
            onToggled: root.book.background = checked
        }

        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: 10
            rowSpacing: 8
            Text { text: "Dossier"; font.pixelSize: Theme.fontSize(12); color: Theme.primary }
            TextField {
                id: folderField
                objectName: "watchFolderField"
                Layout.fillWidth: true
                placeholderText: "/home/moi/Scans"
                Accessible.name: "Dossier"
                font.pixelSize: Theme.fontSize(12)
            }
            Text { text: recipeToggle.checked ? "Recette" : "Outil"; font.pixelSize: Theme.fontSize(12); color: Theme.primary }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: actionField
                    objectName: "watchActionField"
                    Layout.fillWidth: true
                    placeholderText: recipeToggle.checked ? "Scans → PDF cherchable" : "image-resize:vignette"
                    Accessible.name: recipeToggle.checked ? "Recette" : "Outil et préréglage"
                    font.pixelSize: Theme.fontSize(12)
                }
                CheckBox { id: recipeToggle; objectName: "watchRecipeToggle"; text: "Recette"; font.pixelSize: Theme.fontSize(12) }
                CheckBox { id: recursiveToggle; text: "Sous-dossiers"; font.pixelSize: Theme.fontSize(12) }
            }
            Text { text: "Sorties dans"; font.pixelSize: Theme.fontSize(12); color: Theme.primary }
            TextField {
                id: outputField
                Layout.fillWidth: true
                placeholderText: "à côté de chaque fichier"
                Accessible.name: "Dossier des sorties"
                font.pixelSize: Theme.fontSize(12)
            }
        }
        SmallButton {
            objectName: "watchAddButton"
            text: "Surveiller ce dossier"
            enabled: folderField.text.trim().length > 0 && actionField.text.trim().length > 0
            onClicked: {
                if (root.book.add(folderField.text, actionField.text, recipeToggle.checked, recursiveToggle.checked,
                                  outputField.text)) {
                    folderField.text = ""
                    actionField.text = ""
                    outputField.text = ""
                }
            }
        }
        Text {
            objectName: "watchProblem"
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.Wrap
            text: root.book.problem
            font.pixelSize: Theme.fontSize(12)
            color: Theme.red
        }

        Repeater {
            model: root.book
            delegate: Rectangle {
                id: card
                objectName: "watchCard"
                required property int index
                required property string folder
                required property string action
                required property bool recursive
                required property string output
                required property bool paused
                required property int processed
                required property int failed
                required property string lastError
                width: page.width
                height: body.implicitHeight + 24
                radius: 10
                color: Theme.cardBackground
                Accessible.role: Accessible.Grouping
                Accessible.name: "Dossier " + folder
                Column {
                    id: body
                    x: 14
                    y: 12
                    width: parent.width - 28
                    spacing: 6
                    RowLayout {
                        width: parent.width
                        spacing: 10
                        Text {
                            text: card.folder + " → " + card.action + (card.recursive ? " (sous-dossiers)" : "")
                            font.pixelSize: Theme.fontSize(13)
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            Layout.fillWidth: true
                            elide: Text.ElideMiddle
                        }
                        SmallButton {
                            text: card.paused ? "Reprendre" : "Pause"
                            onClicked: root.book.setPaused(card.index, !card.paused)
                        }
                        SmallButton {
                            text: "Retirer"
                            onClicked: root.book.remove(card.index)
                        }
                    }
                    Text {
                        text: (card.paused ? "En pause — " : "") + card.processed + " fichier(s) traité(s), " + card.failed + " échec(s)"
                              + (card.output.length > 0 ? " — sorties dans " + card.output : "")
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.secondary
                    }
                    Text {
                        width: parent.width
                        visible: card.lastError.length > 0
                        wrapMode: Text.Wrap
                        text: "Dernier échec : " + card.lastError
                        font.pixelSize: Theme.fontSize(12)
                        color: Theme.red
                    }
                }
            }
        }
    }
}
