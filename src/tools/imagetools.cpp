#include "imagetools.h"

#include "backgroundremoval.h"
#include "core/changejournal.h"
#include "core/dest.h"
#include "core/formats.h"
#include "core/logging.h"
#include "core/parallel.h"
#include "core/toolregistry.h"
#include "imagecodec.h"
#include "ocr.h"
#include "upscaler.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace ImageTools {

using ImageCodec::ImageType;

namespace {

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// The file name without its last extension, as output names are built from it.
QString stem(const QString &path) {
    const QString name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Whether an image made from `path` can be drawn at `size`. A size above the pixel bound is
// refused with the reason ("Image trop grande : …") rather than skipped without a word.
bool fits(const QString &path, QSize size) {
    if (size.isEmpty())
        return false;
    ImageCodec::checkBound(path, size);
    return true;
}

// Smooth scaling works on premultiplied 32-bit pixels; other formats are converted first so
// that transparent edges do not bleed dark fringes.
QImage scaledSmoothly(const QImage &image, QSize target) {
    if (image.size() == target)
        return image;
    const QImage prepared =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return prepared.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// `image` drawn at `target` size on a fresh surface; a null image when the surface cannot be made.
// Scaling a large picture takes a while: a cancelled run stops before drawing the result.
QImage redrawn(const QImage &image, QSize target, const RunContext &context = {}) {
    QImage canvas = ImageCodec::surface(target);
    if (canvas.isNull())
        return {};
    const QImage scaled = scaledSmoothly(image, target);
    context.checkCancelled();
    if (scaled.isNull())
        return {};
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), scaled);
    painter.end();
    return canvas;
}

// ---- Lanczos resampling ------------------------------------------------------------------
// A separable Lanczos filter (three lobes), rows first and then columns, on premultiplied RGBA
// bytes so that transparent edges do not bleed. Weights are fixed-point with kWeightBits
// fractional bits; the intermediate result is rounded to bytes, as image libraries do.

constexpr int kWeightBits = 14;
constexpr double kLobes = 3.0;

double lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source samples and weights that make one output sample along an axis.
struct Contribution {
    std::vector<int> index; // source positions, clamped to the edges
    std::vector<qint32> weight;
};

std::vector<Contribution> contributions(int from, int to) {
    const double scale = double(to) / from;
    // Shrinking widens the kernel so that every source sample counts.
    const double stretch = std::min(1.0, scale);
    const double support = kLobes / stretch;
    std::vector<Contribution> all(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - support)) + 1;
        const int last = int(std::ceil(centre + support)) - 1;
        std::vector<double> raw;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            raw.push_back(lanczos((j - centre) * stretch));
            sum += raw.back();
        }
        Contribution &c = all[size_t(i)];
        qint32 total = 0;
        size_t heaviest = 0;
        for (size_t k = 0; k < raw.size(); ++k) {
            c.index.push_back(std::clamp(first + int(k), 0, from - 1));
            c.weight.push_back(qint32(std::lround(raw[k] / sum * (1 << kWeightBits))));
            total += c.weight.back();
            if (raw[k] > raw[heaviest])
                heaviest = k;
        }
        // Rounding must not brighten or darken a flat area.
        c.weight[heaviest] += (1 << kWeightBits) - total;
    }
    return all;
}

// One premultiplied RGBA pixel from accumulated channels: rounded, clamped to a byte, and no
// colour above its alpha (the lobes overshoot).
void store(uchar *out, const qint32 *acc) {
    constexpr qint32 half = 1 << (kWeightBits - 1);
    const auto byte = [](qint32 v) { return uchar(std::clamp(v, 0, 255)); };
    const uchar a = byte((acc[3] + half) >> kWeightBits);
    for (int c = 0; c < 3; ++c)
        out[c] = std::min(byte((acc[c] + half) >> kWeightBits), a);
    out[3] = a;
}

// `image` resampled to `target` with the Lanczos filter; a null image when no surface of that
// size can be made. Rows are spread over the run's threads; a cancelled run stops between rows.
QImage lanczosScaled(const QImage &image, QSize target, const RunContext &context) {
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage wide(QSize(target.width(), source.height()), QImage::Format_RGBA8888_Premultiplied);
    QImage result = ImageCodec::surface(target);
    if (source.isNull() || wide.isNull() || result.isNull())
        return {};
    const std::vector<Contribution> across = contributions(source.width(), target.width());
    const std::vector<Contribution> down = contributions(source.height(), target.height());

    Parallel::forEach(
        size_t(source.height()),
        [&](size_t y) {
            const uchar *in = source.constScanLine(int(y));
            uchar *out = wide.scanLine(int(y));
            for (int x = 0; x < target.width(); ++x) {
                const Contribution &c = across[size_t(x)];
                qint32 acc[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < c.index.size(); ++k) {
                    const uchar *px = in + 4 * c.index[k];
                    for (int ch = 0; ch < 4; ++ch)
                        acc[ch] += c.weight[k] * px[ch];
                }
                store(out + 4 * x, acc);
            }
        },
        context);

    Parallel::forEach(
        size_t(target.height()),
        [&](size_t y) {
            const Contribution &c = down[y];
            std::vector<qint32> acc(size_t(target.width()) * 4, 0);
            for (size_t k = 0; k < c.index.size(); ++k) {
                const uchar *row = wide.constScanLine(c.index[k]);
                const qint32 w = c.weight[k];
                for (size_t i = 0; i < acc.size(); ++i)
                    acc[i] += w * row[i];
            }
            uchar *out = result.scanLine(int(y));
            for (int x = 0; x < target.width(); ++x)
                store(out + 4 * x, acc.data() + 4 * x);
        },
        context);
    return result;
}

// ---- Batch skeleton ---------------------------------------------------------------------

struct Output {
    QString ext;
    QString suffix;
    QSize target; // the drawing size, for operations that need it
};

// Decides an image's output before any work starts: nothing when the image is to be skipped.
using Plan = std::function<std::optional<Output>(const DroppedFile &)>;
// Writes one image at its reserved path; false when the image turned out to be skipped.
using Work = std::function<bool(const DroppedFile &, const QString &path, const Output &)>;

struct Produced {
    DroppedFile input;
    QString output;
};

