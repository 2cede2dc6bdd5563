#include "upscaler.h"

#include "core/logging.h"
#include "core/parallel.h"
#include "core/toolengine.h"
#include "onnxsession.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Upscaler {

namespace {

// The medium residual-dense network (28 convolutions, 64 features), converted at set-up from its
// TensorFlow.js layers export. Against the slim one (12 convolutions) it gains in detail for the
// same time: most of the work is the enlarging head, which both networks share in size.
const char *modelName(int factor) {
    return factor == 4 ? "esrgan-x4.onnx" : "esrgan-x2.onnx";
}

const char *cachedModel(int factor) {
    return factor == 4 ? TOBRIX_UPSCALER_MODEL_X4 : TOBRIX_UPSCALER_MODEL_X2;
}

ToolError missing() {
    return ToolError::failed(modelMissingMessage());
}

// One session per model file, made at first use and kept for the process (never destroyed: the
// runtime must not be torn down by static destructors). Each runs its operators on one thread:
// tiles go side by side on the parallel loop instead, one per core. A file that fails to load is
// tried again at the next image.
const OnnxSession::Session &session(const QString &model) {
    static std::mutex mutex;
    static std::map<QString, OnnxSession::Session *> sessions;
    std::lock_guard lock(mutex);
    if (OnnxSession::Session *s = sessions[model])
        return *s;
    if (model.isEmpty() || !QFileInfo(model).isFile())
        throw missing();
    auto *s = new OnnxSession::Session(model, 1, missing, [](const QString &) { return missing(); });
    sessions[model] = s;
    return *s;
}

// The margin of repeated edge pixels given to a tile on the image's edge.
constexpr int kEdgeMargin = 8;

// Where the tiles start along an axis of `length`: every kTileSide − kTileOverlap, the last one
// flush with the end, so neighbours overlap by kTileOverlap at least.
std::vector<int> tileStarts(int length) {
    std::vector<int> starts{0};
    while (starts.back() + kTileSide < length)
        starts.push_back(std::min(starts.back() + kTileSide - kTileOverlap, length - kTileSide));
    return starts;
}

// The blending weight at output position `o` of a tile `length` long: a linear ramp over the
// overlap on each side that has a neighbour, so that two ramps facing each other sum to one.
float ramp(int o, int length, int overlap, bool before, bool after) {
    float w = 1.0f;
    if (before)
        w = std::min(w, (float(o) + 0.5f) / float(overlap));
    if (after)
        w = std::min(w, (float(length - o) - 0.5f) / float(overlap));
    return w;
}

} // namespace

QString modelMissingMessage() {
    return QStringLiteral("Modèle d'agrandissement absent ou endommagé (relancez scripts/setup.sh) : "
                          "choisissez la méthode « Lanczos (rapide) ».");
}

bool modelPresent(int factor) {
    return !OnnxSession::locate(modelName(factor), cachedModel(factor)).isEmpty();
}

int tileCount(QSize size) {
    if (size.isEmpty())
        return 0;
    return int(tileStarts(size.width()).size() * tileStarts(size.height()).size());
}

QImage upscaled(const QImage &image, int factor, const RunContext &context, const std::function<void()> &onTile) {
    return upscaledWith(OnnxSession::locate(modelName(factor), cachedModel(factor)), image, factor, context, onTile);
}

