#include "shadows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace Shadows {

namespace {

// Radii and blurs beyond these are not asked for by the screens; a bound keeps a stray URL from
// allocating a huge image.
constexpr int kMaxRadius = 64;
constexpr int kMaxBlur = 64;

// One pass of a running-sum box blur of half-width `half` along rows (`step` 1) or columns.
void boxPass(std::vector<float> &values, int side, int half, bool rows) {
    std::vector<float> line(side);
    const float scale = 1.0f / float(2 * half + 1);
    for (int a = 0; a < side; ++a) {
        auto at = [&](int b) -> float & { return rows ? values[size_t(a) * side + b] : values[size_t(b) * side + a]; };
        for (int b = 0; b < side; ++b)
            line[b] = at(b);
        float sum = 0;
        for (int b = -half; b <= half; ++b)
            sum += (b >= 0 && b < side) ? line[b] : 0.0f;
        for (int b = 0; b < side; ++b) {
            at(b) = sum * scale;
            const int out = b - half;
            const int in = b + half + 1;
            sum += (in < side ? line[in] : 0.0f) - (out >= 0 ? line[out] : 0.0f);
        }
    }
}

} // namespace

int patch(int radius, int blur) {
    // The corner's curve, plus the blur's reach on each side of the edge.
    return radius + 2 * blur;
}

QImage image(int radius, int blur) {
    radius = std::clamp(radius, 0, kMaxRadius);
    blur = std::clamp(blur, 0, kMaxBlur);
    const int side = 2 * patch(radius, blur) + 1;
    QImage shape(side, side, QImage::Format_Alpha8);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(blur, blur, side - 2 * blur, side - 2 * blur), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> values(size_t(side) * side);
    for (int y = 0; y < side; ++y) {
        const uchar *row = shape.constScanLine(y);
        for (int x = 0; x < side; ++x)
            values[size_t(y) * side + x] = row[x];
    }
    // Three box passes each way come close to a Gaussian that fades out over `blur` pixels.
    const int half = std::max(1, (blur + 2) / 3);
    if (blur > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(values, side, half, true);
            boxPass(values, side, half, false);
        }
    }
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = qRgba(0, 0, 0, std::clamp(int(values[size_t(y) * side + x] + 0.5f), 0, 255));
    }
    return result;
}

Provider::Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage Provider::requestImage(const QString &id, QSize *size, const QSize &) {
    const QStringList parts = id.split(QLatin1Char('/'));
    bool radiusOk = false;
    bool blurOk = false;
    const int radius = parts.value(0).toInt(&radiusOk);
    const int blur = parts.value(1).toInt(&blurOk);
    QImage result = (parts.size() == 2 && radiusOk && blurOk) ? image(radius, blur) : QImage();
    if (size)
        *size = result.size();
    return result;
}

} // namespace Shadows
