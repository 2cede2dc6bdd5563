#include "pdftools.h"

#include "core/dest.h"
#include "core/dynamiclibrary.h"
#include "core/formats.h"
#include "core/parallel.h"
#include "core/toolregistry.h"
#include "imagecodec.h"
#include "ocr.h"
#include "pdfengine.h"
#include "pdfsign.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace PDFTools {

namespace {

using PdfEngine::OpenStatus;

// --- The engine module ---------------------------------------------------------------------------

QStringList moduleCandidates() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    const QString name = QString::fromLatin1(PdfEngine::kModuleName);
    return {dir + u'/' + name, dir + QStringLiteral("/../" TOBRIX_MODULE_LIBDIR "/") + name,
            QStringLiteral(TOBRIX_MODULE_BUILD_DIR "/") + name};
}

PdfEngine::Engine &engine() {
    static const std::unique_ptr<PdfEngine::Engine> loaded = []() -> std::unique_ptr<PdfEngine::Engine> {
        for (const QString &path : moduleCandidates()) {
            if (!QFileInfo::exists(path))
                continue;
            void *module = DynamicLibrary::open(QFile::encodeName(path).constData());
            PdfEngine::Factory factory = nullptr;
            if (DynamicLibrary::resolve(module, factory, PdfEngine::kFactoryName))
                return std::unique_ptr<PdfEngine::Engine>(factory());
        }
        return nullptr;
    }();
    if (!loaded)
        throw ToolError::failed(QStringLiteral("Outils PDF indisponibles : le module %1 est introuvable.")
                                    .arg(QString::fromLatin1(PdfEngine::kModuleName)));
    return *loaded;
}

PdfEngine::Control controlOf(const RunContext &context) {
    return {[context](double v) { context.report(v); }, [context] { return context.isCancelled(); }};
}

// --- Inputs ----------------------------------------------------------------------------------------

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

QString stem(const QString &path) {
    return QFileInfo(path).completeBaseName().isEmpty() ? nameOf(path) : QFileInfo(path).completeBaseName();
}

bool isPdf(const DroppedFile &f) {
    return f.ext == u"pdf"_s;
}

QList<DroppedFile> pdfsOf(const QList<DroppedFile> &files) {
    QList<DroppedFile> pdfs;
    for (const DroppedFile &f : files)
        if (isPdf(f))
            pdfs << f;
    return pdfs;
}

ToolError openError(const QString &path, OpenStatus status) {
    if (status == OpenStatus::locked)
        return ToolError::badInput(QStringLiteral("PDF protégé par mot de passe : %1.").arg(nameOf(path)));
    return ToolError::badInput(QStringLiteral("PDF illisible : %1.").arg(nameOf(path)));
}

// The first dropped PDF: noInput when there is none, a French refusal when it is encrypted or
// cannot be read.
QString firstPdf(const QList<DroppedFile> &files) {
    for (const DroppedFile &f : files)
        if (isPdf(f))
            return f.path();
    throw ToolError::noInput();
}

std::unique_ptr<PdfEngine::Document> openDocument(const QString &path) {
    OpenStatus status = OpenStatus::unreadable;
    auto doc = engine().open(path, &status);
    if (!doc)
        throw openError(path, status);
    if (doc->pageCount() <= 0)
        throw ToolError::badInput(QStringLiteral("PDF sans page : %1.").arg(nameOf(path)));
    return doc;
}

// The page count of a PDF about to be assembled, split or protected; a French refusal when it
// is encrypted, unreadable or empty.
int checkedPageCount(const QString &path) {
    OpenStatus status = OpenStatus::unreadable;
    const int pages = engine().pageCount(path, &status);
    if (pages < 0)
        throw openError(path, status);
    if (pages == 0)
        throw ToolError::badInput(QStringLiteral("PDF sans page : %1.").arg(nameOf(path)));
    return pages;
}

// --- Outputs ---------------------------------------------------------------------------------------

