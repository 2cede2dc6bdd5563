import QtQuick
import QtQuick.Controls
import Tobrix

// One tool on a card: clicking the card opens it; the star toggles it as a favourite without
// opening it, and stays clickable while invisible. From the keyboard the card and its star are
// stops of the Tab chain; Return or Space opens or toggles, the arrows ask the grid to move.
Item {
    id: root
    // A row of a ToolListModel.
    required property string toolId
    required property string name
    required property string summary
    required property string categoryId
    // "local", "cloud" or "hybrid".
    required property string mode
    // "ready" or "soon".
    required property string status
    required property bool isNew
    required property bool isFavorite
    signal open()
    signal toggleFavorite()
    // An arrow key on the card: -1/+1 across, -columns/+columns down the grid.
    signal navigate(int dx, int dy)

    readonly property bool hovering: hover.hovered
    readonly property color tint: Ui.color(Ui.categoryHex(categoryId))

    objectName: "toolCard_" + toolId
    implicitWidth: 240
    implicitHeight: content.implicitHeight + 32
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: root.name
    Accessible.description: root.summary
    Keys.onReturnPressed: root.open()
    Keys.onEnterPressed: root.open()
    Keys.onSpacePressed: root.open()
    Keys.onLeftPressed: root.navigate(-1, 0)
    Keys.onRightPressed: root.navigate(1, 0)
    Keys.onUpPressed: root.navigate(0, -1)
    Keys.onDownPressed: root.navigate(0, 1)
    onActiveFocusChanged: if (activeFocus) Ui.revealItem(root)
    // Hovered, the card grows by 1 %. Its frame grows by margins rather than by a scale
    // transform: the software renderer draws a scaled rounded rectangle with seams at its corners.
    property real lift: hovering ? 1.01 : 1.0
    Behavior on lift { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    readonly property real growX: (lift - 1) * width / 2
    readonly property real growY: (lift - 1) * height / 2

    // Two shadows, resting and raised, cross-fade on hover.
    SoftShadow {
        anchors.fill: background
        cornerRadius: 18
        blur: 4
        offset: 2
        strength: root.hovering ? 0 : 0.05
        Behavior on strength { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    SoftShadow {
        anchors.fill: background
        cornerRadius: 18
        blur: 10
        offset: 4
        strength: root.hovering ? 0.10 : 0
        visible: strength > 0
        Behavior on strength { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        anchors.leftMargin: -root.growX
        anchors.rightMargin: -root.growX
        anchors.topMargin: -root.growY
        anchors.bottomMargin: -root.growY
        radius: 18
        color: Theme.cardBackground
        border.width: 1
        border.color: root.hovering ? Theme.opacity(root.tint, 0.5) : Theme.opacity(Theme.primary, 0.06)
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
        FocusRing { shown: root.activeFocus; cornerRadius: parent.radius }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    MouseArea {
        objectName: "cardArea"
        anchors.fill: parent
        onClicked: root.open()
    }

    Column {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 10
        scale: root.lift

        Item {
            width: parent.width
            height: Theme.space(34)
            CategoryGlyph {
                categoryId: root.categoryId
                size: Theme.space(34)
            }
            // The star fades out, but its click area stays: an invisible star is still clickable.
            AbstractButton {
                id: star
                objectName: "favoriteStar"
                anchors { right: parent.right; top: parent.top }
                width: Theme.space(24)
                height: Theme.space(24)
                focusPolicy: Qt.StrongFocus
                Accessible.name: root.isFavorite ? "Retirer « " + root.name + " » des favoris"
                                                 : "Ajouter « " + root.name + " » aux favoris"
                Keys.onReturnPressed: root.toggleFavorite()
                Keys.onEnterPressed: root.toggleFavorite()
                onActiveFocusChanged: if (activeFocus) Ui.revealItem(root)
                onClicked: root.toggleFavorite()
                background: Item { FocusRing { shown: star.visualFocus; cornerRadius: star.width / 2 - 3 } }
                contentItem: SymbolIcon {
                    name: root.isFavorite ? "star.fill" : "star"
                    size: 17
                    color: root.isFavorite ? Theme.yellow : Theme.opacity(Theme.secondary, 0.6)
                    // Shown with the keyboard on it too, so the focus ring is never empty.
                    opacity: root.isFavorite || root.hovering || star.visualFocus ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
            }
        }
        Text {
            objectName: "cardName"
            width: parent.width
            text: root.name
            font.pixelSize: Theme.fontSize(13)
            font.weight: Font.DemiBold
            color: Theme.primary
            elide: Text.ElideRight
        }
        Text {
            id: summary
            width: parent.width
            text: root.summary
            font.pixelSize: Theme.fontSize(11)
            color: Theme.secondary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            // Always two lines high, so cards of one row line up. Measured on a laid-out text:
            // the font's line spacing is fractional and the lines are not, so twice it could
            // leave room for one line only.
            height: twoLines.implicitHeight
            Text { id: twoLines; visible: false; text: "X\nX"; font: summary.font }
        }
        Row {
            spacing: 4
            PillBadge {
                text: Ui.modeName(root.mode)
                systemImage: Ui.modeSymbol(root.mode)
                tint: root.mode !== "local" ? Theme.blue : Theme.green
            }
            PillBadge { visible: root.status === "soon"; text: "Bientôt"; tint: Theme.orange }
            PillBadge { visible: root.isNew; text: "NEW"; tint: Theme.pink }
        }
    }
}