// Runs `work` on every image of `files`, on several threads. The outcome is the one a
// one-by-one run would give: outputs in input order, the first failing image (in input order)
// ends the run with its error, and only the outputs of the images before it remain. A cancelled
// run stops between images; every name it reserved is adopted, so the runner removes them all.
QList<Produced> runBatch(const QList<DroppedFile> &files, const Plan &plan, const Work &work,
                         const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    struct Item {
        DroppedFile file;
        Output out;
        QString path;
        bool written = false;
        bool failed = false;
    };
    std::vector<Item> items;
    std::exception_ptr planError;
    try {
        for (const DroppedFile &file : files) {
            context.checkCancelled();
            if (file.kind != FileKind::image)
                continue;
            const std::optional<Output> out = plan(file);
            if (!out)
                continue;
            // Names are claimed in input order before the images are processed in parallel.
            items.push_back({file, *out, Dest::claim(file.path(), out->ext, out->suffix), false, false});
            context.adopt(items.back().path);
        }
    } catch (...) {
        planError = std::current_exception();
    }

    std::atomic<size_t> done{0};
    std::exception_ptr failure;
    try {
        Parallel::forEach(
            items.size(),
            [&](size_t i) {
                try {
                    // The pixels, and the copy most operations make of them, count against the
                    // memory all images in work may share.
                    const ImageCodec::MemoryGrant grant(2 * ImageCodec::decodedBytes(items[i].file.path()), context);
                    items[i].written = work(items[i].file, items[i].path, items[i].out);
                } catch (...) {
                    items[i].failed = true;
                    throw;
                }
                context.report(double(++done) / double(items.size()));
            },
            context);
    } catch (...) {
        failure = std::current_exception();
    }

    // Every image before the first failure has been handled (the loop guarantees it); a
    // cancelled loop may have left any image unwritten.
    const auto firstFailed = std::find_if(items.begin(), items.end(), [](const Item &item) { return item.failed; });
    const size_t failedAt = size_t(firstFailed - items.begin());
    QList<Produced> produced;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i < failedAt && items[i].written)
            produced << Produced{items[i].file, items[i].path};
        else
            QFile::remove(items[i].path);
    }
    if (failure) {
        qCDebug(lcImage) << "image batch stopped at image" << failedAt << "of" << items.size();
        std::rethrow_exception(failure);
    }
    if (planError)
        std::rethrow_exception(planError);
    if (produced.isEmpty())
        throw ToolError::badInput(QStringLiteral("Aucune image valide."));
    return produced;
}

QList<QUrl> urls(const QList<Produced> &produced) {
    QList<QUrl> list;
    for (const Produced &p : produced)
        list << QUrl::fromLocalFile(p.output);
    return list;
}

// A plan for operations that draw on a surface of `sizeFor(image size)`: images whose surface
// could not be made are skipped, as the one-by-one run would skip them.
Plan drawingPlan(const QString &ext, const QString &suffix, const std::function<QSize(QSize)> &sizeFor) {
    return [=](const DroppedFile &file) -> std::optional<Output> {
        const QSize target = sizeFor(ImageCodec::probe(file.path()));
        if (!fits(file.path(), target))
            return std::nullopt;
        return Output{ext, suffix, target};
    };
}

std::optional<DroppedFile> firstImage(const QList<DroppedFile> &files) {
    for (const DroppedFile &f : files)
        if (f.kind == FileKind::image)
            return f;
    return std::nullopt;
}

// ---- Drawing helpers ----------------------------------------------------------------------

// Three box blurs in a row approximate a Gaussian of standard deviation `sigma`.
void boxBlurAlpha(QImage &mask, double sigma) {
    if (sigma < 0.5)
        return;
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> line(size_t(std::max(w, h)));
    const auto pass = [&](auto get, auto set, int length) {
        const int window = 2 * radius + 1;
        int sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += get(std::clamp(k, 0, length - 1));
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / window;
            sum += get(std::min(i + radius + 1, length - 1)) - get(std::max(i - radius, 0));
        }
        for (int i = 0; i < length; ++i)
            set(i, line[size_t(i)]);
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) {
            uchar *row = mask.scanLine(y);
            pass([row](int x) { return int(row[x]); }, [row](int x, int v) { row[x] = uchar(v); }, w);
        }
        const qsizetype stride = mask.bytesPerLine();
        uchar *bits = mask.bits();
        for (int x = 0; x < w; ++x) {
            pass([=](int y) { return int(bits[y * stride + x]); },
                 [=](int y, int v) { bits[y * stride + x] = uchar(v); }, h);
        }
    }
}

QPainterPath roundedCard(const QRectF &rect, double radius) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QImage beautified(const QImage &image, const BeautifyLayout &layout) {
    QImage canvas = ImageCodec::surface(layout.canvas);
    if (canvas.isNull())
        return {};
    const double p = layout.border;
    // The card sits `p` above the canvas's bottom edge; QPainter counts from the top.
    const QRectF card(p, layout.canvas.height() - p - image.height(), image.width(), image.height());

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Light at the top-left corner, darker at the bottom-right one.
    QLinearGradient gradient(QPointF(0, 0), QPointF(layout.canvas.width(), layout.canvas.height()));
    gradient.setColorAt(0, QColor::fromRgbF(0.42f, 0.46f, 0.90f));
    gradient.setColorAt(1, QColor::fromRgbF(0.30f, 0.34f, 0.81f));
    painter.fillRect(canvas.rect(), gradient);

    QImage shadow(layout.canvas, QImage::Format_Alpha8);
    if (!shadow.isNull()) {
        shadow.fill(0);
        {
            QPainter shade(&shadow);
            shade.setRenderHint(QPainter::Antialiasing);
            shade.fillPath(roundedCard(card.translated(0, layout.shadowDrop), layout.radius),
                           QColor(0, 0, 0, int(std::lround(0.35 * 255))));
        }
        // The shadow's blur is a spread of about twice the Gaussian's standard deviation.
        boxBlurAlpha(shadow, layout.shadowBlur / 2.0);
        painter.drawImage(QPoint(0, 0), shadow.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    const QPainterPath cardPath = roundedCard(card, layout.radius);
    painter.fillPath(cardPath, Qt::white);
    painter.save();
    painter.setClipPath(cardPath);
    painter.drawImage(card, image);
    painter.restore();
    painter.end();
    return canvas;
}

QFont watermarkFont(int imageWidth) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(watermarkFontSize(imageWidth));
    return font;
}

QSizeF textBox(const QFont &font, const QString &text) {
    return QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignLeft | Qt::AlignTop, text).size();
}

// The watermark font, made smaller when the text would not fit inside the image's margins:
// a long text is shrunk rather than cut off at the edge.
QFont fittedWatermarkFont(QSize image, double margin, const QString &text) {
    QFont font = watermarkFont(image.width());
    const QSizeF room(image.width() - 2 * margin, image.height() - 2 * margin);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QSizeF box = textBox(font, text);
        if (box.width() <= room.width() && box.height() <= room.height())
            break;
        const double ratio = std::min(room.width() / box.width(), room.height() / box.height());
        // Glyph widths do not scale exactly with the size: aim slightly below and check again.
        const int size = int(std::floor(font.pixelSize() * std::min(ratio, 1.0) * 0.98));
        if (size < 1 || size == font.pixelSize())
            break;
        font.setPixelSize(size);
    }
    return font;
}

QImage watermarked(const QImage &image, const QString &text, const QString &position) {
    QImage canvas = ImageCodec::surface(image.size());
    if (canvas.isNull())
        return {};
    const double margin = watermarkMargin(image.width());
    const QFont font = fittedWatermarkFont(image.size(), margin, text);
    const QSizeF box = textBox(font, text);
    const QPointF origin = watermarkOrigin(image.size(), box, margin, position);
    // `origin` is the box's lower-left corner counted from the bottom; QPainter wants its top.
    const QRectF target(origin.x(), image.height() - origin.y() - box.height(), box.width(), box.height());

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawImage(QPoint(0, 0), image);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, int(std::lround(0.85 * 255))));
    painter.drawText(target, Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
    painter.end();
    return canvas;
}

// ---- Dominant colours ---------------------------------------------------------------------
// Colours are grouped in OKLab, where distances follow what the eye sees, so that a photo's
// regions (a cream cup, the coffee in it, the wood under it) each get their own entry instead of
// the most frequent exact shades, which in a photo all come from its largest smooth area.