// An output file claimed beside an input (created empty, so that no other run takes the name);
// the run adopts it at once. Unless the run keeps it, it goes when the run ends with an error: a
// failed run leaves no empty or half-written file.
class Output {
public:
    Output(const QString &input, const QString &ext, const QString &suffix, const RunContext &context)
        : m_path(Dest::claim(input, ext, suffix)) {
        context.adopt(m_path);
    }
    ~Output() {
        if (!m_kept)
            QFile::remove(m_path);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    operator const QString &() const { return m_path; }
    const QString &keep() {
        m_kept = true;
        return m_path;
    }

private:
    QString m_path;
    bool m_kept = false;
};

// A folder the run made, removed with what it holds unless the run keeps it.
class OutputFolder {
public:
    OutputFolder(const QString &input, const QString &name, const RunContext &context)
        : m_path(Dest::folder(input, name)) {
        context.adopt(m_path);
    }
    ~OutputFolder() {
        if (!m_kept)
            QDir(m_path).removeRecursively();
    }
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    operator const QString &() const { return m_path; }
    const QString &keep() {
        m_kept = true;
        return m_path;
    }

private:
    QString m_path;
    bool m_kept = false;
};

// The error for an engine failure: the system's reason when it refused a write (a full disk
// names the folder), else `fallback`.
[[noreturn]] void throwFailure(const PdfEngine::Failure &failure, const ToolError &fallback) {
    if (failure.errnum != 0)
        throw FileSystemError::writeFailed(failure.path, failure.errnum);
    throw fallback;
}

// Writes `bytes` over the claimed file at `path`, every write checked, synced and closed before
// it counts as written.
void writeBytes(const QString &path, const QByteArray &bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError::writeFailed(path, errno);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw FileSystemError::writeFailed(path, err);
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        ::close(fd);
        throw FileSystemError::writeFailed(path, err);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw FileSystemError::writeFailed(path, errno);
}

void writeText(const QString &path, const QString &text) {
    writeBytes(path, text.toUtf8());
}

// The width of page numbers in file names: three digits, more when the document has more pages,
// so that the names sort in page order.
int pageDigits(int pages) {
    return std::max(3, int(QString::number(pages).size()));
}

// --- Pages on both cores ---------------------------------------------------------------------------

// Runs work(document, page) for every page of `path` on the shared parallel loop. Poppler
// documents are not shared between threads: each worker borrows an open copy of its own.
template <typename Work> void forEachPage(const QString &path, int pages, const RunContext &context, Work &&work) {
    std::mutex lock;
    std::vector<std::unique_ptr<PdfEngine::Document>> idle;
    std::atomic<int> done{0};
    Parallel::forEach(
        size_t(std::max(pages, 0)),
        [&](size_t page) {
            std::unique_ptr<PdfEngine::Document> doc;
            {
                const std::lock_guard guard(lock);
                if (!idle.empty()) {
                    doc = std::move(idle.back());
                    idle.pop_back();
                }
            }
            if (!doc)
                doc = openDocument(path);
            work(*doc, int(page));
            {
                const std::lock_guard guard(lock);
                idle.push_back(std::move(doc));
            }
            context.report(double(done.fetch_add(1) + 1) / pages);
        },
        context);
}

// --- Drawing pages within bounds -------------------------------------------------------------------

// Pages as pictures: at most this many pixels, whatever the page's size (a page of 7 900 pt
// drawn at 2 × would take a gigabyte, and two or more are drawn at once); larger pages are drawn
// smaller.
constexpr qint64 kMaxExportPixels = 64'000'000;
// Recognition reads best near 300 dpi; past ~50 megapixels it gains nothing and only grows.
constexpr double kOcrScale = 300.0 / 72.0;
constexpr qint64 kMaxOcrPixels = 50'000'000;
// Bytes per drawn pixel while a page is drawn and worked on: Poppler's bitmap and the image made
// of it, then what the encoder (or the recogniser: its own copies, grey and black-and-white
// versions) holds beside it.
constexpr qint64 kExportBytesPerPixel = 12;
constexpr qint64 kOcrBytesPerPixel = 16;

// Under an address-space limit (ulimit -v) a large allocation fails instead of the system finding
// room, and not every library checks (Leptonica's failure crashes Tesseract): pages are then drawn
// and worked on one at a time, each after making sure its memory can be had.
class PageTurn {
public:
    PageTurn() {
        rlimit limit;
        if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            m_lock = std::unique_lock(mutex());
    }

private:
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    std::unique_lock<std::mutex> m_lock;
};

ToolError pageTooLarge(int index) {
    return ToolError::failed(QStringLiteral("Page %1 trop grande pour être lue.").arg(index + 1));
}

// `scale`, reduced so that a page of `size` points drawn at it takes at most `maxPixels`.
double boundedScale(QSizeF size, double scale, qint64 maxPixels) {
    const double pixels = size.width() * scale * size.height() * scale;
    return pixels > double(maxPixels) ? scale * std::sqrt(double(maxPixels) / pixels) : scale;
}

// Draws page `index` (0-based) at `scale`, bounded to `maxPixels`, once `grant` holds its share
// of the memory budget (the caller keeps the grant while it works on the picture). A page that
// cannot be drawn is an error naming it, never a missing page.
QImage drawPage(const PdfEngine::Document &doc, int index, double scale, qint64 maxPixels, qint64 bytesPerPixel,
                std::optional<ImageCodec::MemoryGrant> &grant, const RunContext &context) {
    const QSizeF size = doc.pageSize(index);
    if (!(size.width() > 0 && size.height() > 0))
        throw ToolError::failed(QStringLiteral("Page %1 illisible.").arg(index + 1));
    scale = boundedScale(size, scale, maxPixels);
    const qint64 bytes =
        qint64(std::ceil(size.width() * scale)) * qint64(std::ceil(size.height() * scale)) * bytesPerPixel;
    grant.emplace(bytes, context);
    // Under a memory limit the libraries do not all check their allocations (Leptonica's failure
    // crashes Tesseract): the memory the page needs is asked for first, untouched, and given back.
    if (!std::unique_ptr<char[]>(new (std::nothrow) char[size_t(bytes)]))
        throw pageTooLarge(index);
    QImage image;
    try {
        image = doc.render(index, scale);
    } catch (const std::bad_alloc &) {
        throw pageTooLarge(index);
    }
    if (image.isNull())
        throw pageTooLarge(index);
    return image;
}

// --- Pictures as pages ------------------------------------------------------------------------------

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobe = false;
    double dpiX = 0; // stated resolution, 0 when none
    double dpiY = 0;
    QByteArray icc; // the embedded colour profile, empty when none
};

