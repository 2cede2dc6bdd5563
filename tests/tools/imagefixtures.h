#pragma once

// Small image files made on the fly for the image tool tests.

#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "tools/toolrunner.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace ImageFixtures {

inline QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Left half `left`, right half `right`: shows which way an image was turned.
inline QImage halves(QSize size, QColor left, QColor right) {
    QImage image = filled(size, right);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), left);
    return image;
}

inline QString save(const QImage &image, const QString &path, const char *format = nullptr, int quality = 95) {
    if (!image.save(path, format, quality))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

inline QString writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// A JPEG carrying an EXIF block whose only tag is the orientation.
inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation) {
    QByteArray jpeg = encoded(image, "jpeg");
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0\x2a\0\0\0\x08", 8);       // big-endian TIFF header, IFD at 8
    exif += QByteArray("\0\x01", 2);                   // one entry
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    exif += char(orientation >> 8);
    exif += char(orientation & 0xFF);
    exif += QByteArray("\0\0\0\0\0\0", 6); // padding, no next IFD
    QByteArray segment("\xFF\xE1", 2);
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    segment += exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims `w` × `h` RGBA pixels and whose data is a few bytes: what a
// decompression bomb looks like to a reader before it starts inflating.
inline QByteArray pngClaiming(quint32 w, quint32 h, char bitsPerSample = 8) {
    const auto chunk = [](const QByteArray &type, const QByteArray &data) -> QByteArray {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        out += type + data;
        QByteArray crc(4, '\0');
        qToBigEndian(crc32(type + data), crc.data());
        return out + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(w, header.data());
    qToBigEndian(h, header.data() + 4);
    header[8] = bitsPerSample;
    header[9] = 6;                                                  // RGBA
    const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4); // zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", {});
}

// The number of colour components of a baseline or progressive JPEG, 0 when none is found.
inline int jpegComponents(const QByteArray &jpeg) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i)
        if (quint8(jpeg[i]) == 0xFF && (quint8(jpeg[i + 1]) == 0xC0 || quint8(jpeg[i + 1]) == 0xC2))
            return quint8(jpeg[i + 9]);
    return 0;
}

// A CMYK JPEG made by ImageMagick, or an empty array when no real ImageMagick is at hand.
inline QByteArray cmykJpeg() {
    // Written with libjpeg itself, as print workflows do: four components and the Adobe marker,
    // whose inverted values (255 = no ink) give #C86432 with no black.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(16 * 4);
    for (int x = 0; x < 16; ++x) {
        row[size_t(x) * 4 + 0] = 200;
        row[size_t(x) * 4 + 1] = 100;
        row[size_t(x) * 4 + 2] = 50;
        row[size_t(x) * 4 + 3] = 255;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpegComponents(bytes) == 4 ? bytes : QByteArray();
}

inline QList<DroppedFile> inspected(const QStringList &paths) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return files;
}

// Runs a catalog tool through the runner, as the application and the command line do.
inline ToolResult run(const QString &id, const QStringList &paths, const ToolOptions &options = {}) {
    const auto tool = ToolRegistry::tool(id);
    if (!tool)
        qFatal("unknown tool %s", qPrintable(id));
    return ToolRunner::run(*tool, inspected(paths), options);
}

inline QStringList localPaths(const QList<QUrl> &urls) {
    QStringList paths;
    for (const QUrl &u : urls)
        paths << u.toLocalFile();
    return paths;
}

} // namespace ImageFixtures
