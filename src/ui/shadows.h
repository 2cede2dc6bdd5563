#pragma once

#include <QImage>
#include <QQuickImageProvider>

// Soft shadows for rounded cards and sheets, as small images that a BorderImage stretches on its
// nine patches: nothing is computed per frame, and every scene-graph renderer draws them (the
// blur effects need shaders, which the software renderer does not run).
//
// "image://shadow/<corner radius>/<blur>" is a black rounded square of that corner radius,
// blurred over `blur` pixels outward, with a margin of `blur` around it. Its patches are
// `Shadows::patch(radius, blur)` wide; the middle pixel stretches.
namespace Shadows {

// Width of each border patch of the image for `radius` and `blur`.
int patch(int radius, int blur);

// The shadow image itself (alpha only meaningful; colour black).
QImage image(int radius, int blur);

class Provider : public QQuickImageProvider {
public:
    Provider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace Shadows