// Reads what embedding a JPEG as it is needs from its markers: baseline or progressive 8-bit
// frames only; nothing for anything else (which is then decoded and embedded without loss).
std::optional<JpegInfo> jpegInfo(const QByteArray &data) {
    const auto byte = [&data](qsizetype i) { return uchar(data.at(i)); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    JpegInfo info;
    qsizetype i = 2;
    while (i + 4 <= data.size()) {
        if (byte(i) != 0xFF)
            return std::nullopt;
        const uchar marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const qsizetype length = (qsizetype(byte(i + 2)) << 8) | byte(i + 3);
        if (length < 2 || i + 2 + length > data.size())
            return std::nullopt;
        const qsizetype body = i + 4;
        if (marker == 0xE0 && length >= 16 && data.mid(body, 5) == QByteArray("JFIF\0", 5)) {
            const int units = byte(body + 7);
            const double x = (byte(body + 8) << 8) | byte(body + 9);
            const double y = (byte(body + 10) << 8) | byte(body + 11);
            if ((units == 1 || units == 2) && x > 0 && y > 0) {
                info.dpiX = units == 1 ? x : x * 2.54;
                info.dpiY = units == 1 ? y : y * 2.54;
            }
        } else if (marker == 0xE2 && length > 16 && data.mid(body, 12) == QByteArray("ICC_PROFILE\0", 12)) {
            info.icc += data.mid(body + 14, length - 16); // chunks in file order
        } else if (marker == 0xEE && length >= 7 && data.mid(body, 5) == "Adobe") {
            info.adobe = true;
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (length < 8 || byte(body) != 8)
                return std::nullopt;
            info.height = (byte(body + 1) << 8) | byte(body + 2);
            info.width = (byte(body + 3) << 8) | byte(body + 4);
            info.components = byte(body + 5);
            if (info.width <= 0 || info.height <= 0 ||
                (info.components != 1 && info.components != 3 && info.components != 4))
                return std::nullopt;
            return info;
        } else if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                   marker == 0xDA) {
            return std::nullopt; // lossless, arithmetic or hierarchical frames; or no frame header
        }
        i += 2 + length;
    }
    return std::nullopt;
}

// The resolution a PNG states in its pHYs chunk, in dots per inch; 0 when none.
double pngDpi(const QByteArray &data, bool vertical) {
    if (!data.startsWith("\x89PNG\r\n\x1a\n"))
        return 0;
    qsizetype i = 8;
    while (i + 12 <= data.size()) {
        const auto be32 = [&data](qsizetype at) {
            return (quint32(uchar(data.at(at))) << 24) | (quint32(uchar(data.at(at + 1))) << 16) |
                   (quint32(uchar(data.at(at + 2))) << 8) | quint32(uchar(data.at(at + 3)));
        };
        const quint32 length = be32(i);
        const QByteArray type = data.mid(i + 4, 4);
        if (type == "IDAT" || qint64(i) + 12 + length > data.size())
            return 0;
        if (type == "pHYs" && length >= 9 && uchar(data.at(i + 16)) == 1)
            return double(be32(i + 8 + (vertical ? 4 : 0))) * 0.0254;
        i += 12 + qsizetype(length);
    }
    return 0;
}

double points(int pixels, double dpi) {
    return dpi > 0 ? pixels * 72.0 / dpi : double(pixels);
}

ToolError unreadableImage(const QString &path) {
    return ToolError::badInput(QStringLiteral("Image illisible : ") + nameOf(path));
}

// One page for a picture: a JPEG embedded as it is (turned upright by the page's placement when
// its EXIF says so), anything else decoded upright and embedded without loss. Throws "Image
// illisible : NAME" when the picture cannot be read whole.
PdfEngine::ImagePage imagePage(const DroppedFile &file) {
    QFile in(file.path());
    if (!in.open(QIODevice::ReadOnly))
        throw unreadableImage(file.path());
    const QByteArray data = in.readAll();
    // A cut JPEG still opens, its missing rows grey; embedded as it is, the page would be partly
    // blank. It must decode whole first, whichever way it goes in.
    if (data.startsWith("\xFF\xD8") && !engine().jpegDecodes(data))
        throw unreadableImage(file.path());
    PdfEngine::ImagePage page;
    // A PDF shows an embedded JPEG's pixels as sRGB: a photo in another colour space (Adobe RGB)
    // is decoded, which converts it, rather than embedded as it is with shifted colours.
    const auto jpeg = jpegInfo(data);
    const bool srgb = jpeg && (jpeg->icc.isEmpty() || [&] {
                          const QColorSpace space = QColorSpace::fromIccProfile(jpeg->icc);
                          return !space.isValid() || space == QColorSpace(QColorSpace::SRgb);
                      }());
    if (jpeg && srgb) {
        QImageReader reader(file.path());
        const QImageIOHandler::Transformations t = reader.transformation();
        const bool upright = t == QImageIOHandler::TransformationNone;
        const bool quarter =
            t == QImageIOHandler::TransformationRotate90 || t == QImageIOHandler::TransformationRotate270;
        if (upright || quarter || t == QImageIOHandler::TransformationRotate180) {
            const double w = points(jpeg->width, jpeg->dpiX);
            const double h = points(jpeg->height, jpeg->dpiY);
            page.jpeg = data;
            page.jpegWidth = jpeg->width;
            page.jpegHeight = jpeg->height;
            page.jpegComponents = jpeg->components;
            page.jpegInverted = jpeg->adobe;
            page.pageSize = quarter ? QSizeF(h, w) : QSizeF(w, h);
            const double W = page.pageSize.width();
            const double H = page.pageSize.height();
            if (upright)
                page.placement = QTransform(W, 0, 0, H, 0, 0);
            else if (t == QImageIOHandler::TransformationRotate180)
                page.placement = QTransform(-W, 0, 0, -H, W, H);
            else if (t == QImageIOHandler::TransformationRotate90)
                page.placement = QTransform(0, -H, W, 0, 0, H);
            else
                page.placement = QTransform(0, H, -W, 0, W, 0);
            return page;
        }
    }
    page.image = ImageCodec::load(file.path());
    if (page.image.isNull())
        throw unreadableImage(file.path());
    page.pageSize =
        QSizeF(points(page.image.width(), pngDpi(data, false)), points(page.image.height(), pngDpi(data, true)));
    page.placement = QTransform(page.pageSize.width(), 0, 0, page.pageSize.height(), 0, 0);
    return page;
}

