// The PDF engine module: Poppler for reading and drawing, qpdf for writing. Opened by PDFTools
// the first time a PDF tool runs (see tools/pdfengine.h).
#include "tools/pdfengine.h"

#include <poppler-qt6.h>

#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

using namespace PdfEngine;

// A page is never drawn larger than this many pixels (the image tools' bound): a huge media box
// at scale 2 would otherwise ask for gigabytes.
constexpr qint64 kMaxRenderPixels = 250'000'000;

void quiet(const QString &, const QVariant &) {}

// Poppler's allocator writes "Bogus memory allocation size" (a damaged or hostile size it refuses)
// straight to the process's standard error, past the error callback that keeps its other messages
// quiet. While Poppler works, standard error goes through a pipe whose reader passes everything on
// (a progress bar, another thread's message) except those lines.
class QuietAllocator {
public:
    QuietAllocator() { state().enter(); }
    ~QuietAllocator() { state().leave(); }
    QuietAllocator(const QuietAllocator &) = delete;
    QuietAllocator &operator=(const QuietAllocator &) = delete;

private:
    struct State {
        std::mutex mutex;
        int depth = 0;
        int saved = -1; // the real standard error while the pipe stands in for it
        std::shared_ptr<std::promise<void>> drained;

        void enter() {
            const std::lock_guard lock(mutex);
            if (depth++ > 0)
                return;
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return;
            saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            std::fflush(stderr);
            if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
                ::close(fds[0]);
                ::close(fds[1]);
                if (saved >= 0)
                    ::close(saved);
                saved = -1;
                return;
            }
            ::close(fds[1]);
            drained = std::make_shared<std::promise<void>>();
            // Detached: a child process started meanwhile elsewhere may hold the pipe open longer.
            std::thread(forward, fds[0], ::fcntl(saved, F_DUPFD_CLOEXEC, 3), drained).detach();
        }

        void leave() {
            const std::lock_guard lock(mutex);
            if (--depth > 0 || saved < 0)
                return;
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO); // drops the pipe's write end: the reader drains and ends
            ::close(saved);
            saved = -1;
            // What was written through the pipe comes out before what follows.
            drained->get_future().wait_for(std::chrono::milliseconds(500));
            drained.reset();
        }
    };

    static State &state() {
        static State s;
        return s;
    }

    // Poppler's allocator, and Leptonica's "Error in FUNCTION: …" while the recogniser reads a page.
    static constexpr const char *kChatter[] = {"Bogus memory allocation size", "Out of memory", "Error in ",
                                               "Warning in "};

    static bool isChatter(const std::string &line) {
        for (const char *known : kChatter)
            if (line.rfind(known, 0) == 0)
                return true;
        return false;
    }

    static bool mayBecomeChatter(const std::string &part) {
        for (const std::string known : kChatter)
            if (known.rfind(part, 0) == 0 || part.rfind(known, 0) == 0)
                return true;
        return false;
    }

    static void put(int fd, const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    static void forward(int in, int out, std::shared_ptr<std::promise<void>> drained) {
        std::string pending;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(chunk, size_t(n));
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string line = pending.substr(start, end + 1 - start);
                if (!isChatter(line))
                    put(out, line);
            }
            pending.erase(0, start);
            // A line being written (a progress bar redrawn in place) goes on at once.
            if (!pending.empty() && !mayBecomeChatter(pending)) {
                put(out, pending);
                pending.clear();
            }
        }
        if (!isChatter(pending))
            put(out, pending);
        ::close(in);
        ::close(out);
        drained->set_value();
    }
};

class PopplerDocument final : public Document {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> doc) : m_doc(std::move(doc)) {
        m_doc->setRenderHint(Poppler::Document::Antialiasing, true);
        m_doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
        m_doc->setPaperColor(Qt::white);
    }

    int pageCount() const override { return m_doc->numPages(); }

    QSizeF pageSize(int index) const override {
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage render(int index, double scale) const override {
        const QuietAllocator quiet;
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        if (!page)
            return {};
        const QSizeF size = page->pageSizeF() * scale;
        if (size.isEmpty() || qint64(size.width()) * qint64(size.height()) > kMaxRenderPixels)
            return {};
        const QImage image = page->renderToImage(72.0 * scale, 72.0 * scale);
        // Drawn on the white paper colour: every pixel is opaque already.
        return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
    }

    QString text(int index) const override {
        const QuietAllocator quiet;
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        return page ? page->text(QRectF()) : QString();
    }

private:
    std::unique_ptr<Poppler::Document> m_doc;
};

