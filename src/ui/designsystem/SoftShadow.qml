import QtQuick

// A soft black shadow under a rounded rectangle: fill the rectangle with it (anchors.fill) and it
// spreads `blur` pixels around it, `offset` pixels lower. Drawn from one small blurred image
// stretched on its nine patches, so it costs nothing per frame on any renderer.
BorderImage {
    id: shadow

    property int cornerRadius: 12
    property int blur: 4
    property real offset: 0
    // How dark the shadow is at its densest.
    property real strength: 0.1

    readonly property int patch: cornerRadius + 2 * blur

    anchors.margins: -blur
    anchors.topMargin: -blur + offset
    anchors.bottomMargin: -blur - offset
    source: "image://shadow/" + cornerRadius + "/" + blur
    border.left: patch
    border.right: patch
    border.top: patch
    border.bottom: patch
    opacity: strength
    smooth: true
    cache: true
}