// --- Word package ----------------------------------------------------------------------------------

const QString kXmlDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"_s;

bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes the three parts of the package as a ZIP archive at `path`.
void writeDocx(const QString &path, const QString &documentXml) {
    const QList<QPair<const char *, QByteArray>> parts{
        {"[Content_Types].xml",
         (kXmlDeclaration +
          u"<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>"_s)
             .toUtf8()},
        {"_rels/.rels", (kXmlDeclaration +
                         u"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"rId1\" "
                         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                         "Target=\"word/document.xml\"/></Relationships>"_s)
                            .toUtf8()},
        {"word/document.xml", documentXml.toUtf8()},
    };
    // The archive goes through a descriptor of ours, so that the final sync and close are checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError::writeFailed(path, errno);
    const std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
    const auto failed = [&zip, fd, &path] {
        const int err = zip ? archive_errno(zip.get()) : 0;
        ::close(fd);
        if (err > 0)
            return std::make_exception_ptr(FileSystemError::writeFailed(path, err));
        return std::make_exception_ptr(ToolError::failed(QStringLiteral("Création du .docx échouée.")));
    };
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_open_fd(zip.get(), fd) != ARCHIVE_OK)
        std::rethrow_exception(failed());
    const time_t now = ::time(nullptr);
    for (const auto &[name, bytes] : parts) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                  archive_entry_free);
        archive_entry_set_pathname(entry.get(), name);
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), bytes.size());
        archive_entry_set_mtime(entry.get(), now, 0);
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK ||
            archive_write_data(zip.get(), bytes.constData(), size_t(bytes.size())) != bytes.size())
            std::rethrow_exception(failed());
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        std::rethrow_exception(failed());
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        ::close(fd);
        throw FileSystemError::writeFailed(path, err);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw FileSystemError::writeFailed(path, errno);
}

// The document's plain text: its pages' texts, one after the other; empty when it holds none.
QString documentText(const PdfEngine::Document &doc, const RunContext &context) {
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i) {
        context.checkCancelled();
        const QString text = doc.text(i);
        if (!text.isEmpty())
            pages << text;
        context.report(double(i + 1) / doc.pageCount());
    }
    const QString text = pages.join(u'\n');
    return text.trimmed().isEmpty() ? QString() : text;
}

QString preview(const QString &text) {
    return text.left(4000);
}

} // namespace

QList<int> pageOrder(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[,; ]"));
    QList<int> order;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = piece.toInt(&ok, 10);
        if (ok)
            order << n;
    }
    return order;
}

QString wordParagraphs(const QString &text) {
    QString out;
    for (const QString &line : text.split(u'\n')) {
        QString kept;
        for (const char32_t c : line.toUcs4())
            if (allowedInXml(c))
                kept += QString::fromUcs4(&c, 1);
        kept.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
        out += u"<w:p><w:r><w:t xml:space=\"preserve\">"_s + kept + u"</w:t></w:r></w:p>"_s;
    }
    return out;
}

ToolResult imagesToPDF(const QList<DroppedFile> &files, const RunContext &context) {
    QList<DroppedFile> images;
    for (const DroppedFile &f : files)
        if (f.kind == FileKind::image)
            images << f;
    if (images.isEmpty())
        throw ToolError::badInput(QStringLiteral("Déposez au moins une image."));
    // A picture that cannot be read fails the run, naming it: a PDF short of a page would pass
    // for the whole set.
    QList<PdfEngine::ImagePage> pages;
    for (qsizetype i = 0; i < images.size(); ++i) {
        context.checkCancelled();
        pages << imagePage(images[i]);
        context.report(0.8 * double(i + 1) / double(images.size()));
    }
    Output out(images.first().path(), u"pdf"_s, {}, context);
    PdfEngine::Failure error;
    if (engine().writeImages(pages, out, controlOf(context), &error) <= 0) {
        context.checkCancelled();
        throwFailure(error, ToolError::failed(QStringLiteral("Écriture du PDF échouée.")));
    }
    return ToolResult::ofFiles({out.keep()}, QStringLiteral("%1 image(s) assemblées en PDF.").arg(pages.size()), 45);
}

ToolResult compress(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString input = firstPdf(files);
    checkedPageCount(input);
    // Pictures above the level's resolution are scaled down to it and re-encoded at its quality;
    // everything else (text, fonts, links, bookmarks, forms) is kept as it is.
    const QString level = options.string(u"level"_s);
    PdfEngine::CompressSettings settings;
    settings.maxDpi = level == u"light"_s ? 200 : level == u"strong"_s ? 100 : 150;
    settings.jpegQuality = level == u"light"_s ? 70 : level == u"strong"_s ? 35 : 50;
    Output out(input, u"pdf"_s, u"compressé"_s, context);
    PdfEngine::CompressReport report;
    PdfEngine::Failure error;
    if (!engine().compress(input, out, settings, controlOf(context), &report, &error)) {
        context.checkCancelled();
        if (error.text == u"unreadable"_s)
            throw openError(input, OpenStatus::unreadable);
        throwFailure(error, ToolError::failed(QStringLiteral("Écriture du PDF échouée.")));
    }
    // A file no smaller than its input is no compression: nothing is written (the claimed name
    // goes with the Output).
    const qint64 before = QFileInfo(input).size();
    const qint64 after = QFileInfo(out).size();
    if (after <= 0 || after >= before)
        return ToolResult::ofFiles({}, QStringLiteral("Déjà optimisé : aucun gain."), 0);
    QString summary = QStringLiteral("PDF compressé · ") + Formats::bytes(before - after) + QStringLiteral(" gagnés");
    if (report.recompressed > 0)
        summary += QStringLiteral(" (%1 image(s) sur %2 recompressée(s))").arg(report.recompressed).arg(report.images);
    summary += u'.';
    return ToolResult::ofFiles({out.keep()}, summary, 60, before - after);
}

