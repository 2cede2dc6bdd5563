#pragma once

#include "core/runcontext.h"
#include "core/toolengine.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Reading and writing image files for the image tools: Qt's readers and writers for the common
// formats, libheif for HEIC/HEIF/AVIF, giflib for writing GIF. Every function is thread-safe.
namespace ImageCodec {

enum class ImageType { png, jpeg, tiff, heic, gif, bmp, webp, avif };

// Images above this many pixels are refused: a 1 GB surface per image is the most a run may
// hold per worker, and anything larger is far more likely a decompression bomb than a photo.
inline constexpr qint64 kMaxPixels = 250'000'000;

// The same bound in bytes: an image whose decoded pixels take more (16-bit images, 8 bytes a
// pixel) is refused at a proportionally lower pixel count.
inline constexpr qint64 kMaxDecodedBytes = kMaxPixels * 4;

// Throws the refusal for an image of `size` pixels of `bytesPerPixel` bytes above the bounds:
// "Image trop grande : <name> (W × H pixels ; 250 mégapixels au plus).", the count lowered for
// deeper pixels, `path` naming the image it is made from.
void checkBound(const QString &path, QSize size, int bytesPerPixel = 4);
// Whether `error` is that refusal (as opposed to an unreadable file).
bool isSizeRefusal(const ToolError &error);

// The type the tools write for a lower-cased extension; nothing for extensions they do not write.
std::optional<ImageType> utType(const QString &ext);

// The size of the first frame as it will be decoded (orientation applied), read from the
// header where the format allows. Throws what `load` throws for unreadable or oversized images.
QSize probe(const QString &path);

// Decodes the first frame, upright (EXIF orientation applied), without any of the file's
// metadata. `atLeast` lets a JPEG be decoded already shrunk by 2, 4 or 8 as long as both sides
// stay at or above it. Throws ToolError::badInput "Image illisible : <name>" or a refusal for
// images above kMaxPixels.
QImage load(const QString &path, QSize atLeast = {});

// The memory an image's decoded pixels take, from its header (at least 4 bytes a pixel); 0 when
// the header does not tell.
qint64 decodedBytes(const QString &path);

// A share of the memory that images being processed at the same time may take together, in all
// runs of this process (a few GB): taken before an image of a batch is worked on, given back
// when the grant ends. Waits while others hold it, until the run is cancelled (then throws
// ToolError::cancelled). A request above the whole budget waits for all of it.
class MemoryGrant {
public:
    MemoryGrant(qint64 bytes, const RunContext &context);
    ~MemoryGrant();
    MemoryGrant(const MemoryGrant &) = delete;
    MemoryGrant &operator=(const MemoryGrant &) = delete;

    static qint64 budget();
    // What the grants alive now hold, and the most they ever held together (for tests).
    static qint64 inUse();
    static qint64 peak();

private:
    qint64 m_bytes = 0;
};

// A transparent 8-bit RGBA premultiplied surface; a null image when it cannot be made.
QImage surface(QSize size);

// Encodes `image` at `path` (which may already exist and is then replaced). `quality` is the
// lossy quality from 0 to 1; PNG ignores it, and stores an image without transparency as RGB. JPEG
// and BMP, which have no alpha, get transparent pixels composited on white. Every write and the
// final close are checked: on failure the file at `path` is removed and the error thrown is
// FileSystemError::writeFailed (a full disk: "Espace disque insuffisant dans « FOLDER ».") or
// ToolError::failed "Création du fichier impossible." / "Écriture de l'image échouée." when the
// encoder itself gives up; ToolError::cancelled when the run is cancelled before the encoding starts.
void write(const QImage &image, const QString &path, ImageType type, double quality, const RunContext &context = {});

// Writes `bytes` at `path` with the same checks and clean-up as write() (text beside an image).
void writeFile(const QByteArray &bytes, const QString &path);

} // namespace ImageCodec