std::string local(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Opens `path` with qpdf, warnings kept off standard error; nothing when it cannot be read.
std::unique_ptr<QPDF> openQpdf(const QString &path, OpenStatus *status) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(local(path).c_str());
        // Reading the page tree is where a damaged file usually gives up.
        QPDFPageDocumentHelper(*pdf).getAllPages();
    } catch (const QPDFExc &e) {
        *status = e.getErrorCode() == qpdf_e_password ? OpenStatus::locked : OpenStatus::unreadable;
        return nullptr;
    } catch (const std::exception &) {
        *status = OpenStatus::unreadable;
        return nullptr;
    }
    *status = pdf->isEncrypted() ? OpenStatus::unlocked : OpenStatus::ok;
    return pdf;
}

// A write, sync or close the system refused, with its error number.
class WriteError : public std::runtime_error {
public:
    WriteError(int errnum, QString path) : std::runtime_error("write failed"), errnum(errnum), path(std::move(path)) {}
    int errnum;
    QString path;
};

// The end of qpdf's writer: the file written through its own descriptor, every write checked,
// then synced and closed by close(). qpdf's own file output leaves the result of the final flush
// and close unread, so a full disk gave an empty PDF reported as written. qpdf finishes its
// pipelines from destructors: the sink never throws while qpdf drives it, it notes the first
// refusal, drops what follows and close() reports it.
class FileSink final : public Pipeline {
public:
    // `create`: the file is new (a page of a split, in a folder of the run's own); otherwise it
    // is the name the caller claimed, which is overwritten.
    FileSink(const QString &path, bool create) : Pipeline("file", nullptr), m_path(path) {
        const int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_TRUNC);
        m_fd = ::open(local(path).c_str(), flags, 0666);
        if (m_fd < 0)
            throw WriteError(errno, m_path);
        m_buffer.reserve(kBuffer);
    }
    ~FileSink() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void write(unsigned char const *data, size_t len) override {
        if (m_error)
            return;
        if (m_buffer.size() + len > kBuffer)
            flush();
        if (len >= kBuffer)
            put(data, len);
        else
            m_buffer.insert(m_buffer.end(), data, data + len);
    }
    void finish() override { flush(); }

    // Makes the bytes durable and closes the file: a full disk may refuse them only now.
    void close() {
        flush();
        if (!m_error && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
            m_error = errno;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR && !m_error)
            m_error = errno;
        if (m_error)
            throw WriteError(m_error, m_path);
    }

private:
    static constexpr size_t kBuffer = 1 << 20;

    void flush() {
        put(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void put(const unsigned char *data, size_t len) {
        while (len > 0 && !m_error) {
            const ssize_t n = ::write(m_fd, data, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                return;
            }
            data += n;
            len -= size_t(n);
        }
    }

    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    std::vector<unsigned char> m_buffer;
};

// Writes `pdf` at `out` (see FileSink for `create`); `setup` adds options to the writer.
void write(QPDF &pdf, const QString &out, bool create = false, const std::function<void(QPDFWriter &)> &setup = {}) {
    FileSink sink(out, create);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&sink);
    writer.setStreamDataMode(qpdf_s_compress); // pictures without a filter of their own get Flate
    if (setup)
        setup(writer);
    writer.write();
    sink.close();
}

// Fills `error` from what a library or a write threw.
void fail(Failure *error, const std::exception &e) {
    if (const auto *w = dynamic_cast<const WriteError *>(&e)) {
        error->errnum = w->errnum;
        error->path = w->path;
    }
    error->text = QString::fromLocal8Bit(e.what());
}

// libjpeg's error handler jumps back to the decoder's caller instead of ending the process;
// warnings of missing data are counted (libjpeg pads a truncated stream with grey and goes on).
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int missingData = 0;
};

void jpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    const int code = errors->base.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC))
        ++errors->missingData;
}

// Decodes the whole stream (at an eighth of its size: every coefficient is still read) and tells
// whether it was complete and sound. Kept free of C++ objects with destructors: libjpeg leaves
// through longjmp.
bool decodesWhole(const unsigned char *data, unsigned long size) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegError;
    errors.base.emit_message = jpegMessage;
    errors.base.output_message = [](j_common_ptr) {};
    errors.missingData = 0;
    JSAMPARRAY row = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                    info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height && errors.missingData == 0)
        jpeg_read_scanlines(&info, row, 1);
    // Every row came from the file's data: a missing end marker alone (reported while finishing)
    // loses nothing.
    const bool whole = errors.missingData == 0;
    jpeg_destroy_decompress(&info);
    return whole;
}

QPDFObjectHandle name(const char *n) {
    return QPDFObjectHandle::newName(n);
}

QPDFObjectHandle integer(qint64 v) {
    return QPDFObjectHandle::newInteger(v);
}

// The picture's pixels as an image XObject: the JPEG data as they are, else 8-bit samples that
// the writer compresses without loss, with a soft mask for transparency.
QPDFObjectHandle imageObject(QPDF &pdf, const ImagePage &page) {
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Image"));
    dict.replaceKey("/BitsPerComponent", integer(8));
    if (!page.jpeg.isEmpty()) {
        dict.replaceKey("/Width", integer(page.jpegWidth));
        dict.replaceKey("/Height", integer(page.jpegHeight));
        dict.replaceKey("/ColorSpace", name(page.jpegComponents == 1   ? "/DeviceGray"
                                            : page.jpegComponents == 4 ? "/DeviceCMYK"
                                                                       : "/DeviceRGB"));
        if (page.jpegComponents == 4 && page.jpegInverted)
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        stream.replaceStreamData(page.jpeg.toStdString(), name("/DCTDecode"), QPDFObjectHandle::newNull());
        return stream;
    }
    const bool grey = page.image.isGrayscale() && !page.image.hasAlphaChannel();
    const QImage pixels = page.image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int rowBytes = pixels.width() * (grey ? 1 : 3);
    std::string samples;
    samples.reserve(size_t(rowBytes) * size_t(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
        samples.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), size_t(rowBytes));
    dict.replaceKey("/Width", integer(pixels.width()));
    dict.replaceKey("/Height", integer(pixels.height()));
    dict.replaceKey("/ColorSpace", name(grey ? "/DeviceGray" : "/DeviceRGB"));
    stream.replaceStreamData(samples, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    if (page.image.hasAlphaChannel()) {
        const QImage argb = page.image.convertToFormat(QImage::Format_ARGB32);
        std::string alpha;
        alpha.reserve(size_t(argb.width()) * size_t(argb.height()));
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                alpha.push_back(char(qAlpha(line[x])));
        }
        QPDFObjectHandle mask = pdf.newStream();
        QPDFObjectHandle maskDict = mask.getDict();
        maskDict.replaceKey("/Type", name("/XObject"));
        maskDict.replaceKey("/Subtype", name("/Image"));
        maskDict.replaceKey("/Width", integer(argb.width()));
        maskDict.replaceKey("/Height", integer(argb.height()));
        maskDict.replaceKey("/BitsPerComponent", integer(8));
        maskDict.replaceKey("/ColorSpace", name("/DeviceGray"));
        mask.replaceStreamData(alpha, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        dict.replaceKey("/SMask", mask);
    }
    return stream;
}

QString number(double v) {
    return QString::number(v, 'f', 4);
}

QPDFPageObjectHelper imagePage(QPDF &pdf, const ImagePage &page) {
    const QTransform &m = page.placement;
    const QString content =
        QStringLiteral("q %1 %2 %3 %4 %5 %6 cm /Im0 Do Q\n")
            .arg(number(m.m11()), number(m.m12()), number(m.m21()), number(m.m22()), number(m.dx()), number(m.dy()));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", imageObject(pdf, page));
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("/Page"));
    dict.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, page.pageSize.width(), page.pageSize.height())));
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
    return QPDFPageObjectHelper(pdf.makeIndirectObject(dict));
}

