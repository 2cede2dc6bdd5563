pragma ComponentBehavior: Bound
import QtQuick
import Tobrix

// Adaptive grid of tool cards: as many 220–320 point columns as fit, 12 points apart, centred.
Item {
    id: root
    property ToolListModel tools
    readonly property int count: repeater.count
    readonly property int columns: Math.max(1, Math.floor((width + 12) / (220 + 12)))
    readonly property real cellWidth: Math.min(320, (width - (columns - 1) * 12) / columns)

    implicitHeight: grid.implicitHeight

    // The columns span the whole width, centred; a short list fills them from the left.
    Grid {
        id: grid
        x: Math.max(0, (root.width - (root.columns * root.cellWidth + (root.columns - 1) * 12)) / 2)
        columns: root.columns
        spacing: 12
        Repeater {
            id: repeater
            model: root.tools
            delegate: ToolCard {
                width: root.cellWidth
                onOpen: AppModel.openTool(toolId)
                onToggleFavorite: AppModel.toggleFavorite(toolId)
            }
        }
    }
}