ToolResult merge(const QList<DroppedFile> &files, const RunContext &context) {
    const QList<DroppedFile> pdfs = pdfsOf(files);
    if (pdfs.isEmpty())
        throw ToolError::badInput(QStringLiteral("Déposez au moins un PDF (idéalement plusieurs)."));
    QList<PdfEngine::PageSource> sources;
    for (const DroppedFile &pdf : pdfs)
        sources << PdfEngine::PageSource{pdf.path(), {}, stem(pdf.path())};
    Output out(pdfs.first().path(), u"pdf"_s, u"fusionné"_s, context);
    QList<OpenStatus> statuses;
    PdfEngine::Failure error;
    const int pages = engine().assemble(sources, out, controlOf(context), &statuses, &error);
    context.checkCancelled();
    // A PDF that does not open fails the whole merge, named: a result short of a file would pass
    // for complete.
    QStringList unlocked;
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == OpenStatus::locked || statuses[i] == OpenStatus::unreadable)
            throw openError(pdfs[i].path(), statuses[i]);
        if (statuses[i] == OpenStatus::unlocked)
            unlocked << nameOf(pdfs[i].path());
    }
    if (pages < 0)
        throwFailure(error, ToolError::failed(QStringLiteral("Écriture du PDF échouée.")));
    if (pages == 0)
        throw ToolError::failed(QStringLiteral("Aucune page à fusionner."));
    QString summary = QStringLiteral("%1 PDF fusionnés (%2 pages).").arg(pdfs.size()).arg(pages);
    // An input encrypted without an opening password reads like any other, but the merged file
    // cannot carry its encryption: the user is told rather than left to believe it protected.
    if (!unlocked.isEmpty())
        summary += QStringLiteral(" Chiffrement non repris (PDF sans mot de passe d'ouverture) : %1.")
                       .arg(unlocked.join(QStringLiteral(", ")));
    return ToolResult::ofFiles({out.keep()}, summary, 60);
}

ToolResult split(const QList<DroppedFile> &files, const RunContext &context) {
    const QString input = firstPdf(files);
    const int pageCount = checkedPageCount(input);
    OutputFolder folder(input, stem(input) + QStringLiteral(" - pages"), context);
    PdfEngine::Failure error;
    const int digits = pageDigits(pageCount);
    const QString dir = folder;
    // The return type spelled out: a concatenation would be returned as a builder over a temporary.
    const auto pagePath = [&dir, digits](int i) -> QString {
        return dir + QStringLiteral("/page_%1.pdf").arg(i, digits, 10, QChar(u'0'));
    };
    const int written = engine().split(input, pagePath, controlOf(context), &error);
    context.checkCancelled();
    if (written < 0) {
        if (error.text == u"unreadable"_s)
            throw openError(input, OpenStatus::unreadable);
        // The pages' folder is the run's own: the place to name is where it was made.
        if (error.errnum != 0)
            error.path = dir;
        throwFailure(error, ToolError::failed(error.text));
    }
    return ToolResult::ofFiles({folder.keep()}, QStringLiteral("PDF découpé en %1 pages.").arg(written), 60);
}

ToolResult toImages(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString input = firstPdf(files);
    const bool jpeg = options.optionalString(u"outputFormat"_s).value_or(u"png"_s).toLower() == u"jpg"_s;
    const int pageCount = openDocument(input)->pageCount();
    OutputFolder folder(input, stem(input) + QStringLiteral(" - images"), context);
    const QString dir = folder;
    const int digits = pageDigits(pageCount);
    forEachPage(input, pageCount, context, [&](const PdfEngine::Document &doc, int i) {
        const PageTurn turn;
        std::optional<ImageCodec::MemoryGrant> grant;
        const QImage image = drawPage(doc, i, 2.0, kMaxExportPixels, kExportBytesPerPixel, grant, context);
        const QString path =
            dir + QStringLiteral("/page_%1.%2").arg(i + 1, digits, 10, QChar(u'0')).arg(jpeg ? u"jpg"_s : u"png"_s);
        ImageCodec::write(image, path, jpeg ? ImageCodec::ImageType::jpeg : ImageCodec::ImageType::png, 0.9);
    });
    return ToolResult::ofFiles(
        {folder.keep()}, QStringLiteral("%1 page(s) exportées en %2.").arg(pageCount).arg(jpeg ? u"JPG"_s : u"PNG"_s),
        60);
}

