import QtQuick

// A rounded rectangle filled and outlined with a dashed line (drop areas).
Canvas {
    id: root
    property real radius: 12
    property color fillColor: "transparent"
    property color strokeColor: "gray"
    property real lineWidth: 2
    property real dash: 9

    onFillColorChanged: requestPaint()
    onStrokeColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = lineWidth / 2
        ctx.beginPath()
        ctx.roundedRect(w, w, width - lineWidth, height - lineWidth, radius, radius)
        ctx.fillStyle = fillColor
        ctx.fill()
        ctx.setLineDash([dash / lineWidth, dash / lineWidth])
        ctx.lineWidth = lineWidth
        ctx.strokeStyle = strokeColor
        ctx.stroke()
    }
}