namespace Palette {

struct Sample {
    QRgb colour;
    double weight; // the share of a pixel the colour covers
};

struct Lab {
    double L = 0, a = 0, b = 0;
};

double toLinear(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int fromLinear(double v) {
    v = std::clamp(v, 0.0, 1.0);
    const double c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(c * 255.0));
}

Lab toLab(QRgb rgb) {
    const double r = toLinear(qRed(rgb)), g = toLinear(qGreen(rgb)), b = toLinear(qBlue(rgb));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QRgb toRgb(const Lab &c) {
    const double l = std::pow(c.L + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
    const double m = std::pow(c.L - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
    const double s = std::pow(c.L - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
    return qRgb(fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s));
}

double distance2(const Lab &x, const Lab &y) {
    return (x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

struct Point {
    Lab lab;
    double weight;
};

struct Cluster {
    Lab centre;
    double weight = 0;
};

// Weighted centre of `points`.
Lab centreOf(const std::vector<const Point *> &points, double *total = nullptr) {
    Lab sum;
    double w = 0;
    for (const Point *p : points) {
        sum.L += p->lab.L * p->weight;
        sum.a += p->lab.a * p->weight;
        sum.b += p->lab.b * p->weight;
        w += p->weight;
    }
    if (total)
        *total = w;
    return w > 0 ? Lab{sum.L / w, sum.a / w, sum.b / w} : sum;
}

// Shades closer than this are one colour to the eye (OKLab's just noticeable difference is
// about 0.02).
constexpr double kSameColour = 0.05;
// Groups smaller than this share of the picture are specks, not regions.
constexpr double kMinShare = 0.01;

// Up to `count` colours covering the picture's distinct regions, the largest first: a median
// cut gives the starting groups (the box with the most spread, weighted by area, is split at its
// weighted median along its widest axis), then a few rounds of k-means settle them. Groups that
// end up the same colour are merged. The same samples always give the same palette.
std::vector<QRgb> dominant(const std::vector<Sample> &samples, int count) {
    std::vector<Point> points;
    points.reserve(samples.size());
    double total = 0;
    for (const Sample &s : samples) {
        points.push_back({toLab(s.colour), s.weight});
        total += s.weight;
    }
    if (points.empty() || total <= 0)
        return {};

    using Box = std::vector<const Point *>;
    std::vector<Box> boxes(1);
    std::vector<bool> whole(1, false); // boxes of one colour along every axis worth cutting
    for (const Point &p : points)
        boxes[0].push_back(&p);
    while (int(boxes.size()) < count) {
        // The box whose split removes the most error: weight times the spread of its widest axis.
        double best = 0;
        size_t which = 0;
        int axis = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (whole[i])
                continue;
            double w = 0;
            const Lab c = centreOf(boxes[i], &w);
            double spread[3] = {0, 0, 0};
            for (const Point *p : boxes[i]) {
                spread[0] += p->weight * (p->lab.L - c.L) * (p->lab.L - c.L);
                spread[1] += p->weight * (p->lab.a - c.a) * (p->lab.a - c.a);
                spread[2] += p->weight * (p->lab.b - c.b) * (p->lab.b - c.b);
            }
            const int widest = int(std::max_element(spread, spread + 3) - spread);
            if (spread[widest] > best) {
                best = spread[widest];
                which = i;
                axis = widest;
            }
        }
        if (best < kSameColour * kSameColour * total * 1e-3)
            break;
        Box &box = boxes[which];
        const auto key = [axis](const Point *p) { return axis == 0 ? p->lab.L : axis == 1 ? p->lab.a : p->lab.b; };
        std::stable_sort(box.begin(), box.end(), [&](const Point *x, const Point *y) { return key(x) < key(y); });
        double half = 0, boxWeight = 0;
        for (const Point *p : box)
            boxWeight += p->weight;
        size_t cut = 0;
        while (cut + 1 < box.size() && half + box[cut]->weight < boxWeight / 2)
            half += box[cut++]->weight;
        cut = std::max<size_t>(cut, 1);
        // Equal values on both sides of the cut: move it to where the value changes.
        while (cut < box.size() && key(box[cut]) == key(box[cut - 1]))
            ++cut;
        if (cut >= box.size()) {
            whole[which] = true;
            continue;
        }
        Box upper(box.begin() + qsizetype(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
        whole.push_back(false);
    }

    std::vector<Cluster> clusters;
    for (const Box &box : boxes)
        clusters.push_back({centreOf(box), 0});
    std::vector<int> owner(points.size(), -1);
    for (int round = 0; round < 16; ++round) {
        bool moved = false;
        for (size_t i = 0; i < points.size(); ++i) {
            int nearest = 0;
            for (int k = 1; k < int(clusters.size()); ++k)
                if (distance2(points[i].lab, clusters[size_t(k)].centre) <
                    distance2(points[i].lab, clusters[size_t(nearest)].centre))
                    nearest = k;
            moved = moved || owner[i] != nearest;
            owner[i] = nearest;
        }
        std::vector<Lab> sums(clusters.size());
        std::vector<double> weights(clusters.size(), 0);
        for (size_t i = 0; i < points.size(); ++i) {
            const size_t k = size_t(owner[i]);
            sums[k].L += points[i].lab.L * points[i].weight;
            sums[k].a += points[i].lab.a * points[i].weight;
            sums[k].b += points[i].lab.b * points[i].weight;
            weights[k] += points[i].weight;
        }
        for (size_t k = 0; k < clusters.size(); ++k) {
            clusters[k].weight = weights[k];
            if (weights[k] > 0)
                clusters[k].centre = {sums[k].L / weights[k], sums[k].a / weights[k], sums[k].b / weights[k]};
        }
        if (!moved)
            break;
    }

    // Largest first; a group the same colour as a larger one joins it.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster &x, const Cluster &y) { return x.weight > y.weight; });
    std::vector<Cluster> kept;
    for (const Cluster &c : clusters) {
        if (c.weight < kMinShare * total)
            continue;
        auto same = std::find_if(kept.begin(), kept.end(), [&](const Cluster &k) {
            return distance2(k.centre, c.centre) < kSameColour * kSameColour;
        });
        if (same == kept.end()) {
            kept.push_back(c);
            continue;
        }
        const double w = same->weight + c.weight;
        same->centre = {(same->centre.L * same->weight + c.centre.L * c.weight) / w,
                        (same->centre.a * same->weight + c.centre.a * c.weight) / w,
                        (same->centre.b * same->weight + c.centre.b * c.weight) / w};
        same->weight = w;
    }
    std::vector<std::pair<QRgb, double>> ranked;
    for (const Cluster &c : kept)
        ranked.emplace_back(toRgb(c.centre), c.weight);
    // Equal areas are ordered by colour value, so that ties always come out the same way.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &x, const auto &y) {
        if (std::abs(x.second - y.second) > 1e-9)
            return x.second > y.second;
        return (x.first & 0xffffff) < (y.first & 0xffffff);
    });
    std::vector<QRgb> result;
    for (const auto &[colour, weight] : ranked)
        result.push_back(colour);
    return result;
}

} // namespace Palette

// ---- Application icons --------------------------------------------------------------------

// The Icon= value of a launcher's [Desktop Entry] group.
QString desktopIconName(const QString &path) {
    // Only a regular file: opening a FIFO or a device would wait for a writer forever.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == u"Icon")
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

QIcon themedIcon(const QString &name) {
    if (name.isEmpty())
        return {};
    // Icons are read from regular files only: a FIFO or a device named there would block the run.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        return icon;
    // Launchers sometimes name a file of the legacy pixmaps folder, with or without its extension.
    const QString bare = QFileInfo(name).completeSuffix().isEmpty() ? name : QFileInfo(name).completeBaseName();
    for (const QString &ext : {QStringLiteral("svg"), QStringLiteral("png"), QStringLiteral("xpm")}) {
        const QString candidate = QStringLiteral("/usr/share/pixmaps/") + bare + u'.' + ext;
        if (QFileInfo(candidate).isFile())
            return QIcon(candidate);
    }
    return {};
}

// Sessions without a desktop (a bare X server, the off-screen platform) search no system icon
// folder and name no theme or only the skeletal hicolor one, where MIME type icons are missing:
// add the system folders and fall back to a full theme.
void ensureIconTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList system = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                             QStringLiteral("icons"), QStandardPaths::LocateDirectory);
        for (const QString &dir : system)
            if (!paths.contains(dir))
                paths << dir;
        QIcon::setThemeSearchPaths(paths);
        const QString current = QIcon::themeName();
        if (!current.isEmpty() && current != u"hicolor")
            return;
        for (const char *name : {"Adwaita", "breeze", "oxygen", "Tango"})
            for (const QString &dir : QIcon::themeSearchPaths())
                if (QFileInfo::exists(dir + u'/' + QLatin1String(name) + QStringLiteral("/index.theme"))) {
                    QIcon::setThemeName(QLatin1String(name));
                    return;
                }
    });
}

QIcon iconFor(const QString &path, const QString &ext) {
    ensureIconTheme();
    if (ext == u"desktop")
        return themedIcon(desktopIconName(path));
    // The content is sniffed in regular files only, for the same reason.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(
        path, QFileInfo(path).isFile() ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon;
}

} // namespace

