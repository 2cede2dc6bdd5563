import QtQuick
import QtQuick.Controls
import Tobrix

// The home screen: the drop area, four figures about past runs, then recent, favourite and
// popular tools.
ScrollView {
    id: root
    objectName: "homeView"
    property bool targeted: hero.targeted
    contentWidth: availableWidth
    clip: true


    Column {
        id: page
        x: 24
        y: 24
        width: root.availableWidth - 48
        spacing: 22

        // A section appearing above the keyboard's card (starring a tool adds the favourites)
        // moves that card: once the page is laid out again it is brought back into view.
        onHeightChanged: {
            for (let item = root.Window.activeFocusItem; item; item = item.parent) {
                if (item === page) {
                    Ui.revealItem(root.Window.activeFocusItem)
                    return
                }
            }
        }

        // The drop area.
        Item {
            id: heroBox
            objectName: "dropHero"
            width: parent.width
            height: heroContent.implicitHeight + 96

            DashedFrame {
                anchors.fill: parent
                radius: 18
                lineWidth: 2
                dash: 9
                fillColor: hero.targeted ? Theme.opacity(Theme.brand, 0.08) : Theme.opacity(Theme.primary, 0.03)
                strokeColor: hero.targeted ? Theme.brand : Theme.opacity(Theme.secondary, 0.35)
                Behavior on fillColor { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                Behavior on strokeColor { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }

            Column {
                id: heroContent
                anchors.centerIn: parent
                spacing: 8

                SymbolIcon {
                    id: drop
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "drop.fill"
                    size: 52
                    color: Theme.brand
                    opacity: hero.targeted ? 1 : 0.85
                    // A small bounce each time a drag enters or leaves.
                    SequentialAnimation on scale {
                        id: bounce
                        running: false
                        NumberAnimation { to: 1.18; duration: 120; easing.type: Easing.OutQuad }
                        NumberAnimation { to: 1.0; duration: 260; easing.type: Easing.OutBounce }
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Wrapped inside the frame when the window is narrow or the font large.
                    width: Math.min(implicitWidth, heroBox.width - 48)
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    text: "Drop it. Done."
                    font.pixelSize: Theme.fontSize(30)
                    font.weight: Font.Black
                    color: Theme.primary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Wrapped inside the frame when the window is narrow or the font large.
                    width: Math.min(implicitWidth, heroBox.width - 48)
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    text: "Déposez n'importe quel fichier — TOBRIX propose les bons outils."
                    font.pixelSize: Theme.fontSize(13)
                    color: Theme.secondary
                }
                Item { width: 1; height: 4 }
                BrandButton {
                    objectName: "chooseFilesButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    large: true
                    text: "Choisir des fichiers…"
                    symbol: "folder"
                    tint: Theme.brand
                    onClicked: AppModel.importFilesPanel()
                }
            }

            FileDropArea {
                id: hero
                anchors.fill: parent
                onTargetedChanged: bounce.restart()
                onFilesDropped: urls => AppModel.handleDrop(urls)
            }
        }

        // The figures.
        // Four across when every figure fits whole, else two rows of two, else one under the other
        // (a very large desktop font).
        Grid {
            id: figures
            objectName: "figures"
            width: parent.width
            spacing: 12
            readonly property real neededWidth: Math.max(figureRuns.neededWidth, figureBytes.neededWidth,
                                                         figureTime.neededWidth, figureEngine.neededWidth)
            columns: (width - 3 * spacing) / 4 >= neededWidth ? 4 : (width - spacing) / 2 >= neededWidth ? 2 : 1
            readonly property real cardWidth: (width - (columns - 1) * spacing) / columns
            FigureCard {
                id: figureRuns
                objectName: "figureRuns"
                width: figures.cardWidth
                symbol: "bolt.fill"; tint: Theme.brand
                value: String(AppModel.runs.count)
                label: "Outils lancés"
            }
            FigureCard {
                id: figureBytes
                objectName: "figureBytes"
                width: figures.cardWidth
                symbol: "internaldrive"; tint: Theme.green
                value: Ui.bytes(AppModel.runs.totalBytesSaved)
                label: "Espace gagné"
            }
            FigureCard {
                id: figureTime
                objectName: "figureTime"
                width: figures.cardWidth
                symbol: "clock.badge.checkmark"; tint: Theme.orange
                value: AppModel.runs.totalTimeSavedDescription
                label: "Temps gagné"
            }
            FigureCard {
                id: figureEngine
                objectName: "figureEngine"
                width: figures.cardWidth
                symbol: "lock.laptopcomputer"; tint: Theme.blue
                value: Ui.ffmpegFound ? "Local + ffmpeg" : "Local"
                label: "Traitement"
            }
        }

        Column {
            objectName: "recentSection"
            visible: AppModel.recentTools.count > 0
            width: parent.width
            spacing: 10
            SectionHeader { title: "Récemment utilisés"; systemImage: "clock"; accent: Theme.brand }
            ToolGrid { width: parent.width; tools: AppModel.recentTools }
        }
        Column {
            objectName: "favoriteSection"
            visible: AppModel.favoriteTools.count > 0
            width: parent.width
            spacing: 10
            SectionHeader { title: "Favoris"; systemImage: "star.fill"; accent: Theme.brand }
            ToolGrid { width: parent.width; tools: AppModel.favoriteTools }
        }
        Column {
            objectName: "popularSection"
            width: parent.width
            spacing: 10
            SectionHeader { title: "Outils populaires"; systemImage: "sparkles"; accent: Theme.brand }
            ToolGrid { objectName: "popularGrid"; width: parent.width; tools: AppModel.popularTools }
        }
        Item { width: 1; height: 2 }
    }
}
