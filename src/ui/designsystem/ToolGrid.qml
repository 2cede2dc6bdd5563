pragma ComponentBehavior: Bound
import QtQuick
import Tobrix

// Adaptive grid of tool cards: as many 220–320 point columns as fit (wider with a larger desktop
// font, so names and summaries keep their room: the grid loses columns instead), 12 points apart,
// centred.
Item {
    id: root
    property ToolListModel tools
    readonly property int count: repeater.count
    readonly property int columns: Math.max(1, Math.floor((width + 12) / (Theme.space(220) + 12)))
    readonly property real cellWidth: Math.min(Theme.space(320), (width - (columns - 1) * 12) / columns)

    implicitHeight: grid.implicitHeight

    // The arrows move the keyboard focus from card to card, across then down the columns; at an
    // edge the focus stays.
    function moveFocus(from, dx, dy) {
        const to = from + dx + dy * columns
        if (to < 0 || to >= repeater.count || (dx !== 0 && Math.floor(to / columns) !== Math.floor(from / columns)))
            return
        repeater.itemAt(to).forceActiveFocus(Qt.TabFocusReason)
    }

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
                required property int index
                width: root.cellWidth
                onNavigate: (dx, dy) => root.moveFocus(index, dx, dy)
                onOpen: AppModel.openTool(toolId)
                onToggleFavorite: AppModel.toggleFavorite(toolId)
            }
        }
    }
}