QImage upscaledWith(const QString &modelFile, const QImage &image, int factor, const RunContext &context,
                    const std::function<void()> &onTile) {
    const OnnxSession::Session &model = session(modelFile);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    QImage result(w * factor, h * factor, QImage::Format_RGB888);
    if (rgb.isNull() || result.isNull())
        return {};
    result.setColorSpace(image.colorSpace());
    const std::vector<int> xs = tileStarts(w);
    const std::vector<int> ys = tileStarts(h);
    const int outWidth = w * factor;
    const int overlap = kTileOverlap * factor;
    // One band of tile rows at the output's scale: red, green, blue and the weight they add up to.
    const int bandRows = std::min(kTileSide, h) * factor;
    std::vector<float> band(size_t(bandRows) * outWidth * 4, 0.0f);
    std::mutex blending;
    QElapsedTimer timer;
    timer.start();
    qint64 inference = 0; // ms, summed over the tiles

    for (size_t r = 0; r < ys.size(); ++r) {
        const int y0 = ys[r];
        const int th = std::min(kTileSide, h - y0);
        Parallel::forEach(
            xs.size(),
            [&](size_t i) {
                const int x0 = xs[i];
                const int tw = std::min(kTileSide, w - x0);
                // A side on the image's edge gets a margin of its edge pixels repeated: the network
                // pads with zeros, which would darken the image's border.
                const int left = x0 == 0 ? kEdgeMargin : 0;
                const int right = x0 + tw == w ? kEdgeMargin : 0;
                const int top = y0 == 0 ? kEdgeMargin : 0;
                const int bottom = y0 + th == h ? kEdgeMargin : 0;
                const int iw = tw + left + right;
                const int ih = th + top + bottom;
                const size_t plane = size_t(iw) * ih;
                OnnxSession::Tensor input{std::vector<float>(3 * plane), {1, 3, ih, iw}};
                for (int y = 0; y < ih; ++y) {
                    const uchar *row = rgb.constScanLine(std::clamp(y0 + y - top, 0, h - 1));
                    for (int x = 0; x < iw; ++x) {
                        const uchar *px = row + 3 * std::clamp(x0 + x - left, 0, w - 1);
                        for (int c = 0; c < 3; ++c)
                            input.values[c * plane + size_t(y) * iw + x] = float(px[c]) * (1.0f / 255.0f);
                    }
                }
                QElapsedTimer ran;
                ran.start();
                const OnnxSession::Tensor output = model.run(input, context);
                const qint64 took = ran.elapsed();
                const int ow = tw * factor;
                const int oh = th * factor;
                if (output.shape != std::vector<int64_t>{1, 3, ih * factor, iw * factor})
                    throw missing();
                const size_t outPlane = size_t(iw) * ih * factor * factor;
                const size_t outStride = size_t(iw) * factor;
                const size_t skip = size_t(top) * factor * outStride + size_t(left) * factor; // the margins
                std::vector<float> wx(static_cast<size_t>(ow));
                for (int x = 0; x < ow; ++x)
                    wx[size_t(x)] = ramp(x, ow, overlap, i > 0, x0 + tw < w);
                std::lock_guard lock(blending);
                inference += took;
                for (int y = 0; y < oh; ++y) {
                    const float wy = ramp(y, oh, overlap, r > 0, y0 + th < h);
                    float *acc = band.data() + (size_t(y) * outWidth + size_t(x0) * factor) * 4;
                    const float *src = output.values.data() + skip + size_t(y) * outStride;
                    for (int x = 0; x < ow; ++x) {
                        const float weight = wy * wx[size_t(x)];
                        for (int c = 0; c < 3; ++c)
                            acc[4 * x + c] += weight * src[c * outPlane + x];
                        acc[4 * x + 3] += weight;
                    }
                }
                if (onTile)
                    onTile();
            },
            context);
        // The rows no later tile reaches are final: into the result, and the rest moves up.
        const int done = (r + 1 < ys.size() ? ys[r + 1] - y0 : th) * factor;
        for (int y = 0; y < done; ++y) {
            const float *acc = band.data() + size_t(y) * outWidth * 4;
            uchar *out = result.scanLine(y0 * factor + y);
            for (int x = 0; x < outWidth; ++x) {
                const float weight = acc[4 * x + 3];
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = uchar(std::lround(std::clamp(acc[4 * x + c] / weight, 0.0f, 1.0f) * 255.0f));
            }
        }
        const size_t kept = size_t(bandRows - done) * outWidth * 4;
        std::memmove(band.data(), band.data() + size_t(done) * outWidth * 4, kept * sizeof(float));
        std::fill(band.begin() + std::ptrdiff_t(kept), band.end(), 0.0f);
    }
    qCDebug(lcImage) << "upscaled" << rgb.size() << "×" << factor << "in" << xs.size() * ys.size()
                     << "tiles:" << timer.elapsed() << "ms, inference" << inference << "ms over the threads";
    return result;
}

} // namespace Upscaler
