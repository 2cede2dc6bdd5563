#include "pngwriter.h"

#include "core/parallel.h"

#include <QBuffer>
#include <QImageWriter>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace PngWriter {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// zlib's level 2, as Qt's writer is asked for: photos compress as well as at the default level in
// a third of the time. Each band is its own deflate stream over a fresh window.
constexpr int kLevel = 2;
constexpr uchar kZlibHeader[] = {0x78, 0x5e}; // 32 KiB window, "fast" level, check bits
// Rows per band: about 1 MiB of pixels each, so a photo gives both cores dozens of bands.
constexpr qsizetype kBandBytes = qsizetype(1) << 20;

enum ColourType : uchar { grey = 0, rgb = 2, rgba = 6 };

// How the rows of an image are stored: the PNG colour type and its channels of 8 bits.
struct Layout {
    ColourType type;
    int channels;
};

std::optional<Layout> layoutOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA8888:
        return Layout{rgba, 4};
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        return Layout{rgb, 3};
    case QImage::Format_Grayscale8:
        return Layout{grey, 1};
    default:
        return std::nullopt;
    }
}

void packRow(const QImage &image, int y, uchar *out) {
    const int w = image.width();
    const uchar *line = image.constScanLine(y);
    switch (image.format()) {
    case QImage::Format_ARGB32: {
        const auto *pixels = reinterpret_cast<const QRgb *>(line);
        for (int x = 0; x < w; ++x, out += 4) {
            const QRgb p = pixels[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
            out[3] = uchar(qAlpha(p));
        }
        return;
    }
    case QImage::Format_RGB32: {
        const auto *pixels = reinterpret_cast<const QRgb *>(line);
        for (int x = 0; x < w; ++x, out += 3) {
            const QRgb p = pixels[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
        }
        return;
    }
    case QImage::Format_RGBA8888:
        std::memcpy(out, line, size_t(w) * 4);
        return;
    case QImage::Format_RGB888:
        std::memcpy(out, line, size_t(w) * 3);
        return;
    default: // Grayscale8
        std::memcpy(out, line, size_t(w));
        return;
    }
}

// The Paeth filter for every row: the best of the five on photos, nearly so on drawings, and one
// fixed choice costs a fifth of trying them all.
void paethRow(const uchar *row, const uchar *up, uchar *out, size_t n, size_t bpp) {
    *out++ = 4;
    for (size_t i = 0; i < bpp; ++i)
        out[i] = uchar(row[i] - up[i]); // no left neighbour: the predictor is the byte above
    for (size_t i = bpp; i < n; ++i) {
        const int a = row[i - bpp];
        const int b = up[i];
        const int c = up[i - bpp];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = uchar(row[i] - predicted);
    }
}

void appendBigEndian(QByteArray &out, quint32 value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// One chunk: length, type, the data given in pieces, and the CRC of type and data.
void appendChunk(QByteArray &out, const char (&type)[5], std::initializer_list<QByteArrayView> pieces) {
    qsizetype length = 0;
    for (const QByteArrayView piece : pieces)
        length += piece.size();
    appendBigEndian(out, quint32(length));
    out.append(type, 4);
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef *>(type), 4);
    for (const QByteArrayView piece : pieces) {
        if (piece.isEmpty())
            continue; // zlib answers 0 for a null buffer, whatever the running CRC
        out.append(piece);
        crc = crc32_z(crc, reinterpret_cast<const Bytef *>(piece.data()), size_t(piece.size()));
    }
    appendBigEndian(out, quint32(crc));
}

quint32 bigEndian(const char *p) {
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

// The chunks Qt's writer puts before and after the pixels of `image` (colour profile,
// resolution, text…), read from its encoding of a one-pixel copy that keeps the metadata.
// Nothing when that encoding is not the plain 8-bit layout expected: Qt then writes the file.
struct Frame {
    QByteArray before; // after the header, before the pixel data
    QByteArray after;  // up to and including the end chunk
};

std::optional<Frame> frameOf(const QImage &image, ColourType type) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image.copy(0, 0, 1, 1)))
            return std::nullopt;
    }
    if (!bytes.startsWith(QByteArrayView(kSignature, 8)))
        return std::nullopt;
    Frame frame;
    bool header = false;
    bool pixels = false;
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const qsizetype length = bigEndian(bytes.constData() + at);
        if (length > bytes.size() - at - 12)
            return std::nullopt;
        const QByteArrayView name(bytes.constData() + at + 4, 4);
        const QByteArrayView chunk(bytes.constData() + at, length + 12);
        const char *data = bytes.constData() + at + 8;
        at += length + 12;
        if (name == "IHDR") {
            // 8 bits, the expected colour type, standard compression and filters, no interlacing.
            if (length != 13 || uchar(data[8]) != 8 || uchar(data[9]) != type || data[10] || data[11] || data[12])
                return std::nullopt;
            header = true;
        } else if (name == "IDAT") {
            pixels = true;
        } else if (name == "IEND") {
            frame.after.append(chunk);
            return header && pixels ? std::optional<Frame>(frame) : std::nullopt;
        } else if (name == "tRNS" || name == "sBIT" || (uchar(name[0]) & 0x20) == 0) {
            return std::nullopt; // a palette, a transparent colour or significant bits: not ours to copy
        } else {
            (pixels ? frame.after : frame.before).append(chunk);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> encode(const QImage &source, const RunContext &context) {
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied ? source.convertToFormat(QImage::Format_ARGB32) : source;
    const std::optional<Layout> layout = layoutOf(image.format());
    if (image.isNull() || !layout)
        return std::nullopt;
    const std::optional<Frame> frame = frameOf(image, layout->type);
    if (!frame)
        return std::nullopt;

    const int w = image.width();
    const int h = image.height();
    const size_t stride = size_t(w) * size_t(layout->channels);
    const int rowsPerBand = int(std::clamp<qsizetype>(kBandBytes / qsizetype(stride + 1), 1, h));
    const size_t bands = size_t((h + rowsPerBand - 1) / rowsPerBand);
    struct Band {
        QByteArray deflated;
        uLong adler = 0;
        size_t length = 0;
    };
    std::vector<Band> out(bands);
    std::atomic<bool> failed{false};
    Parallel::forEach(
        bands,
        [&](size_t i) {
            const int first = int(i) * rowsPerBand;
            const int end = std::min(h, first + rowsPerBand);
            std::vector<uchar> up(stride, 0);
            std::vector<uchar> row(stride);
            std::vector<uchar> filtered((stride + 1) * size_t(end - first));
            if (first > 0)
                packRow(image, first - 1, up.data());
            for (int y = first; y < end; ++y) {
                packRow(image, y, row.data());
                paethRow(row.data(), up.data(), filtered.data() + (stride + 1) * size_t(y - first), stride,
                         size_t(layout->channels));
                std::swap(row, up);
            }
            Band &band = out[i];
            band.length = filtered.size();
            band.adler = adler32_z(adler32_z(0, nullptr, 0), filtered.data(), filtered.size());
            z_stream z{};
            if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                failed = true;
                return;
            }
            // Every band but the last ends on a byte boundary without closing the stream, so the
            // next band's deflate data simply follows it.
            const int flush = i + 1 == bands ? Z_FINISH : Z_SYNC_FLUSH;
            band.deflated.resize(qsizetype(deflateBound(&z, uLong(filtered.size())) + 64));
            z.next_in = filtered.data();
            z.avail_in = uInt(filtered.size());
            int status = Z_OK;
            for (;;) {
                z.next_out = reinterpret_cast<Bytef *>(band.deflated.data()) + z.total_out;
                z.avail_out = uInt(band.deflated.size() - qsizetype(z.total_out));
                status = deflate(&z, flush);
                if (status == Z_STREAM_ERROR || (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_out > 0))
                    break;
                band.deflated.resize(band.deflated.size() * 2);
            }
            band.deflated.resize(qsizetype(z.total_out));
            deflateEnd(&z);
            if (status == Z_STREAM_ERROR)
                failed = true;
        },
        context);
    if (failed)
        return std::nullopt;

    uLong adler = adler32_z(0, nullptr, 0);
    qsizetype total = 0;
    for (const Band &band : out) {
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        total += band.deflated.size() + 12;
    }
    QByteArray file;
    file.reserve(total + frame->before.size() + frame->after.size() + 64);
    file.append(kSignature, 8);
    QByteArray header;
    appendBigEndian(header, quint32(w));
    appendBigEndian(header, quint32(h));
    header.append(char(8)).append(char(layout->type)).append(3, char(0));
    appendChunk(file, "IHDR", {header});
    file.append(frame->before);
    QByteArray checksum;
    appendBigEndian(checksum, quint32(adler));
    for (size_t i = 0; i < bands; ++i) {
        const QByteArrayView start =
            i == 0 ? QByteArrayView(reinterpret_cast<const char *>(kZlibHeader), 2) : QByteArrayView();
        const QByteArrayView end = i + 1 == bands ? QByteArrayView(checksum) : QByteArrayView();
        appendChunk(file, "IDAT", {start, out[i].deflated, end});
        out[i].deflated = QByteArray(); // the file holds it now
    }
    file.append(frame->after);
    return file;
}

} // namespace PngWriter
