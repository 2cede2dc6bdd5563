#include "imagecodec.h"
#include "pngwriter.h"

#include "core/dynamiclibrary.h"
#include "core/tobrixerror.h"
#include "core/toolengine.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <gif_lib.h>
#include <libheif/heif.h>

#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace ImageCodec {

namespace {

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

ToolError unreadable(const QString &path) {
    return ToolError::badInput(QStringLiteral("Image illisible : ") + nameOf(path));
}

} // namespace

namespace {
const QString kTooLarge = QStringLiteral("Image trop grande : ");
}

bool isSizeRefusal(const ToolError &error) {
    return error.description().startsWith(kTooLarge);
}

void checkBound(const QString &path, QSize size, int bytesPerPixel) {
    const qint64 maxPixels = kMaxDecodedBytes / std::max(bytesPerPixel, 4);
    if (qint64(size.width()) * size.height() > maxPixels)
        throw ToolError::badInput(kTooLarge + QStringLiteral("%1 (%2 × %3 pixels ; %4 mégapixels au plus).")
                                                  .arg(nameOf(path))
                                                  .arg(size.width())
                                                  .arg(size.height())
                                                  .arg(maxPixels / 1'000'000));
}

namespace {

// libheif, opened at the first HEIC, HEIF or AVIF file.
#define HEIF_FUNCTIONS(F)                                                                                              \
    F(heif_check_filetype)                                                                                             \
    F(heif_context_alloc)                                                                                              \
    F(heif_context_encode_image)                                                                                       \
    F(heif_context_free)                                                                                               \
    F(heif_context_get_encoder_for_format)                                                                             \
    F(heif_context_get_primary_image_handle)                                                                           \
    F(heif_context_read_from_memory_without_copy)                                                                      \
    F(heif_context_write)                                                                                              \
    F(heif_decode_image)                                                                                               \
    F(heif_encoder_release)                                                                                            \
    F(heif_encoder_set_lossy_quality)                                                                                  \
    F(heif_image_add_plane)                                                                                            \
    F(heif_image_create)                                                                                               \
    F(heif_image_get_height)                                                                                           \
    F(heif_image_get_plane)                                                                                            \
    F(heif_image_get_plane_readonly)                                                                                   \
    F(heif_image_get_width)                                                                                            \
    F(heif_image_handle_get_height)                                                                                    \
    F(heif_image_handle_get_width)                                                                                     \
    F(heif_image_handle_has_alpha_channel)                                                                             \
    F(heif_image_handle_release)                                                                                       \
    F(heif_image_release)                                                                                              \
    F(heif_init)
DYNAMIC_TABLE(Heif, HEIF_FUNCTIONS)

const Heif &heif() {
    static const Heif api = [] {
        Heif h;
        if (h.open("libheif.so.1"))
            h.heif_init(nullptr);
        return h;
    }();
    if (!api.loaded)
        throw ToolError::failed(QStringLiteral(
            "Bibliothèque libheif introuvable : les images HEIC, HEIF et AVIF ne peuvent pas être traitées."));
    return api;
}

void setUpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt's own 128 MB guard would refuse ordinary 9000 × 8000 photos; our pixel bound is
        // checked before decoding, so Qt only needs room for that bound in 16-bit RGBA.
        QImageReader::setAllocationLimit(int(kMaxPixels * 8 / (1024 * 1024)) + 64);
    });
}

// The file's bytes, mapped; empty when it is not a readable, non-empty regular file.
class MappedFile {
public:
    explicit MappedFile(const QString &path) : m_file(path) {
        if (!QFileInfo(path).isFile() || !m_file.open(QIODevice::ReadOnly) || m_file.size() <= 0)
            return;
        m_data = m_file.map(0, m_file.size());
        if (m_data)
            m_size = m_file.size();
    }
    const uchar *data() const { return m_data; }
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArray bytes() const { return QByteArray::fromRawData(reinterpret_cast<const char *>(m_data), m_size); }

private:
    QFile m_file;
    uchar *m_data = nullptr;
    qint64 m_size = 0;
};