// ---- Geometry -----------------------------------------------------------------------------

QSize resizeTarget(QSize source, const ToolOptions &options) {
    const auto resizeWidth = options.optionalInteger(u"resizeWidth"_s);
    const auto scalePercent = options.optionalInteger(u"scalePercent"_s);
    if (resizeWidth && *resizeWidth >= 1) {
        const int width = *resizeWidth;
        const auto height = std::lround(double(source.height()) * width / source.width());
        return {width, int(std::max<long>(1, height))};
    }
    if (scalePercent && *scalePercent >= 1) {
        const qint64 percent = *scalePercent;
        return {int(std::max<qint64>(1, source.width() * percent / 100)),
                int(std::max<qint64>(1, source.height() * percent / 100))};
    }
    return source;
}

int upscaleFactor(const ToolOptions &options) {
    const auto scalePercent = options.optionalInteger(u"scalePercent"_s);
    return scalePercent && *scalePercent >= 400 ? 4 : 2;
}

int watermarkFontSize(int imageWidth) {
    return imageWidth <= 383 ? 16 : imageWidth / 24;
}

double watermarkMargin(int imageWidth) {
    return 0.6 * watermarkFontSize(imageWidth);
}

QPointF watermarkOrigin(QSize image, QSizeF text, double m, const QString &position) {
    const double W = image.width();
    const double H = image.height();
    const double tw = text.width();
    const double th = text.height();
    if (position == u"bottom-left")
        return {m, m};
    if (position == u"top-left")
        return {m, H - th - m};
    if (position == u"top-right")
        return {W - tw - m, H - th - m};
    if (position == u"center")
        return {(W - tw) * 0.5, (H - th) * 0.5};
    return {W - tw - m, m};
}

BeautifyLayout beautifyLayout(QSize image) {
    BeautifyLayout layout;
    layout.border = std::max(image.width(), image.height()) * 0.1;
    const int grow = int(2 * layout.border);
    layout.canvas = QSize(image.width() + grow, image.height() + grow);
    layout.radius = std::min(image.width(), image.height()) * 0.04;
    layout.shadowDrop = 0.18 * layout.border;
    layout.shadowBlur = 0.4 * layout.border;
    return layout;
}

// ---- Batch operations ---------------------------------------------------------------------

