import QtQuick
import QtQuick.Controls
import Tobrix

// The sheet's top: the category glyph, the tool's name and summary, its execution mode, and a
// close button at the far right.
Item {
    id: root
    required property ToolSession session
    signal closeRequested()
    readonly property Item closeButton: close

    implicitHeight: Math.max(44, texts.implicitHeight) + 36

    CategoryGlyph {
        id: glyph
        anchors { left: parent.left; top: parent.top; margins: 18 }
        categoryId: root.session.categoryId
        size: 44
    }
    Column {
        id: texts
        anchors { left: glyph.right; leftMargin: 12; right: close.left; rightMargin: 12; top: parent.top; topMargin: 18 }
        spacing: 3
        Text {
            objectName: "toolName"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            width: parent.width
            text: root.session.name
            font.pixelSize: Theme.fontSize(17)
            font.weight: Font.Bold
            color: Theme.primary
            elide: Text.ElideRight
        }
        Text {
            objectName: "toolSummary"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: root.session.summary
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
        PillBadge {
            objectName: "modeBadge"
            text: Ui.modeName(root.session.execution)
            systemImage: Ui.modeSymbol(root.session.execution)
            tint: root.session.execution === "local" ? Theme.green : Theme.blue
            surface: Theme.windowBackground
        }
    }
    AbstractButton {
        id: close
        objectName: "closeIconButton"
        anchors { right: parent.right; top: parent.top; margins: 18 }
        width: Theme.space(24)
        height: Theme.space(24)
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Fermer"
        onClicked: root.closeRequested()
        background: Item { FocusRing { shown: close.visualFocus; cornerRadius: close.width / 2 - 3 } }
        contentItem: SymbolIcon {
            name: "xmark.circle.fill"
            size: 20
            color: close.hovered ? Theme.primary : Theme.secondary
        }
    }
}