// --- Bookmarks of merged files ---------------------------------------------------------------------

// One bookmark to write: its title, the page it opens (null: none) and the bookmarks under it.
struct Bookmark {
    std::string title;
    QPDFObjectHandle page;
    std::vector<Bookmark> kids;
};

// The bookmarks of `items`, their pages mapped to the result's copies (a bookmark whose page was
// not copied keeps its place but opens nothing).
std::vector<Bookmark> readBookmarks(std::vector<QPDFOutlineObjectHelper> items,
                                    const std::map<QPDFObjGen, QPDFObjectHandle> &copies, int depth = 0) {
    std::vector<Bookmark> out;
    if (depth > 32) // a loop in a damaged outline
        return out;
    for (QPDFOutlineObjectHelper &item : items) {
        Bookmark b;
        b.title = item.getTitle();
        const QPDFObjectHandle page = item.getDestPage();
        if (page.isIndirect())
            if (const auto it = copies.find(page.getObjGen()); it != copies.end())
                b.page = it->second;
        b.kids = readBookmarks(item.getKids(), copies, depth + 1);
        out.push_back(std::move(b));
    }
    return out;
}

// Writes `items` as the children of `parent` (an outline item or the outline root); returns how
// many items it holds, open, below it.
int writeBookmarks(QPDF &pdf, QPDFObjectHandle parent, const std::vector<Bookmark> &items) {
    QPDFObjectHandle previous;
    int count = 0;
    for (const Bookmark &b : items) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(b.title));
        item.replaceKey("/Parent", parent);
        if (QPDFObjectHandle page = b.page; page.isInitialized() && !page.isNull()) {
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(page);
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            for (int i = 0; i < 3; ++i)
                dest.appendItem(QPDFObjectHandle::newNull());
            item.replaceKey("/Dest", dest);
        }
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        previous = item;
        ++count;
        const int below = writeBookmarks(pdf, item, b.kids);
        // Under a file's own bookmark the tree opens as it was; deeper levels stay closed.
        if (below > 0)
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(-below));
    }
    return count;
}

class QpdfPopplerEngine final : public Engine {
public:
    QpdfPopplerEngine() { Poppler::setDebugErrorFunction(quiet, QVariant()); }

    std::unique_ptr<Document> open(const QString &path, OpenStatus *status) override {
        std::unique_ptr<Poppler::Document> doc;
        {
            const QuietAllocator quiet;
            doc = Poppler::Document::load(path);
        }
        if (!doc) {
            // Poppler cannot tell a damaged file from an encrypted one whose password is wrong.
            OpenStatus qpdfStatus = OpenStatus::unreadable;
            openQpdf(path, &qpdfStatus);
            *status = qpdfStatus == OpenStatus::locked ? OpenStatus::locked : OpenStatus::unreadable;
            return nullptr;
        }
        if (doc->isLocked()) {
            *status = OpenStatus::locked;
            return nullptr;
        }
        *status = OpenStatus::ok;
        return std::make_unique<PopplerDocument>(std::move(doc));
    }

    int pageCount(const QString &path, OpenStatus *status) override {
        const auto pdf = openQpdf(path, status);
        return pdf ? int(QPDFPageDocumentHelper(*pdf).getAllPages().size()) : -1;
    }