ToolResult convert(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QString format = options.optionalString(u"outputFormat"_s).value_or(QStringLiteral("png")).toLower();
    const std::optional<ImageType> type = ImageCodec::utType(format);
    if (!type)
        throw ToolError::badInput(QStringLiteral("Format non supporté : ") + format);
    const double quality = options.integer(u"quality"_s) / 100.0;
    const auto produced = runBatch(
        files,
        [&](const DroppedFile &) {
            return std::optional<Output>(Output{format, {}, {}});
        },
        [&](const DroppedFile &f, const QString &path, const Output &) {
            ImageCodec::write(ImageCodec::load(f.path()), path, *type, quality, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced),
                              QStringLiteral("%1 image(s) converties en %2.").arg(n).arg(format.toUpper()), 25.0 * n);
}

ToolResult compress(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString level = options.string(u"level"_s);
    const double quality = level == u"light" ? 0.85 : level == u"strong" ? 0.45 : 0.65;
    const auto produced = runBatch(
        files,
        [](const DroppedFile &) {
            return std::optional<Output>(Output{QStringLiteral("jpg"), QStringLiteral("compressé"), {}});
        },
        [&](const DroppedFile &f, const QString &path, const Output &) {
            ImageCodec::write(ImageCodec::load(f.path()), path, ImageType::jpeg, quality, context);
            return true;
        },
        context);
    qint64 saved = 0;
    int converted = 0; // inputs of another type than JPEG: the output says JPG, the summary too
    for (const Produced &p : produced) {
        saved += std::max<qint64>(0, QFileInfo(p.input.path()).size() - QFileInfo(p.output).size());
        if (p.input.ext != QLatin1String("jpg") && p.input.ext != QLatin1String("jpeg"))
            ++converted;
    }
    const auto n = produced.size();
    QString summary = QStringLiteral("%1 image(s) compressées · %2 gagnés.").arg(n).arg(Formats::bytes(saved));
    if (converted > 0)
        summary += QStringLiteral(" %1 enregistrée(s) en JPG.").arg(converted);
    return ToolResult::ofUrls(urls(produced), summary, 20.0 * n, saved);
}

ToolResult resize(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const auto produced = runBatch(
        files,
        [&](const DroppedFile &file) -> std::optional<Output> {
            const QSize target = resizeTarget(ImageCodec::probe(file.path()), options);
            if (!fits(file.path(), target))
                return std::nullopt;
            return Output{QStringLiteral("png"), QString::number(target.width()) + QStringLiteral("px"), target};
        },
        [&](const DroppedFile &f, const QString &path, const Output &out) {
            const QImage drawn = redrawn(ImageCodec::load(f.path(), out.target), out.target, context);
            if (drawn.isNull())
                return false;
            ImageCodec::write(drawn, path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("%1 image(s) redimensionnées.").arg(n), 20.0 * n);
}

bool upscaleWithModel(const ToolOptions &options) {
    return options.optionalString(u"method"_s) == u"ia"_s;
}

namespace {

// `image` enlarged `factor` times by the network, its alpha (which the network does not see)
// enlarged with Lanczos and put back; a grey image stays grey.
QImage upscaledByModel(const QImage &image, int factor, const RunContext &context,
                       const std::function<void()> &onTile) {
    QImage colours = Upscaler::upscaled(image, factor, context, onTile);
    if (colours.isNull())
        return colours;
    if (image.isGrayscale() && !image.hasAlphaChannel())
        return colours.convertToFormat(QImage::Format_Grayscale8); // the network's faint tints dropped
    if (!image.hasAlphaChannel())
        return colours;
    const QImage alpha = lanczosScaled(image.convertToFormat(QImage::Format_Alpha8), colours.size(), context);
    QImage out = colours.convertToFormat(QImage::Format_ARGB32);
    if (alpha.isNull() || out.isNull())
        return {};
    out.setColorSpace(colours.colorSpace());
    for (int y = 0; y < out.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(out.scanLine(y));
        const uchar *a = alpha.constScanLine(y); // premultiplied RGBA bytes: alpha is the fourth
        for (int x = 0; x < out.width(); ++x)
            px[x] = (px[x] & 0x00ffffffu) | (QRgb(a[4 * x + 3]) << 24);
    }
    return out;
}

} // namespace

ToolResult upscale(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const int factor = upscaleFactor(options);
    const bool model = upscaleWithModel(options);
    // The model's progress is per tile, over the whole batch: tiles are counted as images are planned.
    std::atomic<int> tiles{0};
    std::atomic<int> tilesDone{0};
    const Plan sized = drawingPlan(QStringLiteral("png"), QStringLiteral("x") + QString::number(factor),
                                   [factor](QSize s) { return s * factor; });
    const auto produced = runBatch(
        files,
        [&](const DroppedFile &file) {
            std::optional<Output> out = sized(file);
            if (out && model)
                tiles += Upscaler::tileCount(out->target / factor);
            return out;
        },
        [&](const DroppedFile &f, const QString &path, const Output &out) {
            const QImage source = ImageCodec::load(f.path());
            const QImage drawn =
                model ? upscaledByModel(source, factor, context,
                                        [&] { context.report(double(++tilesDone) / std::max(1, tiles.load())); })
                      : lanczosScaled(source, out.target, context);
            if (drawn.isNull())
                return false;
            ImageCodec::write(drawn, path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced),
                              QStringLiteral("%1 image(s) agrandies ×%2 (%3).")
                                  .arg(n)
                                  .arg(factor)
                                  .arg(model ? QStringLiteral("IA") : QStringLiteral("Lanczos")),
                              40.0 * n);
}

ToolResult watermark(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString text = options.text().isEmpty() ? QStringLiteral("\u00A9 Tobrix") : options.text();
    const auto produced = runBatch(
        files, drawingPlan(QStringLiteral("png"), QStringLiteral("watermark"), [](QSize s) { return s; }),
        [&](const DroppedFile &f, const QString &path, const Output &) {
            const QImage drawn = watermarked(ImageCodec::load(f.path()), text, options.string(u"position"_s));
            if (drawn.isNull())
                return false;
            ImageCodec::write(drawn, path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("Filigrane ajouté à %1 image(s).").arg(n), 40.0 * n);
}

ToolResult beautify(const QList<DroppedFile> &files, const RunContext &context) {
    const auto produced = runBatch(
        files,
        drawingPlan(QStringLiteral("png"), QStringLiteral("beau"), [](QSize s) { return beautifyLayout(s).canvas; }),
        [&](const DroppedFile &f, const QString &path, const Output &) {
            const QImage image = ImageCodec::load(f.path());
            const QImage drawn = beautified(image, beautifyLayout(image.size()));
            if (drawn.isNull())
                return false;
            ImageCodec::write(drawn, path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("%1 capture(s) embellies.").arg(n), 60.0 * n);
}

ToolResult stripMetadata(const QList<DroppedFile> &files, const RunContext &context) {
    const auto extensionOf = [](const DroppedFile &f) { return f.ext == u"jpeg" ? QStringLiteral("jpg") : f.ext; };
    const auto produced = runBatch(
        files,
        [&](const DroppedFile &f) {
            return std::optional<Output>(Output{extensionOf(f), QStringLiteral("sans-méta"), {}});
        },
        [&](const DroppedFile &f, const QString &path, const Output &out) {
            // WebP and AVIF keep their own encoding: PNG bytes under those names would be
            // refused by strict readers.
            ImageType type = ImageType::png;
            if (const auto known = ImageCodec::utType(out.ext))
                type = *known;
            else if (out.ext == u"webp")
                type = ImageType::webp;
            else if (out.ext == u"avif")
                type = ImageType::avif;
            Changes::recordCreated(context, path);
            // The decoder has already turned the pixels upright, so dropping the orientation
            // tag with the rest of the metadata leaves the photo the right way up.
            ImageCodec::write(ImageCodec::load(f.path()), path, type, 0.95, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("Métadonnées (EXIF/GPS) retirées de %1 image(s).").arg(n),
                              30.0 * n);
}

ToolResult addWhiteBackground(const QList<DroppedFile> &files, const RunContext &context) {
    const auto produced = runBatch(
        files, drawingPlan(QStringLiteral("jpg"), QStringLiteral("fond-blanc"), [](QSize s) { return s; }),
        [&](const DroppedFile &f, const QString &path, const Output &) {
            const QImage image = ImageCodec::load(f.path());
            QImage canvas = ImageCodec::surface(image.size());
            if (canvas.isNull())
                return false;
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            painter.drawImage(QPoint(0, 0), image);
            painter.end();
            ImageCodec::write(canvas, path, ImageType::jpeg, 0.92, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("Fond blanc ajouté à %1 image(s).").arg(n), 30.0 * n);
}

ToolResult flip(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const bool vertical = options.string(u"direction"_s) == u"vertical"_s;
    const auto produced = runBatch(
        files,
        drawingPlan(QStringLiteral("png"), vertical ? QStringLiteral("retournée") : QStringLiteral("miroir"),
                    [](QSize s) { return s; }),
        [&](const DroppedFile &f, const QString &path, const Output &) {
            const QImage image = ImageCodec::load(f.path());
            if (image.isNull())
                return false;
            ImageCodec::write(image.mirrored(!vertical, vertical), path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("%1 image(s) retournée(s).").arg(n), 10.0 * n);
}

// Photos decoded ahead of the batch loop, so the model does not wait for a decoder between two
// photos: when a worker takes photo k, photo k + 2 (the next one no worker holds) starts decoding
// beside it. One photo at most is decoded ahead, and only one of ordinary size.
class DecodeAhead {
public:
    explicit DecodeAhead(const QList<DroppedFile> &files) {
        for (const DroppedFile &f : files)
            if (f.kind == FileKind::image)
                m_paths << f.path();
        m_taken.assign(size_t(m_paths.size()), false);
    }
    bool isEmpty() const { return m_paths.isEmpty(); }

    ~DecodeAhead() {
        if (m_pending.valid())
            m_pending.wait();
    }

    // The decoded photo at `path`, decoded here unless it was decoded ahead. Throws what
    // ImageCodec::load throws. A photo decoded ahead that no worker takes (the batch stopped)
    // is waited for and dropped.
    QImage take(const QString &path) {
        std::unique_lock lock(m_mutex);
        qsizetype at = 0;
        while (at < m_paths.size() && (m_taken[size_t(at)] || m_paths[at] != path))
            ++at;
        if (at == m_paths.size()) // not one of the batch's photos: nothing to share
            return ImageCodec::load(path);
        m_taken[size_t(at)] = true;
        std::future<QImage> mine;
        if (m_pendingAt == at) {
            mine = std::move(m_pending);
            m_pendingAt = -1;
        }
        startAheadLocked(at + 2);
        lock.unlock();
        return mine.valid() ? mine.get() : ImageCodec::load(path);
    }

private:
    static constexpr qint64 kMaxAheadBytes = qint64(64'000'000) * 4; // 64 megapixels

    void startAheadLocked(qsizetype at) {
        if (m_pendingAt >= 0 || at >= m_paths.size() || m_taken[size_t(at)])
            return;
        const qint64 bytes = ImageCodec::decodedBytes(m_paths[at]);
        if (bytes <= 0 || bytes > kMaxAheadBytes)
            return;
        m_pending = std::async(std::launch::async, [path = m_paths[at]] { return ImageCodec::load(path); });
        m_pendingAt = at;
    }

    std::mutex m_mutex;
    QStringList m_paths;
    std::vector<bool> m_taken;
    std::future<QImage> m_pending;
    qsizetype m_pendingAt = -1;
};

// The photos run one after the other through the model (each inference uses every core); the
// batch loop still overlaps one photo's decoding and PNG encoding with the next one's inference.
ToolResult removeBackground(const QList<DroppedFile> &files, const RunContext &context) {
    // The model loads while the first photos are decoded; the batch waits for it at the end
    // whatever happens (a photo that fails asks for the engine again and reports its error).
    DecodeAhead photos(files);
    std::future<void> warmUp;
    if (!photos.isEmpty())
        warmUp = std::async(std::launch::async, [] {
            try {
                BackgroundRemoval::prepare();
            } catch (...) {
            }
        });
    const auto produced = runBatch(
        files, drawingPlan(QStringLiteral("png"), QStringLiteral("détouré"), [](QSize s) { return s; }),
        [&](const DroppedFile &f, const QString &path, const Output &) {
            const QImage cut = BackgroundRemoval::cutOut(photos.take(f.path()), nameOf(f.path()), context);
            ImageCodec::write(cut, path, ImageType::png, 0.9, context);
            return true;
        },
        context);
    const auto n = produced.size();
    return ToolResult::ofUrls(urls(produced), QStringLiteral("Arrière-plan retiré de %1 image(s).").arg(n), 90.0 * n);
}

// ---- Single-image operations ----------------------------------------------------------------

ToolResult ocr(const QList<DroppedFile> &files, const RunContext &context) {
    const auto image = firstImage(files);
    if (!image)
        throw ToolError::noInput();
    const QStringList lines = Ocr::recognize(ImageCodec::load(image->path()), context, 0);
    const QString text = lines.join(u'\n');
    context.checkCancelled();
    const QString path = Dest::claim(image->path(), QStringLiteral("txt"), QStringLiteral("ocr"));
    context.adopt(path);
    ImageCodec::writeFile(text.toUtf8(), path);
    ToolResult r = ToolResult::ofUrls({QUrl::fromLocalFile(path)},
                                      QStringLiteral("%1 ligne(s) de texte extraites.").arg(lines.size()), 120.0);
    r.text = text.isEmpty() ? QStringLiteral("(aucun texte détecté)") : text;
    return r;
}

ToolResult extractColors(const QList<DroppedFile> &files, const RunContext &context) {
    const auto image = firstImage(files);
    if (!image)
        throw ToolError::noInput();
    const QSize sample(64, 64);
    const QImage drawn = redrawn(ImageCodec::load(image->path(), sample), sample);
    context.checkCancelled();
    if (drawn.isNull() || drawn.format() != QImage::Format_RGBA8888_Premultiplied)
        throw ToolError::failed(QStringLiteral("Échantillonnage impossible."));

    std::vector<Palette::Sample> samples;
    samples.reserve(size_t(drawn.width()) * size_t(drawn.height()));
    for (int y = 0; y < drawn.height(); ++y) {
        const uchar *row = drawn.constScanLine(y);
        for (int x = 0; x < drawn.width(); ++x) {
            const uchar *px = row + 4 * x;
            // A fully transparent pixel has no colour of its own (its bytes read as black); edge
            // pixels count for their coverage.
            if (px[3] == 0)
                continue;
            const auto straight = [a = px[3]](uchar c) { return uchar(std::min(255, (c * 255 + a / 2) / a)); };
            samples.push_back({qRgb(straight(px[0]), straight(px[1]), straight(px[2])), px[3] / 255.0});
        }
    }
    QStringList colours;
    for (const QRgb colour : Palette::dominant(samples, 6))
        colours << QString::asprintf("#%02X%02X%02X", qRed(colour), qGreen(colour), qBlue(colour));
    ToolResult r =
        ToolResult::ofUrls({}, QStringLiteral("Palette de %1 couleurs dominantes.").arg(colours.size()), 40.0);
    r.text = colours.join(u'\n');
    return r;
}

ToolResult extractAppIcon(const QList<DroppedFile> &files, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const DroppedFile &file = files.first();
    const ToolError conversionFailed = ToolError::failed(QStringLiteral("Conversion de l'icône échouée."));
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw conversionFailed;
    const QIcon icon = iconFor(file.path(), file.ext);
    const QSize side(1024, 1024);
    const QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(side);
    QImage canvas = ImageCodec::surface(side);
    if (pixmap.isNull() || canvas.isNull())
        throw conversionFailed;
    // Themes ship bitmaps up to 256 or 512 pixels: the largest is drawn up to fill the square.
    const QImage picture = pixmap.toImage();
    const QSize fitted = picture.size().scaled(side, Qt::KeepAspectRatio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((side.width() - fitted.width()) / 2, (side.height() - fitted.height()) / 2), fitted),
                      picture);
    painter.end();
    context.checkCancelled();
    const QString path = Dest::claim(file.path(), QStringLiteral("png"), QStringLiteral("icône"));
    context.adopt(path);
    ImageCodec::write(canvas, path, ImageType::png, 0.9, context);
    return ToolResult::ofUrls({QUrl::fromLocalFile(path)}, QStringLiteral("Icône extraite en 1024×1024."), 60.0);
}

namespace {

// A vector picture drawn at the largest icon size; any other picture decoded as it is.
QImage iconSource(const DroppedFile &image) {
    if (image.ext != QLatin1String("svg"))
        return ImageCodec::load(image.path());
    QImageReader reader(image.path());
    reader.setScaledSize(QSize(1024, 1024));
    QImage drawn = reader.read();
    if (drawn.isNull())
        throw ToolError::badInput(QStringLiteral("Image illisible : %1").arg(nameOf(image.path())));
    return drawn;
}

// An icon name for the desktop's icon themes: the picture's name without spaces or slashes.
QString iconName(const QString &path) {
    QString name = stem(path);
    for (QChar &c : name)
        if (c.isSpace() || c == u'/')
            c = u'-';
    return name.isEmpty() ? QStringLiteral("icon") : name;
}

} // namespace

// Two sets from one picture: the .appiconset folder of Apple's tools (16 to 1024 pixels) and a
// freedesktop icon theme, "NAME-icons/hicolor/SIZExSIZE/apps/NAME.png" from 16 to 512 pixels plus
// "scalable/apps/NAME.svg" for a vector picture, ready to copy into ~/.local/share/icons.
ToolResult generateAppIconSet(const QList<DroppedFile> &files, const RunContext &context) {
    const auto image = firstImage(files);
    if (!image)
        throw ToolError::noInput();
    const QImage source = iconSource(*image);
    context.checkCancelled();
    const QString folder = Dest::folder(image->path(), stem(image->path()) + QStringLiteral(".appiconset"));
    context.adopt(folder);
    int written = 0;
    for (int side : {16, 32, 64, 128, 256, 512, 1024}) {
        context.checkCancelled();
        const QImage drawn = redrawn(source, QSize(side, side), context);
        if (drawn.isNull())
            continue;
        ImageCodec::write(drawn, folder + QStringLiteral("/icon_%1x%1.png").arg(side), ImageType::png, 0.9, context);
        ++written;
    }

    const QString name = iconName(image->path());
    const QString theme = Dest::folder(image->path(), name + QStringLiteral("-icons"));
    context.adopt(theme);
    int themed = 0;
    for (int side : {16, 22, 24, 32, 48, 64, 96, 128, 256, 512}) {
        context.checkCancelled();
        const QImage drawn = redrawn(source, QSize(side, side), context);
        if (drawn.isNull())
            continue;
        const QString dir = theme + QStringLiteral("/hicolor/%1x%1/apps").arg(side);
        if (!QDir().mkpath(dir))
            throw FileSystemError::writeFailed(dir, errno);
        ImageCodec::write(drawn, dir + u'/' + name + QStringLiteral(".png"), ImageType::png, 0.9, context);
        ++themed;
    }
    const bool vector = image->ext == QLatin1String("svg");
    if (vector) {
        const QString dir = theme + QStringLiteral("/hicolor/scalable/apps");
        const QString target = dir + u'/' + name + QStringLiteral(".svg");
        if (!QDir().mkpath(dir) || !QFile::copy(image->path(), target))
            throw FileSystemError::writeFailed(target, errno);
    }
    return ToolResult::ofUrls(
        {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(theme)},
        QStringLiteral("%1 tailles d'icône générées : « %2 » pour macOS et « %3 » (thème hicolor, %4 tailles%5) "
                       "pour Linux.")
            .arg(written)
            .arg(nameOf(folder), nameOf(theme))
            .arg(themed)
            .arg(vector ? QStringLiteral(" et scalable") : QString()),
        120.0);
}

namespace {

bool sameContent(const QString &a, const QString &b) {
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// Copies into `to`, a name this run claimed (an empty file) or freed; a failed copy leaves no
// partial file behind.
void copyFile(const QString &from, const QString &to) {
    std::error_code error;
    std::filesystem::copy_file(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        return;
    QFile::remove(to);
    if (FileSystemError::isDiskFull(error.value()))
        throw FileSystemError::writeFailed(to, error.value());
    throw FileSystemError(QStringLiteral("Copie de « %1 » vers « %2 » impossible : %3")
                              .arg(nameOf(from), nameOf(to), FileSystemError::reason(error.value())));
}

} // namespace

ToolResult batchRename(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    QList<DroppedFile> images;
    for (const DroppedFile &f : files)
        if (f.kind == FileKind::image)
            images << f;
    if (images.isEmpty())
        throw ToolError::noInput();
    // The prefix becomes part of a file name: a slash would lead the copy into another folder.
    QString prefix = options.text().isEmpty() ? QStringLiteral("image") : options.text();
    prefix.replace(u'/', u'-');
    // Control characters (a NUL above all, which would cut the name the system sees) never make
    // a file name.
    if (std::any_of(prefix.cbegin(), prefix.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw ToolError::badInput(
            QStringLiteral("Préfixe invalide : il ne peut pas contenir de caractère de contrôle."));

    QList<QUrl> outputs;
    QStringList divertedNotes;
    int index = 0;
    for (const DroppedFile &f : images) {
        context.checkCancelled();
        ++index;
        QString dimensions;
        try {
            const QSize size = ImageCodec::probe(f.path());
            dimensions = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        } catch (const ToolError &) {
        }
        const QString dir = QFileInfo(f.path()).absolutePath();
        const QString base = prefix + dimensions + u'_' + QString::number(index).rightJustified(3, u'0');
        QString target = dir + u'/' + base + u'.' + f.ext;
        const QString source = QFileInfo(f.path()).absoluteFilePath();
        if (target != source) {
            // A copy left by an earlier run is replaced; any other file keeps its name and the
            // new copy takes the next free one. The name is claimed before the copy, so that a
            // second run at the same time cannot pick it too.
            const bool earlierCopy = Dest::taken(target) && QFileInfo(target).isFile() && sameContent(source, target);
            // With a journal, it goes to the trash, recorded, so that an undo brings it back.
            if (earlierCopy && context.journal())
                Changes::trash(context, target, FileChange::Kind::replaced);
            else if (earlierCopy)
                QFile::remove(target);
            const QString wanted = QFileInfo(target).fileName();
            target = Dest::claimIn(dir, base, f.ext);
            if (QFileInfo(target).fileName() != wanted)
                divertedNotes << QStringLiteral("  • %1 → %2 (« %3 » existe déjà)")
                                     .arg(nameOf(source), QFileInfo(target).fileName(), wanted);
            context.adopt(target);
            Changes::recordCreated(context, target);
            copyFile(source, target);
        }
        outputs << QUrl::fromLocalFile(target);
        context.report(double(index) / double(images.size()));
    }
    const auto n = outputs.size();
    ToolResult r = ToolResult::ofUrls(outputs, QStringLiteral("%1 image(s) renommées (copies).").arg(n), 30.0 * n);
    if (!divertedNotes.isEmpty())
        r.text = QStringLiteral("Noms déjà pris par d'autres fichiers, laissés en place ; copies enregistrées sous "
                                "le nom libre suivant :\n\n") +
                 divertedNotes.join(u'\n');
    return r;
}

// ---- Descriptors ---------------------------------------------------------------------------

QList<ToolDescriptor> descriptors() {
    using Operations::files;
    using Operations::withOptions;
    return {
        {.id = u"image-convert"_s,
         .name = u"Image Convert"_s,
         .category = ToolCategory::images,
         .summary = u"PNG, JPG, WEBP, TIFF, HEIC — conversion instantanée."_s,
         .systemImage = u"arrow.left.arrow.right.square"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s, u"jpg"_s, u"tiff"_s, u"heic"_s},
         .run = withOptions(convert),
         .options = {CommonOptions::outputFormat(),
                     {.name = u"quality"_s,
                      .type = OptionType::integer,
                      .defaultValue = 80,
                      .flag = u"quality"_s,
                      .valueName = u"Q"_s,
                      .help = u"qualité d'encodage en pourcentage"_s}}},
        {.id = u"image-compress"_s,
         .name = u"Image Compress"_s,
         .category = ToolCategory::images,
         .summary = u"Allège une image en gardant la qualité visuelle."_s,
         .systemImage = u"arrow.down.circle"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"jpg"_s, u"png"_s},
         .run = withOptions(compress),
         .options = {CommonOptions::level()}},
        {.id = u"image-resize"_s,
         .name = u"Image Resize"_s,
         .category = ToolCategory::images,
         .summary = u"Redimensionne par largeur, hauteur ou pourcentage."_s,
         .systemImage = u"aspectratio"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s, u"jpg"_s},
         .run = withOptions(resize),
         .options = {{.name = u"resizeWidth"_s,
                      .type = OptionType::integer,
                      .label = u"Largeur (px)"_s,
                      .flag = u"width"_s,
                      .valueName = u"W"_s,
                      .help = u"largeur cible en pixels"_s,
                      .control = ControlKind::numberField,
                      .placeholder = u"1920"_s,
                      .width = 90},
                     {.name = u"scalePercent"_s,
                      .type = OptionType::integer,
                      .flag = u"scale"_s,
                      .valueName = u"P"_s,
                      .help = u"échelle en pourcentage"_s}}},
        {.id = u"remove-background"_s,
         .name = u"Remove Background"_s,
         .category = ToolCategory::images,
         .summary = u"Détourage automatique → PNG transparent."_s,
         .systemImage = u"person.crop.rectangle.badge.xmark"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s},
         .run = files(removeBackground),
         .heavy = true},
        {.id = u"add-white-bg"_s,
         .name = u"Add White Background"_s,
         .category = ToolCategory::images,
         .summary = u"Remplace la transparence par du blanc."_s,
         .systemImage = u"square.fill"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"jpg"_s, u"png"_s},
         .run = files(addWhiteBackground)},
        {.id = u"image-upscale"_s,
         .name = u"Image Upscale"_s,
         .category = ToolCategory::images,
         .summary = u"Agrandit x2 / x4 avec amélioration IA."_s,
         .systemImage = u"arrow.up.backward.and.arrow.down.forward"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s},
         .run = withOptions(upscale),
         .options = {{.name = u"scalePercent"_s,
                      .type = OptionType::choice,
                      .defaultValue = 200,
                      .label = u"Facteur"_s,
                      .flag = u"scale"_s,
                      .valueName = u"P"_s,
                      .control = ControlKind::segmented,
                      .choices = {{u"×2"_s, 200}, {u"×4"_s, 400}}},
                     {.name = u"method"_s,
                      .type = OptionType::choice,
                      // Lanczos until a network beats it: on photos shrunk ×4 the bundled one
                      // loses 1.3 dB PSNR and 0.034 SSIM to it on average (bench/upscale.sh).
                      .defaultValue = u"lanczos"_s,
                      .label = u"Méthode"_s,
                      .flag = u"method"_s,
                      .valueName = u"M"_s,
                      .help = u"ia (réseau de super-résolution) ou lanczos"_s,
                      .control = ControlKind::segmented,
                      .choices = {{u"IA (détails)"_s, u"ia"_s}, {u"Lanczos (rapide)"_s, u"lanczos"_s}}}},
         .heavy = true},
        {.id = u"ocr-image"_s,
         .name = u"OCR Image"_s,
         .category = ToolCategory::images,
         .summary = u"Récupère le texte d'une image (Vision)."_s,
         .systemImage = u"text.viewfinder"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"txt"_s},
         .run = files(ocr),
         .heavy = true},
        {.id = u"batch-rename-images"_s,
         .name = u"Batch Rename Images"_s,
         .category = ToolCategory::images,
         .summary = u"Renomme par date, dimensions ou numéro."_s,
         .systemImage = u"textformat.123"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .run = withOptions(batchRename),
         .options = {{.name = u"text"_s,
                      .label = u"Préfixe"_s,
                      .flag = u"text"_s,
                      .valueName = u"T"_s,
                      .help = u"texte principal (« - » : lu sur l'entrée standard)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"photo"_s}}},
        {.id = u"image-metadata-cleaner"_s,
         .name = u"Metadata Cleaner"_s,
         .category = ToolCategory::images,
         .summary = u"Supprime EXIF, GPS et infos appareil."_s,
         .systemImage = u"mappin.slash"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"jpg"_s, u"png"_s},
         .run = files(stripMetadata)},
        {.id = u"watermark"_s,
         .name = u"Watermark"_s,
         .category = ToolCategory::images,
         .summary = u"Ajoute un logo ou un texte en filigrane."_s,
         .systemImage = u"drop"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s},
         .run = withOptions(watermark),
         .options = {{.name = u"text"_s,
                      .label = u"Texte"_s,
                      .flag = u"text"_s,
                      .valueName = u"T"_s,
                      .help = u"texte principal (« - » : lu sur l'entrée standard)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"© Tobrix"_s},
                     {.name = u"position"_s,
                      .type = OptionType::choice,
                      .defaultValue = u"bottom-right"_s,
                      .label = u"Position"_s,
                      .flag = u"position"_s,
                      .valueName = u"P"_s,
                      .help = u"position du filigrane (bottom-right, center…)"_s,
                      .control = ControlKind::menu,
                      .choices = {{u"Bas droite"_s, u"bottom-right"_s},
                                  {u"Bas gauche"_s, u"bottom-left"_s},
                                  {u"Haut droite"_s, u"top-right"_s},
                                  {u"Haut gauche"_s, u"top-left"_s},
                                  {u"Centre"_s, u"center"_s}}}},
         .needsGui = true},
        {.id = u"screenshot-beautifier"_s,
         .name = u"Screenshot Beautifier"_s,
         .category = ToolCategory::images,
         .summary = u"Fond, coins arrondis et ombre pour vos captures."_s,
         .systemImage = u"sparkle.magnifyingglass"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s},
         .run = files(beautify)},
        {.id = u"color-extractor"_s,
         .name = u"Color Extractor"_s,
         .category = ToolCategory::images,
         .summary = u"Extrait la palette de couleurs (hex)."_s,
         .systemImage = u"eyedropper.halffull"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .run = files(extractColors)},
        {.id = u"icon-extractor"_s,
         .name = u"App Icon Extractor"_s,
         .category = ToolCategory::images,
         .summary = u"Extrait l'icône haute résolution d'une app."_s,
         .systemImage = u"app.badge"_s,
         .acceptedExtensions = QStringList{u"app"_s, u"desktop"_s},
         .outputExtensions = QStringList{u"png"_s},
         .run = files(extractAppIcon),
         .needsGui = true},
        {.id = u"app-icon-generator"_s,
         .name = u"App Icon Generator"_s,
         .category = ToolCategory::images,
         .summary = u"Génère toutes les tailles d'icône macOS."_s,
         .systemImage = u"app.gift"_s,
         .acceptedExtensions = ToolRegistry::img() + QStringList{u"svg"_s},
         .outputExtensions = QStringList{u"png"_s},
         .run = files(generateAppIconSet)},
        {.id = u"image-flip"_s,
         .name = u"Image Flip"_s,
         .category = ToolCategory::images,
         .summary = u"Retourne une image : miroir horizontal ou vertical."_s,
         .systemImage = u"arrow.left.arrow.right"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"png"_s},
         .run = withOptions(flip),
         .options = {{.name = u"direction"_s,
                      .type = OptionType::choice,
                      .defaultValue = u"horizontal"_s,
                      .label = u"Sens"_s,
                      .flag = u"direction"_s,
                      .valueName = u"D"_s,
                      .help = u"sens : horizontal, vertical"_s,
                      .control = ControlKind::segmented,
                      .choices = {{u"Horizontal"_s, u"horizontal"_s}, {u"Vertical"_s, u"vertical"_s}}}}},
    };
}

} // namespace ImageTools