ToolResult extractImages(const QList<DroppedFile> &files, const RunContext &context) {
    const QString input = firstPdf(files);
    const int pageCount = checkedPageCount(input);
    OutputFolder folder(input, stem(input) + QStringLiteral(" - images"), context);
    const QString dir = folder;
    const int digits = pageDigits(pageCount);
    int jpegs = 0;
    int drawn = 0;
    std::exception_ptr failure;
    PdfEngine::Failure error;
    // Each picture as it is embedded: a JPEG's bytes unchanged, anything else decoded without loss
    // into a PNG (its soft mask as alpha). Named by page and order on the page.
    const int count = engine().extractImages(
        input,
        [&](const PdfEngine::EmbeddedImage &image) {
            const QString name = dir + QStringLiteral("/page_%1-%2.%3")
                                           .arg(image.page, digits, 10, QChar(u'0'))
                                           .arg(image.index)
                                           .arg(image.jpeg.isEmpty() ? u"png"_s : u"jpg"_s);
            try {
                if (!image.jpeg.isEmpty()) {
                    QFile claim(name);
                    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                        throw FileSystemError::writeFailed(name, EEXIST);
                    claim.close();
                    writeBytes(name, image.jpeg);
                    ++jpegs;
                } else {
                    ImageCodec::write(image.image, name, ImageCodec::ImageType::png, 1.0, context);
                    drawn += image.drawn ? 1 : 0;
                }
            } catch (const FileSystemError &e) {
                // The pictures' folder is the run's own and goes with the failure: a full disk
                // names the folder it was made in, as the split does.
                failure = e.description() == FileSystemError::writeFailed(name, ENOSPC).description()
                              ? std::make_exception_ptr(FileSystemError::writeFailed(dir, ENOSPC))
                              : std::current_exception();
                return false;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
            return true;
        },
        controlOf(context), &error);
    context.checkCancelled();
    if (failure)
        std::rethrow_exception(failure);
    if (count < 0) {
        if (error.text == u"unreadable"_s)
            throw openError(input, OpenStatus::unreadable);
        throwFailure(error, ToolError::failed(error.text));
    }
    if (count == 0)
        throw ToolError::badInput(QStringLiteral("Aucune image dans ce PDF."));
    QString summary = QStringLiteral("%1 image(s) extraites").arg(count);
    if (jpegs > 0 && jpegs < count)
        summary += QStringLiteral(" (%1 JPEG telles quelles, %2 en PNG)").arg(jpegs).arg(count - jpegs);
    else
        summary += jpegs > 0 ? QStringLiteral(" (JPEG telles quelles)") : QStringLiteral(" en PNG");
    summary += u'.';
    // JBIG2, JPEG 2000 or CCITT pictures, or unusual colour spaces, are drawn at their own size.
    if (drawn > 0)
        summary += QStringLiteral(" %1 image(s) dessinée(s) à leur taille (codage non décodé directement).").arg(drawn);
    return ToolResult::ofFiles({folder.keep()}, summary, 60);
}

QString documentText(const QString &path, const RunContext &context) {
    OpenStatus status = OpenStatus::unreadable;
    const auto doc = engine().open(path, &status);
    return doc ? documentText(*doc, context) : QString();
}

ToolResult extractText(const QList<DroppedFile> &files, const RunContext &context) {
    const QString input = firstPdf(files);
    const QString text = documentText(*openDocument(input), context);
    Output out(input, u"txt"_s, u"texte"_s, context);
    writeText(out, text);
    ToolResult r =
        ToolResult::ofFiles({out.keep()}, QStringLiteral("Texte extrait (%1 caractères).").arg(text.size()), 45);
    r.text =
        text.isEmpty() ? QStringLiteral("(aucun texte — PDF probablement scanné, utilisez PDF OCR)") : preview(text);
    return r;
}

ToolResult ocr(const QList<DroppedFile> &files, const RunContext &context) {
    const QString input = firstPdf(files);
    const int pageCount = openDocument(input)->pageCount();
    // Each recognised page's words as a text-only page of their own, laid over the original page
    // once every page is read.
    const QTemporaryDir layers(QDir::tempPath() + QStringLiteral("/tobrix-ocr-XXXXXX"));
    if (!layers.isValid())
        throw ToolError::failed(QStringLiteral("Dossier temporaire impossible à créer."));
    std::vector<std::optional<QString>> blocks(size_t(std::max(pageCount, 0)));
    std::vector<QString> layerOf(size_t(std::max(pageCount, 0)));
    std::atomic<int> skipped{0};
    const RunContext reading = context.stage(0, 0.95);
    forEachPage(input, pageCount, reading, [&](const PdfEngine::Document &doc, int i) {
        const QString header = QStringLiteral("— Page %1 —\n").arg(i + 1);
        // A page with a text layer of its own is kept as it is: its text goes in the .txt.
        const QString own = doc.text(i).trimmed();
        if (!own.isEmpty()) {
            ++skipped;
            blocks[size_t(i)] = header + own;
            return;
        }
        const PageTurn turn;
        std::optional<ImageCodec::MemoryGrant> grant;
        const QSizeF size = doc.pageSize(i);
        const double scale = size.isEmpty() ? kOcrScale : boundedScale(size, kOcrScale, kMaxOcrPixels);
        const QImage image = drawPage(doc, i, kOcrScale, kMaxOcrPixels, kOcrBytesPerPixel, grant, reading);
        const QString layer = layers.filePath(QStringLiteral("page-%1.pdf").arg(i + 1));
        QStringList lines;
        bool layered = false;
        try {
            // Leptonica reports a failed allocation on standard error before the page fails.
            engine().quietly([&] { lines = Ocr::recognize(image, reading, int(std::lround(72 * scale)), layer); });
            layered = true;
        } catch (const std::bad_alloc &) {
            throw pageTooLarge(i);
        } catch (const ToolError &e) {
            // A page the recogniser gives up on has no lines; a missing engine, a text layer that
            // cannot be written or a cancel ends the run.
            if (e.kind() == ToolError::Kind::cancelled ||
                e.description().startsWith(QStringLiteral("Reconnaissance de texte indisponible")) ||
                e.description().startsWith(QStringLiteral("Écriture du calque")))
                throw;
        }
        if (layered && !lines.isEmpty())
            layerOf[size_t(i)] = layer;
        blocks[size_t(i)] = header + lines.join(u'\n');
    });
    QStringList kept;
    for (const auto &block : blocks)
        if (block)
            kept << *block;
    const QString text = kept.join(QStringLiteral("\n\n"));
    Output txt(input, u"txt"_s, u"ocr"_s, context);
    writeText(txt, text);
    QStringList outputs;
    const int recognised = pageCount - skipped;
    QString summary = QStringLiteral("OCR de %1 page(s).").arg(recognised);
    if (skipped > 0)
        summary += QStringLiteral(" %1 page(s) déjà pourvue(s) de texte laissée(s) telle(s) quelle(s).").arg(skipped);
    // The searchable PDF: the original pages unchanged, the recognised words invisible over them.
    std::optional<Output> pdf;
    if (std::any_of(layerOf.cbegin(), layerOf.cend(), [](const QString &l) { return !l.isEmpty(); })) {
        pdf.emplace(input, u"pdf"_s, u"ocr"_s, context);
        PdfEngine::Failure error;
        if (!engine().overlay(input, QStringList(layerOf.cbegin(), layerOf.cend()), *pdf,
                              controlOf(context.stage(0.95, 1)), &error)) {
            context.checkCancelled();
            if (error.text == u"unreadable"_s)
                throw openError(input, OpenStatus::unreadable);
            throwFailure(error, ToolError::failed(QStringLiteral("Écriture du PDF échouée.")));
        }
    } else if (recognised == 0) {
        summary = QStringLiteral("Aucune page à reconnaître : chaque page a déjà du texte.");
    } else {
        summary += QStringLiteral(" Aucun mot reconnu : pas de PDF recherchable.");
    }
    outputs << txt.keep();
    if (pdf)
        outputs << pdf->keep();
    ToolResult r = ToolResult::ofFiles(outputs, summary, 180);
    r.text = preview(text);
    return r;
}

ToolResult reorder(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString input = firstPdf(files);
    const int pageCount = checkedPageCount(input);
    const QList<int> order = pageOrder(options.text());
    if (order.isEmpty())
        throw ToolError::badInput(QStringLiteral("Indiquez le nouvel ordre, ex. 3,1,2"));
    // Repeats make copies, but a few characters must not make a million-page file.
    const qint64 limit = std::max<qint64>(10 * qint64(pageCount), 10'000);
    if (order.size() > limit)
        throw ToolError::badInput(QStringLiteral("Ordre trop long : %1 pages demandées, au plus %2 pour ce PDF.")
                                      .arg(order.size())
                                      .arg(limit));
    // The pages named come first, in the order given; the pages the list leaves out follow in their
    // own order, so that nothing is lost.
    PdfEngine::PageSource source{input, {}};
    std::vector<bool> named(size_t(pageCount), false);
    for (int n : order) {
        if (n < 1 || n > pageCount)
            throw ToolError::badInput(QStringLiteral("Page %1 absente : le PDF a %2 %3.")
                                          .arg(n)
                                          .arg(pageCount)
                                          .arg(pageCount > 1 ? QStringLiteral("pages") : QStringLiteral("page")));
        source.pages << n - 1;
        named[size_t(n - 1)] = true;
    }
    for (int i = 0; i < pageCount; ++i)
        if (!named[size_t(i)])
            source.pages << i;
    if (source.pages.size() > limit)
        throw ToolError::badInput(QStringLiteral("Ordre trop long : %1 pages demandées, au plus %2 pour ce PDF.")
                                      .arg(source.pages.size())
                                      .arg(limit));
    Output out(input, u"pdf"_s, u"réordonné"_s, context);
    QList<OpenStatus> statuses;
    PdfEngine::Failure error;
    const int pages = engine().assemble({source}, out, controlOf(context), &statuses, &error);
    context.checkCancelled();
    if (!statuses.isEmpty() && (statuses[0] == OpenStatus::locked || statuses[0] == OpenStatus::unreadable))
        throw openError(input, statuses[0]);
    if (pages <= 0)
        throwFailure(error, ToolError::failed(QStringLiteral("Écriture échouée.")));
    return ToolResult::ofFiles({out.keep()}, QStringLiteral("Pages réordonnées (%1).").arg(pages), 45);
}

ToolResult protect(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString input = firstPdf(files);
    checkedPageCount(input);
    static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    const QString password = options.text().remove(edges);
    if (password.isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez un mot de passe."));
    Output out(input, u"pdf"_s, u"protégé"_s, context);
    PdfEngine::Failure error;
    if (!engine().protect(input, out, password, &error))
        throwFailure(error, ToolError::failed(QStringLiteral("Protection échouée.")));
    return ToolResult::ofFiles({out.keep()}, QStringLiteral("PDF protégé par mot de passe."), 30);
}

ToolResult toWord(const QList<DroppedFile> &files, const RunContext &context) {
    const QString input = firstPdf(files);
    const QString text = documentText(*openDocument(input), context);
    if (text.isEmpty())
        throw ToolError::badInput(QStringLiteral("PDF sans texte (essayez PDF OCR d'abord)."));
    const QString document =
        kXmlDeclaration +
        u"<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"_s +
        wordParagraphs(text) + u"</w:body></w:document>"_s;
    Output out(input, u"docx"_s, {}, context);
    writeDocx(out, document);
    return ToolResult::ofFiles({out.keep()}, QStringLiteral("PDF converti en Word (.docx, texte)."), 90);
}

// --- Descriptors -----------------------------------------------------------------------------------

QList<ToolDescriptor> descriptors() {
    using Operations::files;
    using Operations::withOptions;
    return {
        {.id = u"image-to-pdf"_s,
         .name = u"Image To PDF"_s,
         .category = ToolCategory::images,
         .summary = u"Assemble des images en un PDF."_s,
         .systemImage = u"doc.fill.badge.plus"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"pdf"_s},
         .run = files(imagesToPDF),
         .orderedFiles = true},
        {.id = u"pdf-compress"_s,
         .name = u"PDF Compress"_s,
         .category = ToolCategory::pdf,
         .summary = u"Réduit le poids d'un PDF."_s,
         .systemImage = u"arrow.down.doc"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = withOptions(compress),
         .options = {CommonOptions::level()}},
        {.id = u"pdf-merge"_s,
         .name = u"PDF Merge"_s,
         .category = ToolCategory::pdf,
         .summary = u"Fusionne plusieurs PDF en un seul."_s,
         .systemImage = u"doc.on.doc"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = files(merge),
         .orderedFiles = true},
        {.id = u"pdf-split"_s,
         .name = u"PDF Split"_s,
         .category = ToolCategory::pdf,
         .summary = u"Découpe un PDF page par page."_s,
         .systemImage = u"doc.badge.ellipsis"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = files(split)},
        {.id = u"pdf-ocr"_s,
         .name = u"PDF OCR"_s,
         .category = ToolCategory::pdf,
         .summary = u"Rend un PDF scanné recherchable."_s,
         .systemImage = u"doc.text.magnifyingglass"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = files(ocr),
         .heavy = true},
        {.id = u"pdf-to-word"_s,
         .name = u"PDF To Word"_s,
         .category = ToolCategory::pdf,
         .summary = u"Convertit un PDF en DOCX."_s,
         .systemImage = u"doc.richtext"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"docx"_s},
         .execution = ExecutionMode::cloud,
         .run = files(toWord)},
        {.id = u"pdf-to-images"_s,
         .name = u"PDF To Images"_s,
         .category = ToolCategory::pdf,
         .summary = u"Exporte chaque page en PNG/JPG."_s,
         .systemImage = u"photo.on.rectangle"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"png"_s, u"jpg"_s},
         .run = withOptions(toImages),
         .options = {{.name = u"outputFormat"_s,
                      .type = OptionType::choice,
                      .defaultValue = u"png"_s,
                      .label = u"Format"_s,
                      .flag = u"format"_s,
                      .valueName = u"F"_s,
                      .help = u"format des pages : png, jpg"_s,
                      .control = ControlKind::segmented,
                      .choices = {{u"PNG"_s, u"png"_s}, {u"JPG"_s, u"jpg"_s}}}}},
        {.id = u"images-to-pdf"_s,
         .name = u"Images To PDF"_s,
         .category = ToolCategory::pdf,
         .summary = u"Crée un PDF à partir d'images."_s,
         .systemImage = u"doc.fill.badge.plus"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .outputExtensions = QStringList{u"pdf"_s},
         .run = files(imagesToPDF),
         .orderedFiles = true},
        {.id = u"pdf-sign"_s,
         .name = u"PDF Sign"_s,
         .category = ToolCategory::pdf,
         .summary = u"Ajoute une signature ou du texte au PDF."_s,
         .systemImage = u"signature"_s,
         .acceptedExtensions = {u"pdf"_s},
         .outputExtensions = {u"pdf"_s},
         .run = withOptions(PDFSign::sign),
         .options = PDFSign::options()},
        {.id = u"pdf-extract-text"_s,
         .name = u"PDF Extract Text"_s,
         .category = ToolCategory::pdf,
         .summary = u"Extrait tout le texte d'un PDF."_s,
         .systemImage = u"doc.plaintext"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"txt"_s},
         .run = files(extractText)},
        {.id = u"pdf-extract-images"_s,
         .name = u"PDF Extract Images"_s,
         .category = ToolCategory::pdf,
         .summary = u"Extrait toutes les images d'un PDF."_s,
         .systemImage = u"photo.stack"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"jpg"_s, u"png"_s},
         .run = files(extractImages)},
        {.id = u"pdf-reorder"_s,
         .name = u"PDF Page Reorder"_s,
         .category = ToolCategory::pdf,
         .summary = u"Réorganise les pages d'un PDF."_s,
         .systemImage = u"arrow.up.arrow.down"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = withOptions(reorder),
         .options = {{.name = u"text"_s,
                      .label = u"Nouvel ordre"_s,
                      .flag = u"text"_s,
                      .valueName = u"T"_s,
                      .help = u"texte principal (« - » : lu sur l'entrée standard)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"3,1,2"_s}}},
        {.id = u"pdf-protect"_s,
         .name = u"PDF Password Protect"_s,
         .category = ToolCategory::pdf,
         .summary = u"Ajoute un mot de passe à un PDF."_s,
         .systemImage = u"lock.doc"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"pdf"_s},
         .run = withOptions(protect),
         .options = {{.name = u"text"_s,
                      .label = u"Mot de passe"_s,
                      .flag = u"text"_s,
                      .valueName = u"T"_s,
                      .help = u"texte principal (« - » : lu sur l'entrée standard)"_s,
                      .control = ControlKind::secureField,
                      .placeholder = u"•••••"_s}}},
    };
}

} // namespace PDFTools
