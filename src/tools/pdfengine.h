#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <functional>
#include <memory>

// The PDF libraries — Poppler to read and draw documents, qpdf to assemble, split and encrypt
// them — behind one small interface. They live in a module of their own (tobrix_pdfengine.so),
// opened the first time a PDF tool runs: they and what they link would otherwise be loaded by
// every run of the program, the command line's included. Only Qt value types cross the boundary;
// failures come back as French texts, never as exceptions.
namespace PdfEngine {

// `unlocked`: opened, but the file is encrypted with an empty user password; what is written
// from it carries no encryption.
enum class OpenStatus { ok, unlocked, locked, unreadable };

// Why an operation failed. When the system refused a write, flush or close (a full disk, a lost
// device), `errnum` is its error number and `path` the file being written; `text` is the
// libraries' own words otherwise.
struct Failure {
    QString text;
    int errnum = 0;
    QString path;
};

// What a long operation may ask of the run that started it. Both may be empty.
struct Control {
    std::function<void(double)> report;
    std::function<bool()> cancelled;

    bool stop() const { return cancelled && cancelled(); }
    void progress(double fraction) const {
        if (report)
            report(fraction);
    }
};

// An open document for reading and drawing. Not thread-safe: one thread at a time.
class Document {
public:
    virtual ~Document() = default;
    virtual int pageCount() const = 0;
    // The page's size in points, as shown (rotation applied).
    virtual QSizeF pageSize(int index) const = 0;
    // The page drawn on white at `scale` × its size in points; a null image when it cannot be drawn.
    virtual QImage render(int index, double scale) const = 0;
    // The page's plain text, lines separated by line feeds.
    virtual QString text(int index) const = 0;
};

// Pages of an existing PDF to copy into a new one: 0-based indices, in order, repeats allowed;
// an empty list takes every page.
struct PageSource {
    QString path;
    QList<int> pages;
    // Not empty: the source's bookmarks are kept, under one top-level bookmark of this title that
    // opens its first page.
    QString bookmarkTitle{};
};

// A picture that becomes one page of the size `pageSize` (points), which it fills.
struct ImagePage {
    // JPEG data embedded as they are (DCTDecode); when empty, `image` is embedded without loss.
    QByteArray jpeg;
    int jpegWidth = 0;
    int jpegHeight = 0;
    int jpegComponents = 3;    // 1 grey, 3 colour, 4 CMYK
    bool jpegInverted = false; // CMYK written inverted (Adobe)
    QImage image;
    QSizeF pageSize;
    // The picture's unit square onto the page, in points (PDF coordinates: y upwards). For an
    // EXIF-rotated JPEG it turns the stored pixels upright.
    QTransform placement;
};

// How compress() treats the pictures of a document.
struct CompressSettings {
    // Pictures shown at a higher resolution than this (pixels per inch of their largest
    // placement on a page) are scaled down to it.
    double maxDpi = 150;
    int jpegQuality = 60; // 1–100
};

// What compress() did to the pictures.
struct CompressReport {
    int images = 0;       // distinct pictures placed on the pages
    int recompressed = 0; // replaced by a smaller encoding
    int merged = 0;       // copies of another picture, now sharing it
};

// A picture of a document as it is embedded: JPEG data as they are, or the decoded pixels (with
// the soft mask as alpha). `drawn` when qpdf could not decode it (JBIG2, JPX, CCITT, an unusual
// colour space) and Poppler drew it at its own size instead.
struct EmbeddedImage {
    int page = 0;  // 1-based
    int index = 0; // 1-based, within the page
    QByteArray jpeg;
    QImage image;
    bool drawn = false;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<Document> open(const QString &path, OpenStatus *status) = 0;
    // The page count of a PDF as qpdf reads it; -1 when it cannot be read, with the reason.
    virtual int pageCount(const QString &path, OpenStatus *status) = 0;
    // Output files (`out`) exist already, claimed by the caller: they are overwritten. Every write
    // is checked, and the file is synced and closed before success is reported.

    // Writes the pages of `sources`, in order, as a new PDF at `out`. Returns the pages written, or
    // -1 with `error` filled. `statuses` receives how each source opened; the first source that
    // cannot be opened stops the assembly before anything is written (0 is returned).
    virtual int assemble(const QList<PageSource> &sources, const QString &out, const Control &control,
                         QList<OpenStatus> *statuses, Failure *error) = 0;
    // Writes every page of `in` as its own PDF at pathFor(i) (1-based), a file it creates; returns
    // the files written, or -1 with `error` filled (the text names the page when one could not be
    // copied).
    virtual int split(const QString &in, const std::function<QString(int)> &pathFor, const Control &control,
                      Failure *error) = 0;
    // Writes `in` at `out`, encrypted with AES-256 for `password` as user and owner password.
    virtual bool protect(const QString &in, const QString &out, const QString &password, Failure *error) = 0;
    // Writes one page per picture as a new PDF at `out`; returns the pages written, or -1.
    virtual int writeImages(const QList<ImagePage> &pages, const QString &out, const Control &control,
                            Failure *error) = 0;
    // Writes `in` again at `out` with its pictures recompressed (see CompressSettings), streams
    // compressed, objects packed into object streams and what no page uses left out; text, fonts,
    // links, bookmarks and forms stay. Returns false with `error` filled.
    virtual bool compress(const QString &in, const QString &out, const CompressSettings &settings,
                          const Control &control, CompressReport *report, Failure *error) = 0;
    // Hands every picture the pages of `in` show to `take`, page by page in drawing order, each
    // object once (a picture shown again is not repeated). `take` returns false to stop. Returns
    // the pictures handed over, or -1 with `error` filled.
    virtual int extractImages(const QString &in, const std::function<bool(const EmbeddedImage &)> &take,
                              const Control &control, Failure *error) = 0;
    // Writes `in` at `out` with, over page i, the first page of the PDF `layers[i]` (invisible
    // text laid out on the page's picture) fitted to the page's crop box; pages whose layer is
    // empty stay as they are. The pages' own streams are copied untouched. Returns false with
    // `error` filled.
    virtual bool overlay(const QString &in, const QStringList &layers, const QString &out, const Control &control,
                         Failure *error) = 0;
    // Runs `work` with the libraries' own messages on standard error (Poppler's allocator,
    // Leptonica's under the recogniser) kept off it; everything else written there passes.
    virtual void quietly(const std::function<void()> &work) = 0;
    // True when the JPEG data decode whole: no error and no missing data (a truncated file reads
    // with its last rows left grey, and would be embedded so).
    virtual bool jpegDecodes(const QByteArray &jpeg) = 0;
};

// The module's one exported function: a new engine (the caller owns it).
using Factory = Engine *(*)();
inline constexpr char kFactoryName[] = "tobrix_pdf_engine";
inline constexpr char kModuleName[] = "tobrix_pdfengine.so";

} // namespace PdfEngine
