#include "backgroundremoval.h"

#include "core/logging.h"
#include "core/parallel.h"
#include "core/toolengine.h"
#include "onnxsession.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace BackgroundRemoval {

namespace {

// ISNet in float32, widened at set-up from its half-precision export. On 2 idle cores the
// runtime's blocked float convolutions infer a 1024² mask in about 1 s (2.1 s at a session's first
// run); the uint8 export's integer convolutions (ConvInteger, with the activations quantised again
// before every layer) take 1.5 s (4.4 s at the first run). The half-precision file itself runs as
// fast once loaded, but the runtime then keeps the weights in both precisions: 0.34 GB more.
const char *const kModelName = "isnet-general-fp32.onnx";

// How sure the model is, as mask values: at kCoreLevel (0.95) and above it has found the subject;
// down to kReachLevel (0.05) a pixel still belongs to a sure region it touches (soft edges, hair).
// On flat or featureless areas the model leaves unsure blotches that never reach kCoreLevel.
constexpr int kCoreLevel = 242;
constexpr int kFrontLevel = 128;
constexpr int kReachLevel = 13;
// A subject: sure pixels over 0.1 % of the frame making at least a quarter of what the model puts
// in front (a featureless image gets large unsure blotches with a few sure specks).
constexpr double kMinCoreShare = 0.001;
constexpr double kMinCoreRatio = 0.25;
// Sure regions smaller than this share of the frame are specks, not a subject's core.
constexpr double kMinSeedShare = 0.0002;

std::atomic<int> g_sessions{0};

ToolError unavailable() {
    return ToolError::failed(QStringLiteral(
        "Détourage indisponible : ONNX Runtime ou le modèle ISNet est introuvable (relancez scripts/setup.sh)."));
}

// The cut-out's model in ONNX Runtime: one session for the process, never destroyed (the
// runtime's thread pools must not be torn down by static destructors at exit).
class Engine {
public:
    static Engine &instance() {
        static std::mutex mutex;
        static Engine *engine = nullptr;
        std::lock_guard lock(mutex);
        if (!engine)
            engine = new Engine(); // a failure leaves it unset: the next cut-out tries again
        return *engine;
    }

    // Runs the model on `input` (3 planes of kModelSide² values) and returns the alpha plane.
    std::vector<float> infer(std::vector<float> &input, const RunContext &context) {
        std::lock_guard lock(m_run); // each inference already uses every core
        context.checkCancelled();
        OnnxSession::Tensor tensor{std::move(input), {1, 3, kModelSide, kModelSide}};
        QElapsedTimer timer;
        timer.start();
        OnnxSession::Tensor output = m_session.run(tensor, context);
        if (output.values.size() != size_t(kModelSide) * kModelSide)
            throw ToolError::failed(QStringLiteral("Détourage impossible : sortie du modèle inattendue."));
        qCDebug(lcImage) << "subject mask inferred in" << timer.elapsed() << "ms";
        return std::move(output.values);
    }

private:
    Engine()
        : m_session(modelPath(), QThread::idealThreadCount(), unavailable, [](const QString &message) {
              return ToolError::failed(QStringLiteral("Détourage impossible : ") + message);
          }) {
        ++g_sessions;
    }

    static QString modelPath() {
        const QString model = OnnxSession::locate(kModelName, TOBRIX_SUBJECT_MODEL);
        if (model.isEmpty())
            throw unavailable();
        return model;
    }

    OnnxSession::Session m_session;
    std::mutex m_run;
};

// The model's input: the photo squeezed to the model's square, RGB planes of (v − 128) / 256.
std::vector<float> modelInput(const QImage &image) {
    const QImage square = image.scaled(kModelSide, kModelSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    constexpr size_t plane = size_t(kModelSide) * kModelSide;
    std::vector<float> input(3 * plane);
    for (int y = 0; y < kModelSide; ++y) {
        const uchar *row = square.constScanLine(y);
        const size_t at = size_t(y) * kModelSide;
        for (int x = 0; x < kModelSide; ++x)
            for (int c = 0; c < 3; ++c)
                input[c * plane + at + x] = (float(row[3 * x + c]) - 128.0f) / 256.0f;
    }
    return input;
}

// Linear interpolation of an 8-bit mask at a target of `size`, one row of weights per axis; the
// weights are fractions of 256.
struct Axis {
    std::vector<int> lo;
    std::vector<int> hi;
    std::vector<quint32> t;
};

Axis axis(int from, int to) {
    Axis a{std::vector<int>(size_t(to)), std::vector<int>(size_t(to)), std::vector<quint32>(size_t(to))};
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        const double s = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(from - 1));
        const int lo = int(s);
        a.lo[size_t(i)] = lo;
        a.hi[size_t(i)] = std::min(lo + 1, from - 1);
        a.t[size_t(i)] = quint32(std::lround((s - lo) * 256.0));
    }
    return a;
}

// Rows per band when the mask is applied on every core.
constexpr int kMaskBandRows = 64;

} // namespace

QImage modelMask(const QImage &image, const RunContext &context) {
    std::vector<float> input = modelInput(image);
    const std::vector<float> alpha = Engine::instance().infer(input, context);
    QImage mask(kModelSide, kModelSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kModelSide; ++y) {
        uchar *row = mask.scanLine(y);
        const float *values = alpha.data() + size_t(y) * kModelSide;
        for (int x = 0; x < kModelSide; ++x)
            row[x] = uchar(std::lround(std::clamp(values[x], 0.0f, 1.0f) * 255.0f));
    }
    return mask;
}