bool isHeifContainer(const MappedFile &f) {
    if (f.size() < 12 || std::memcmp(f.data() + 4, "ftyp", 4) != 0)
        return false;
    return heif().heif_check_filetype(f.data(), int(qMin<qint64>(f.size(), 4096))) != heif_filetype_no;
}

// True when the JPEG's last scan is followed by its end-of-image marker. libjpeg fills a cut
// file with grey and only warns, so a truncated download would otherwise come out as a
// half-grey picture that looks like a success.
bool jpegIsComplete(const uchar *d, qint64 n) {
    qint64 i = 2;
    while (i + 1 < n) {
        if (d[i] != 0xFF)
            return true; // not a marker: leave the verdict to the decoder
        while (i + 1 < n && d[i + 1] == 0xFF)
            ++i;
        if (i + 1 >= n)
            return false;
        const uchar marker = d[i + 1];
        i += 2;
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 1 >= n)
            return false;
        const int length = (d[i] << 8) | d[i + 1];
        if (length < 2)
            return true;
        i += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: only stuffed bytes (FF 00) and restart markers may appear inside.
        while (i + 1 < n &&
               !(d[i] == 0xFF && d[i + 1] != 0x00 && d[i + 1] != 0xFF && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7)))
            ++i;
    }
    return false;
}

// True when the GIF's first image (the one the tools decode) is there whole, up to the end of its
// pixel data. Qt's reader draws a cut frame as far as the data goes and calls it a success, like
// libjpeg, so a cut file would come out with its lower part blank.
bool gifFirstFrameIsComplete(const uchar *d, qint64 n) {
    if (n < 13)
        return false;
    qint64 i = 13;
    if (d[10] & 0x80)
        i += 3 * (qint64(1) << ((d[10] & 7) + 1));
    // Data sub-blocks: a size byte, that many bytes, until a size of 0.
    const auto skipBlocks = [&](qint64 at) -> qint64 {
        while (at < n && d[at] != 0)
            at += 1 + d[at];
        return at < n ? at + 1 : -1;
    };
    while (i < n) {
        if (d[i] == 0x21) { // extension: its label, then its sub-blocks
            i = i + 2 <= n ? skipBlocks(i + 2) : -1;
        } else if (d[i] == 0x2C) { // image descriptor, local colour table, LZW code size, pixel data
            if (i + 10 > n)
                return false;
            qint64 at = i + 10;
            if (d[i + 9] & 0x80)
                at += 3 * (qint64(1) << ((d[i + 9] & 7) + 1));
            return at + 1 <= n && skipBlocks(at + 1) > 0;
        } else {
            return false; // the trailer before any image, or not a block at all
        }
        if (i < 0)
            return false;
    }
    return false;
}

struct HeifDeleter {
    void operator()(heif_context *c) const { heif().heif_context_free(c); }
    void operator()(heif_image_handle *h) const { heif().heif_image_handle_release(h); }
    void operator()(heif_image *i) const { heif().heif_image_release(i); }
    void operator()(heif_encoder *e) const { heif().heif_encoder_release(e); }
};
template <typename T> using HeifPtr = std::unique_ptr<T, HeifDeleter>;

struct HeifSource {
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> handle;
};

HeifSource openHeif(const QString &path, const MappedFile &f) {
    HeifSource s{HeifPtr<heif_context>(heif().heif_context_alloc()), {}};
    if (!s.context ||
        heif().heif_context_read_from_memory_without_copy(s.context.get(), f.data(), size_t(f.size()), nullptr).code !=
            heif_error_Ok)
        throw unreadable(path);
    heif_image_handle *handle = nullptr;
    if (heif().heif_context_get_primary_image_handle(s.context.get(), &handle).code != heif_error_Ok || !handle)
        throw unreadable(path);
    s.handle.reset(handle);
    return s;
}