    int assemble(const QList<PageSource> &sources, const QString &out, const Control &control,
                 QList<OpenStatus> *statuses, Failure *error) override {
        try {
            QPDF result;
            result.emptyPDF();
            QPDFPageDocumentHelper target(result);
            // The sources stay open until the result is written: it refers to their objects.
            std::vector<std::unique_ptr<QPDF>> open;
            std::vector<Bookmark> bookmarks;
            int written = 0;
            for (qsizetype s = 0; s < sources.size(); ++s) {
                OpenStatus status;
                auto pdf = openQpdf(sources[s].path, &status);
                statuses->append(status);
                if (!pdf)
                    return 0;
                const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
                QList<int> wanted = sources[s].pages;
                if (wanted.isEmpty())
                    for (size_t i = 0; i < pages.size(); ++i)
                        wanted << int(i);
                const int before = written;
                std::vector<QPDFObjGen> copied;
                for (int index : wanted) {
                    if (control.stop())
                        return -1;
                    if (index < 0 || size_t(index) >= pages.size())
                        continue;
                    target.addPage(pages[size_t(index)], false);
                    copied.push_back(pages[size_t(index)].getObjectHandle().getObjGen());
                    ++written;
                }
                if (!sources[s].bookmarkTitle.isEmpty() && !copied.empty()) {
                    // Source page -> its first copy in the result, which holds the pages in order.
                    std::map<QPDFObjGen, QPDFObjectHandle> copies;
                    const std::vector<QPDFPageObjectHelper> all = target.getAllPages();
                    for (size_t i = 0; i < copied.size() && size_t(before) + i < all.size(); ++i)
                        copies.emplace(copied[i], all[size_t(before) + i].getObjectHandle());
                    Bookmark file{sources[s].bookmarkTitle.toStdString(), {}, {}};
                    const int first = wanted.isEmpty() ? 0 : wanted.first();
                    if (first >= 0 && size_t(first) < pages.size())
                        file.page = copies[pages[size_t(first)].getObjectHandle().getObjGen()];
                    file.kids = readBookmarks(QPDFOutlineDocumentHelper(*pdf).getTopLevelOutlines(), copies);
                    bookmarks.push_back(std::move(file));
                }
                open.push_back(std::move(pdf));
                control.progress(0.8 * double(s + 1) / double(sources.size()));
            }
            if (written == 0)
                return 0;
            if (!bookmarks.empty()) {
                QPDFObjectHandle outlines = result.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
                const int top = writeBookmarks(result, outlines, bookmarks);
                outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(top));
                result.getRoot().replaceKey("/Outlines", outlines);
            }
            write(result, out);
            control.progress(1.0);
            return written;
        } catch (const std::exception &e) {
            fail(error, e);
            return -1;
        }
    }

    int split(const QString &in, const std::function<QString(int)> &pathFor, const Control &control,
              Failure *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            error->text = QStringLiteral("unreadable");
            return -1;
        }
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        int written = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (control.stop())
                return -1;
            try {
                QPDF single;
                single.emptyPDF();
                QPDFPageDocumentHelper(single).addPage(pages[i], false);
                write(single, pathFor(int(i) + 1), true);
                ++written;
            } catch (const std::exception &e) {
                // A page left out would pass unnoticed among hundreds: the split stops there.
                fail(error, e);
                if (!error->errnum)
                    error->text = QStringLiteral("Page %1 illisible : le découpage s'arrête.").arg(i + 1);
                return -1;
            }
            control.progress(double(i + 1) / double(pages.size()));
        }
        return written;
    }

    bool protect(const QString &in, const QString &out, const QString &password, Failure *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            error->text = QStringLiteral("unreadable");
            return false;
        }
        try {
            const std::string secret = password.toStdString();
            write(*pdf, out, false, [&secret](QPDFWriter &writer) {
                writer.setR6EncryptionParameters(secret.c_str(), secret.c_str(), true, true, true, true, true, true,
                                                 qpdf_r3p_full, true);
            });
            return true;
        } catch (const std::exception &e) {
            fail(error, e);
            return false;
        }
    }

    int writeImages(const QList<ImagePage> &pages, const QString &out, const Control &control,
                    Failure *error) override {
        try {
            QPDF result;
            result.emptyPDF();
            QPDFPageDocumentHelper target(result);
            for (qsizetype i = 0; i < pages.size(); ++i) {
                if (control.stop())
                    return -1;
                target.addPage(imagePage(result, pages[i]), false);
            }
            if (pages.isEmpty())
                return 0;
            write(result, out);
            return int(pages.size());
        } catch (const std::exception &e) {
            fail(error, e);
            return -1;
        }
    }

    void quietly(const std::function<void()> &work) override {
        const QuietAllocator quiet;
        work();
    }

    bool jpegDecodes(const QByteArray &jpeg) override {
        return decodesWhole(reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) PdfEngine::Engine *tobrix_pdf_engine() {
    return new QpdfPopplerEngine;
}