bool holdsSubject(const QImage &mask) {
    qint64 core = 0;
    qint64 front = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            core += row[x] >= kCoreLevel;
            front += row[x] >= kFrontLevel;
        }
    }
    const double pixels = double(mask.width()) * double(mask.height());
    qCDebug(lcImage) << "mask: sure subject" << core / pixels << "in front" << front / pixels;
    return core >= kMinCoreShare * pixels && core >= kMinCoreRatio * double(front);
}

QImage keepSubject(const QImage &mask) {
    const int w = mask.width();
    const int h = mask.height();
    const auto value = [&](qsizetype i) { return mask.constScanLine(int(i / w))[i % w]; };
    const qsizetype count = qsizetype(w) * h;
    const qsizetype minSeed = std::max<qsizetype>(1, qsizetype(kMinSeedShare * double(count)));
    std::vector<uchar> seen(size_t(count), 0); // 1: sure region visited, 2: kept
    std::vector<qsizetype> region;
    std::vector<qsizetype> queue;
    QImage kept(w, h, QImage::Format_Grayscale8);
    kept.fill(0);
    // Visits the neighbours of `i` (8 around it) that `accept` takes and marks them `mark`.
    const auto spread = [&](qsizetype i, uchar mark, auto accept, std::vector<qsizetype> &into) {
        const int x = int(i % w);
        const int y = int(i / w);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h) {
                    const qsizetype n = qsizetype(ny) * w + nx;
                    if (seen[size_t(n)] < mark && accept(n)) {
                        seen[size_t(n)] = mark;
                        into.push_back(n);
                    }
                }
            }
    };
    for (qsizetype start = 0; start < count; ++start) {
        if (seen[size_t(start)] || value(start) < kCoreLevel)
            continue;
        // One sure region, gathered whole.
        region.assign(1, start);
        seen[size_t(start)] = 1;
        for (size_t k = 0; k < region.size(); ++k)
            spread(
                region[k], 1, [&](qsizetype n) { return value(n) >= kCoreLevel; }, region);
        if (qsizetype(region.size()) < minSeed)
            continue;
        // Large enough: it and everything it reaches through values above kReachLevel is kept.
        queue = region;
        for (qsizetype i : region)
            seen[size_t(i)] = 2;
        for (size_t k = 0; k < queue.size(); ++k)
            spread(
                queue[k], 2, [&](qsizetype n) { return value(n) >= kReachLevel; }, queue);
        for (qsizetype i : queue)
            kept.scanLine(int(i / w))[i % w] = value(i);
    }
    return kept;
}

QImage applyMask(QImage image, const QImage &mask) {
    image.convertTo(QImage::Format_ARGB32);
    QImage out = std::move(image);
    if (out.isNull())
        return out;
    const int w = out.width();
    const int h = out.height();
    // Shrinking averages with Qt's smooth filter; growing interpolates linearly between the mask's
    // values, so an edge spreads over the photo's pixels as a soft ramp.
    QImage source = mask.convertToFormat(QImage::Format_Grayscale8);
    const QSize shrunk(std::min(w, source.width()), std::min(h, source.height()));
    if (shrunk != source.size())
        source = source.scaled(shrunk, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Axis ax = axis(source.width(), w);
    const Axis ay = axis(source.height(), h);
    uchar *const bits = out.bits(); // detached once here, not by every band
    const qsizetype bytesPerLine = out.bytesPerLine();
    const int sourceWidth = source.width();
    Parallel::forEach(size_t((h + kMaskBandRows - 1) / kMaskBandRows), [&](size_t band) {
        std::vector<quint32> line(static_cast<size_t>(sourceWidth)); // the mask between two of its rows, 0…255·256
        const int end = std::min(h, int(band + 1) * kMaskBandRows);
        for (int y = int(band) * kMaskBandRows; y < end; ++y) {
            const uchar *top = source.constScanLine(ay.lo[size_t(y)]);
            const uchar *bottom = source.constScanLine(ay.hi[size_t(y)]);
            const quint32 ty = ay.t[size_t(y)];
            for (int x = 0; x < sourceWidth; ++x)
                line[size_t(x)] = top[x] * (256 - ty) + bottom[x] * ty;
            auto *pixels = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
            for (int x = 0; x < w; ++x) {
                const quint32 lo = line[size_t(ax.lo[size_t(x)])];
                const quint32 hi = line[size_t(ax.hi[size_t(x)])];
                if ((lo | hi) == 0) {
                    // A pixel nobody sees keeps no colour: the removed background then
                    // compresses to almost nothing, and the PNG is written in half the time.
                    pixels[x] = 0;
                    continue;
                }
                const quint32 tx = ax.t[size_t(x)];
                const quint64 m = quint64(lo) * (256 - tx) + quint64(hi) * tx; // 0…255·65536
                const QRgb p = pixels[x];
                // The photo's own alpha times the mask's, rounded: (a · m / 65536) / 255.
                constexpr quint64 kScale = 255ull * 65536ull;
                const QRgb alpha = QRgb((qAlpha(p) * m + kScale / 2) / kScale);
                pixels[x] = alpha ? (p & 0x00ffffffu) | (alpha << 24) : 0;
            }
        }
    });
    return out;
}

QImage cutOut(QImage image, const QString &name, const RunContext &context) {
    const QImage mask = modelMask(image, context);
    if (!holdsSubject(mask))
        throw ToolError::failed(QStringLiteral("Aucun sujet détecté dans ") + name + u'.');
    context.checkCancelled();
    return applyMask(std::move(image), keepSubject(mask));
}

void prepare() {
    Engine::instance();
}

int sessionsCreated() {
    return g_sessions.load();
}

} // namespace BackgroundRemoval