// libheif applies the container's rotation and mirroring while decoding.
QImage decodeHeif(const QString &path, const MappedFile &f) {
    const HeifSource s = openHeif(path, f);
    checkBound(path, {heif().heif_image_handle_get_width(s.handle.get()),
                      heif().heif_image_handle_get_height(s.handle.get())});
    const bool alpha = heif().heif_image_handle_has_alpha_channel(s.handle.get());
    heif_image *decoded = nullptr;
    if (heif().heif_decode_image(s.handle.get(), &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !decoded)
        throw unreadable(path);
    const HeifPtr<heif_image> image(decoded);
    int stride = 0;
    const uint8_t *plane = heif().heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int w = heif().heif_image_get_width(decoded, heif_channel_interleaved);
    const int h = heif().heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        throw unreadable(path);
    QImage result = QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    if (result.isNull())
        throw unreadable(path);
    return result;
}

// What the reader's pixels will take, at least the 4 bytes every tool works in.
// A cut or damaged stream can make a reader report a format number outside Qt's table (the JPEG
// reader hands back whatever its half-read header left), which QImage::toPixelFormat would index
// with: anything unknown counts as the 4 bytes every tool works in.
int bytesPerPixel(const QImageReader &reader) {
    const int format = int(reader.imageFormat());
    if (format <= int(QImage::Format_Invalid) || format >= int(QImage::NImageFormats))
        return 4;
    return std::max(4, QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel() / 8);
}

void configure(QImageReader &reader) {
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
}

QSize orientedSize(const QImageReader &reader) {
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

// A fresh image with the same pixels and colour space but none of the decoder's text keys,
// so that nothing from the source file (comments, software tags) reaches what we write.
QImage withoutMetadata(const QImage &image) {
    if (image.textKeys().isEmpty())
        return image;
    QImage fresh(image.size(), image.format());
    if (fresh.isNull())
        return image;
    const qsizetype rowBytes = qMin(fresh.bytesPerLine(), image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(fresh.scanLine(y), image.constScanLine(y), size_t(rowBytes));
    fresh.setColorTable(image.colorTable());
    fresh.setColorSpace(image.colorSpace());
    return fresh;
}

// The tools draw on untagged surfaces and write untagged files, which every viewer reads as
// sRGB: a photo in another space (Adobe RGB, Display P3) has its pixels converted once here, so
// its colours stay what they were instead of shifting by tens of levels when the profile is lost.
QImage inSrgb(QImage image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

// The biggest shrink by 2, 4 or 8 that keeps both sides at or above `atLeast`, as the size to
// ask the JPEG reader for (in the file's own orientation); nothing when no shrink applies.
std::optional<QSize> shrunkJpegSize(const QImageReader &reader, QSize atLeast) {
    if (!atLeast.isValid() || atLeast.isEmpty())
        return std::nullopt;
    const QSize raw = reader.size();
    if (!raw.isValid())
        return std::nullopt;
    QSize want = atLeast;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        want.transpose();
    int denom = 1;
    for (int d : {8, 4, 2}) {
        if (raw.width() / d >= want.width() && raw.height() / d >= want.height()) {
            denom = d;
            break;
        }
    }
    if (denom == 1)
        return std::nullopt;
    return QSize(raw.width() / denom, raw.height() / denom);
}

QImage decodeWithQt(const QString &path, const MappedFile &f, QSize atLeast) {
    QByteArray bytes = f.bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    configure(reader);
    const QSize size = orientedSize(reader);
    const int depth = bytesPerPixel(reader);
    if (size.isValid())
        checkBound(path, size, depth);
    if (reader.format() == "gif" && !gifFirstFrameIsComplete(f.data(), f.size()))
        throw unreadable(path);
    if (reader.format() == "jpeg") {
        if (!jpegIsComplete(f.data(), f.size()))
            throw unreadable(path);
        if (const auto shrunk = shrunkJpegSize(reader, atLeast)) {
            // Below Qt's high-quality threshold the JPEG reader shrinks during the DCT, which
            // is both faster and smoother than decoding everything and scaling afterwards.
            reader.setQuality(49);
            reader.setScaledSize(*shrunk);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        throw unreadable(path);
    checkBound(path, image.size(), std::max(4, image.depth() / 8));
    return inSrgb(withoutMetadata(image));
}

} // namespace

std::optional<ImageType> utType(const QString &ext) {
    if (ext == u"png")
        return ImageType::png;
    if (ext == u"jpg" || ext == u"jpeg")
        return ImageType::jpeg;
    if (ext == u"tiff" || ext == u"tif")
        return ImageType::tiff;
    if (ext == u"heic" || ext == u"heif")
        return ImageType::heic;
    if (ext == u"gif")
        return ImageType::gif;
    if (ext == u"bmp")
        return ImageType::bmp;
    return std::nullopt;
}

QSize probe(const QString &path) {
    setUpOnce();
    const MappedFile f(path);
    if (f.isEmpty())
        throw unreadable(path);
    if (isHeifContainer(f)) {
        const HeifSource s = openHeif(path, f);
        const QSize size(heif().heif_image_handle_get_width(s.handle.get()),
                         heif().heif_image_handle_get_height(s.handle.get()));
        if (size.isEmpty())
            throw unreadable(path);
        checkBound(path, size);
        return size;
    }
    QByteArray bytes = f.bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    configure(reader);
    if (!reader.canRead())
        throw unreadable(path);
    const QSize size = orientedSize(reader);
    if (!size.isValid() || size.isEmpty())
        return load(path).size();
    checkBound(path, size, bytesPerPixel(reader));
    return size;
}

qint64 decodedBytes(const QString &path) {
    setUpOnce();
    const MappedFile f(path);
    if (f.isEmpty())
        return 0;
    if (isHeifContainer(f)) {
        try {
            return qint64(probe(path).width()) * probe(path).height() * 4;
        } catch (const ToolError &) {
            return 0;
        }
    }
    QByteArray bytes = f.bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    configure(reader);
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    return qint64(size.width()) * size.height() * bytesPerPixel(reader);
}

namespace {

// A few GB for all images in work at once: a batch of very large images takes turns.
constexpr qint64 kMemoryBudget = qint64(3) << 30;

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    qint64 used = 0;
    qint64 peak = 0;
};

Budget &budgetState() {
    static Budget b;
    return b;
}

} // namespace

MemoryGrant::MemoryGrant(qint64 bytes, const RunContext &context)
    : m_bytes(std::clamp<qint64>(bytes, 0, kMemoryBudget)) {
    Budget &b = budgetState();
    std::unique_lock lock(b.mutex);
    while (b.used + m_bytes > kMemoryBudget) {
        b.freed.wait_for(lock, std::chrono::milliseconds(100));
        if (context.isCancelled()) {
            m_bytes = 0;
            lock.unlock();
            context.checkCancelled();
        }
    }
    b.used += m_bytes;
    b.peak = std::max(b.peak, b.used);
}

MemoryGrant::~MemoryGrant() {
    Budget &b = budgetState();
    {
        std::lock_guard lock(b.mutex);
        b.used -= m_bytes;
    }
    b.freed.notify_all();
}

qint64 MemoryGrant::budget() {
    return kMemoryBudget;
}

qint64 MemoryGrant::inUse() {
    std::lock_guard lock(budgetState().mutex);
    return budgetState().used;
}

qint64 MemoryGrant::peak() {
    std::lock_guard lock(budgetState().mutex);
    return budgetState().peak;
}

QImage load(const QString &path, QSize atLeast) {
    setUpOnce();
    const MappedFile f(path);
    if (f.isEmpty())
        throw unreadable(path);
    if (isHeifContainer(f))
        return decodeHeif(path, f);
    return decodeWithQt(path, f, atLeast);
}

QImage surface(QSize size) {
    if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    return image;
}

namespace {

ToolError cannotCreate() {
    return ToolError::failed(QStringLiteral("Création du fichier impossible."));
}
ToolError cannotWrite() {
    return ToolError::failed(QStringLiteral("Écriture de l'image échouée."));
}

int percent(double quality) {
    return int(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
}

// Formats without an alpha channel would turn transparent pixels black: they get the white of
// a page behind them instead.
QImage onWhite(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        throw cannotCreate();
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    return flat;
}

// Whether every pixel is fully opaque. The usual layouts are read in place (the alpha of a
// whole row is gathered before it is tested); others through a converted copy.
bool allOpaque(const QImage &image) {
    const int w = image.width();
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            quint32 all = ~0u;
            for (int x = 0; x < w; ++x)
                all &= row[x];
            if (qAlpha(all) != 255)
                return false;
        }
        return true;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        for (int y = 0; y < image.height(); ++y) {
            const uchar *row = image.constScanLine(y);
            uchar all = 0xff;
            for (int x = 0; x < w; ++x)
                all &= row[4 * x + 3];
            if (all != 0xff)
                return false;
        }
        return true;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint16 *>(image.constScanLine(y));
            quint16 all = 0xffff;
            for (int x = 0; x < w; ++x)
                all &= row[4 * x + 3];
            if (all != 0xffff)
                return false;
        }
        return true;
    default:
        return allOpaque(image.convertToFormat(image.depth() > 32 ? QImage::Format_RGBA64 : QImage::Format_ARGB32));
    }
}

// An image whose alpha channel is opaque everywhere, in the same depth without the channel:
// a PNG then stores three channels instead of four, smaller and quicker to write. Palettes
// stay as they are.
QImage withoutOpaqueAlpha(const QImage &image) {
    if (!image.hasAlphaChannel() || image.colorCount() > 0 || !allOpaque(image))
        return image;
    return image.convertToFormat(image.depth() > 32 ? QImage::Format_RGBX64 : QImage::Format_RGB32);
}

// The output file, written straight to its descriptor. Encoders report a failed write in their
// own way or not at all (libtiff prints "Write error" and goes on, and QFile::close forgets an
// earlier error once its own flush succeeds), so the first failure is kept here with its errno and
// every writer ends with finish(), which throws it.
class OutputFile : public QIODevice {
public:
    explicit OutputFile(const QString &path) : m_path(path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0)
            throw FileSystemError::writeFailed(path, errno);
        QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    ~OutputFile() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isSequential() const override { return false; }
    qint64 size() const override {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    }
    bool failed() const { return m_errno != 0; }

    // Closes the file; throws the first write error, or the close's (a network file system
    // reports a full disk there).
    void finish() {
        QIODevice::close();
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0 && !m_errno)
            m_errno = errno;
        if (m_errno)
            throw FileSystemError::writeFailed(m_path, m_errno);
    }
    // The encoder failed on its own: its write error when there was one, else `otherwise`.
    [[noreturn]] void fail(const ToolError &otherwise) {
        if (m_errno)
            throw FileSystemError::writeFailed(m_path, m_errno);
        throw otherwise;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const ssize_t n = ::pread(m_fd, data, size_t(maxSize), off_t(pos()));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char *data, qint64 length) override {
        if (m_errno)
            return -1;
        const off_t at = off_t(pos());
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(m_fd, data + done, size_t(length - done), at + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : ENOSPC;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    QString m_path;
    int m_fd = -1;
    int m_errno = 0;
};

void writeWithQt(const QImage &image, const QString &path, const QByteArray &format, std::optional<double> quality) {
    OutputFile file(path);
    QImageWriter writer(&file, format);
    if (!writer.canWrite())
        throw cannotCreate();
    if (quality)
        writer.setQuality(percent(*quality));
    if (!writer.write(image))
        file.fail(cannotWrite());
    file.finish();
}

void writeBytes(const QByteArray &bytes, const QString &path) {
    OutputFile file(path);
    if (file.write(bytes) != bytes.size())
        file.fail(cannotWrite());
    file.finish();
}

heif_error writeChunk(heif_context *, const void *data, size_t size, void *userdata) {
    auto *file = static_cast<OutputFile *>(userdata);
    if (file->write(static_cast<const char *>(data), qint64(size)) != qint64(size))
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void writeHeif(const QImage &source, const QString &path, heif_compression_format format, double quality) {
    HeifPtr<heif_context> context(heif().heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    if (!context ||
        heif().heif_context_get_encoder_for_format(context.get(), format, &rawEncoder).code != heif_error_Ok ||
        !rawEncoder)
        throw cannotCreate();
    const HeifPtr<heif_encoder> encoder(rawEncoder);
    heif().heif_encoder_set_lossy_quality(encoder.get(), percent(quality));

    const bool alpha = source.hasAlphaChannel();
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image *rawImage = nullptr;
    if (pixels.isNull() ||
        heif().heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
                .code != heif_error_Ok)
        throw cannotCreate();
    const HeifPtr<heif_image> image(rawImage);
    if (heif().heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8).code !=
        heif_error_Ok)
        throw cannotCreate();
    int stride = 0;
    uint8_t *plane = heif().heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        throw cannotCreate();
    const size_t rowBytes = size_t(pixels.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), rowBytes);

    if (heif().heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code !=
        heif_error_Ok)
        throw cannotWrite();
    OutputFile file(path);
    heif_writer writer{1, writeChunk};
    if (heif().heif_context_write(context.get(), &writer, &file).code != heif_error_Ok)
        file.fail(cannotWrite());
    file.finish();
}

int writeGifBytes(GifFileType *gif, const GifByteType *data, int length) {
    auto *file = static_cast<OutputFile *>(gif->UserData);
    return int(file->write(reinterpret_cast<const char *>(data), length));
}

// Pictures with few colours (logos, screenshots, drawings) keep them exactly.
bool exactPalette(const QImage &rgba, int room, GifColorType *colours, std::vector<GifByteType> &indices) {
    QHash<quint32, int> index;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (row[4 * x + 3] < 128)
                continue;
            const quint32 key = (quint32(row[4 * x]) << 16) | (quint32(row[4 * x + 1]) << 8) | row[4 * x + 2];
            auto it = index.find(key);
            if (it == index.end()) {
                if (index.size() == room)
                    return false;
                const int i = int(index.size());
                colours[i] = {GifByteType(row[4 * x]), GifByteType(row[4 * x + 1]), GifByteType(row[4 * x + 2])};
                it = index.insert(key, i);
            }
            indices[size_t(y) * size_t(rgba.width()) + size_t(x)] = GifByteType(*it);
        }
    }
    return true;
}

// giflib's median cut works on 5 bits per channel, which turns white into (248, 248, 248):
// each palette entry becomes the true mean of the pixels mapped to it.
void refinePalette(const std::vector<GifByteType> &red, const std::vector<GifByteType> &green,
                   const std::vector<GifByteType> &blue, const std::vector<GifByteType> &indices,
                   GifColorType *colours) {
    std::array<quint64, 256> r{}, g{}, b{}, n{};
    for (size_t i = 0; i < indices.size(); ++i) {
        const GifByteType k = indices[i];
        r[k] += red[i];
        g[k] += green[i];
        b[k] += blue[i];
        ++n[k];
    }
    for (int k = 0; k < 256; ++k)
        if (n[size_t(k)])
            colours[k] = {GifByteType((r[size_t(k)] + n[size_t(k)] / 2) / n[size_t(k)]),
                          GifByteType((g[size_t(k)] + n[size_t(k)] / 2) / n[size_t(k)]),
                          GifByteType((b[size_t(k)] + n[size_t(k)] / 2) / n[size_t(k)])};
}

// GIF holds at most 256 colours: beyond that the picture is quantised (median cut), and the
// last index is kept for pixels that are mostly transparent.
void writeGif(const QImage &source, const QString &path) {
    const QImage pixels = source.convertToFormat(QImage::Format_RGBA8888);
    if (pixels.isNull() || pixels.width() > 65535 || pixels.height() > 65535)
        throw cannotCreate();
    const int w = pixels.width();
    const int h = pixels.height();
    const size_t count = size_t(w) * size_t(h);
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    bool transparent = false;
    for (int y = 0; y < h; ++y) {
        const uchar *row = pixels.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            red[i] = row[4 * x];
            green[i] = row[4 * x + 1];
            blue[i] = row[4 * x + 2];
            transparent = transparent || row[4 * x + 3] < 128;
        }
    }
    GifColorType colours[256] = {};
    const int room = transparent ? 255 : 256;
    if (!exactPalette(pixels, room, colours, indices)) {
        int colourCount = room;
        {
            // giflib's quantiser predates thread-safety guarantees; one at a time.
            static std::mutex quantiserLock;
            const std::lock_guard lock(quantiserLock);
            if (GifQuantizeBuffer(unsigned(w), unsigned(h), &colourCount, red.data(), green.data(), blue.data(),
                                  indices.data(), colours) == GIF_ERROR)
                throw cannotWrite();
        }
        refinePalette(red, green, blue, indices, colours);
    }
    if (transparent) {
        for (int y = 0; y < h; ++y) {
            const uchar *row = pixels.constScanLine(y);
            for (int x = 0; x < w; ++x)
                if (row[4 * x + 3] < 128)
                    indices[size_t(y) * size_t(w) + size_t(x)] = 255;
        }
    }

    OutputFile file(path);
    int error = 0;
    GifFileType *gif = EGifOpen(&file, writeGifBytes, &error);
    if (!gif)
        file.fail(cannotCreate());
    ColorMapObject *map = GifMakeMapObject(256, colours);
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, 255};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(w), w) == GIF_OK;
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (map)
        GifFreeMapObject(map);
    if (!ok)
        file.fail(cannotWrite());
    file.finish();
}

