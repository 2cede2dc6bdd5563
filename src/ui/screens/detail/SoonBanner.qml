import QtQuick
import Tobrix

// Shown instead of every input for a tool that is in the catalog but not runnable yet.
Item {
    id: root
    required property ToolSession session

    implicitHeight: column.implicitHeight + 60

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "hourglass"
            size: 30
            color: Theme.orange
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Bientôt disponible"
            font.pixelSize: Theme.fontSize(15)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Cet outil est déjà au catalogue ; son moteur arrive dans une prochaine version."
            font.pixelSize: Theme.fontSize(12)
            color: Theme.secondary
        }
        PillBadge {
            surface: Theme.windowBackground
            objectName: "requiresBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.session.execution !== "local"
            text: "Nécessite " + Ui.modeName(root.session.execution)
            systemImage: Ui.modeSymbol(root.session.execution)
            tint: Theme.blue
        }
    }
}