void encode(const QImage &image, const QString &path, ImageType type, double quality, const RunContext &context);

} // namespace

void write(const QImage &image, const QString &path, ImageType type, double quality, const RunContext &context) {
    setUpOnce();
    if (image.isNull())
        throw cannotCreate();
    // Encoders cannot be stopped half-way without the libraries complaining on standard error
    // (libpng prints its write errors itself): the run is asked before one starts.
    context.checkCancelled();
    try {
        encode(image, path, type, quality, context);
    } catch (...) {
        // A cut file must not pass for a picture (the name was the caller's claim).
        QFile::remove(path);
        throw;
    }
}

void writeFile(const QByteArray &bytes, const QString &path) {
    try {
        writeBytes(bytes, path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

namespace {

void encode(const QImage &image, const QString &path, ImageType type, double quality, const RunContext &context) {
    switch (type) {
    case ImageType::png: {
        // PNG is lossless. 8-bit images are compressed on every core; others go to Qt's writer,
        // whose "quality" becomes zlib's level ((100 − q) × 9 / 91 → 2): 2–3× faster than its
        // default level for files a few percent larger.
        const QImage png = withoutOpaqueAlpha(image);
        if (const std::optional<QByteArray> bytes = PngWriter::encode(png, context))
            return writeBytes(*bytes, path);
        return writeWithQt(png, path, "png", 0.7);
    }
    case ImageType::jpeg:
        return writeWithQt(onWhite(image), path, "jpeg", quality);
    case ImageType::tiff:
        return writeWithQt(image, path, "tiff", quality);
    case ImageType::bmp:
        return writeWithQt(onWhite(image), path, "bmp", quality);
    case ImageType::webp:
        return writeWithQt(image, path, "webp", quality);
    case ImageType::heic:
        return writeHeif(image, path, heif_compression_HEVC, quality);
    case ImageType::avif:
        return writeHeif(image, path, heif_compression_AV1, quality);
    case ImageType::gif:
        return writeGif(image, path);
    }
    throw cannotCreate();
}

} // namespace

} // namespace ImageCodec
