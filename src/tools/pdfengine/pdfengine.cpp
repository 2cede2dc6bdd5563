// The PDF engine module: Poppler for reading and drawing, qpdf for writing. Opened by PDFTools
// the first time a PDF tool runs (see tools/pdfengine.h).
#include "tools/pdfengine.h"

#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

// --- Pictures of a document ---------------------------------------------------------------------

// A PDF transformation matrix [a b c d e f] (row vectors: x' = a x + c y + e).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transformation, then `n`.
    Affine then(const Affine &n) const {
        return {a * n.a + b * n.c, a * n.b + b * n.d,       c * n.a + d * n.c,
                c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
    }
};

// A picture drawn by a page: where it is named (so that a copy can be pointed at its original)
// and its size on the page in points.
struct Shown {
    QPDFObjectHandle image;
    QPDFObjectHandle holder; // the /XObject dictionary naming it
    std::string key;
    double width = 0;
    double height = 0;
};

bool isName(QPDFObjectHandle o, const char *n) {
    return o.isName() && o.getName() == n;
}

// Follows a content stream's graphics state far enough to know where pictures go: the current
// matrix through q, Q and cm, into form XObjects (to a depth of 12, never into one it is inside).
class ImageWalker final : public QPDFObjectHandle::ParserCallbacks {
public:
    ImageWalker(QPDFObjectHandle resources, Affine ctm, std::vector<Shown> &shown, std::set<QPDFObjGen> &path)
        : m_resources(std::move(resources)), m_ctm(ctm), m_shown(shown), m_path(path) {}

    void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
        if (!obj.isOperator()) {
            if (m_operands.size() < 8)
                m_operands.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "q") {
            m_stack.push_back(m_ctm);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_ctm = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm" && m_operands.size() == 6) {
            double v[6];
            bool numbers = true;
            for (int i = 0; i < 6; ++i) {
                numbers = numbers && m_operands[size_t(i)].isNumber();
                v[i] = numbers ? m_operands[size_t(i)].getNumericValue() : 0;
            }
            if (numbers)
                m_ctm = Affine{v[0], v[1], v[2], v[3], v[4], v[5]}.then(m_ctm);
        } else if (op == "Do" && m_operands.size() == 1 && m_operands[0].isName()) {
            draw(m_operands[0].getName());
        }
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    void draw(const std::string &name) {
        if (!m_resources.isDictionary())
            return;
        QPDFObjectHandle xobjects = m_resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return;
        QPDFObjectHandle x = xobjects.getKey(name);
        if (!x.isStream())
            return;
        QPDFObjectHandle dict = x.getDict();
        const QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (isName(subtype, "/Image")) {
            m_shown.push_back({x, xobjects, name, std::hypot(m_ctm.a, m_ctm.b), std::hypot(m_ctm.c, m_ctm.d)});
        } else if (isName(subtype, "/Form") && m_path.size() < 12 && !m_path.count(x.getObjGen())) {
            Affine matrix;
            QPDFObjectHandle m = dict.getKey("/Matrix");
            if (m.isArray() && m.getArrayNItems() == 6) {
                double v[6];
                for (int i = 0; i < 6; ++i) {
                    QPDFObjectHandle item = m.getArrayItem(i);
                    v[i] = item.isNumber() ? item.getNumericValue() : (i == 0 || i == 3 ? 1 : 0);
                }
                matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
            QPDFObjectHandle resources = dict.getKey("/Resources");
            ImageWalker inner(resources.isDictionary() ? resources : m_resources, matrix.then(m_ctm), m_shown, m_path);
            m_path.insert(x.getObjGen());
            try {
                x.parseAsContents(&inner);
            } catch (const std::exception &) {
                // A damaged form: the pictures found before the damage count.
            }
            m_path.erase(x.getObjGen());
        }
    }

    QPDFObjectHandle m_resources;
    Affine m_ctm;
    std::vector<Affine> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<Shown> &m_shown;
    std::set<QPDFObjGen> &m_path;
};

// The pictures page `page` draws, in drawing order; those before a damage in its content when the
// content cannot be read to its end.
std::vector<Shown> picturesOf(QPDFPageObjectHelper &page) {
    std::vector<Shown> shown;
    std::set<QPDFObjGen> path;
    ImageWalker walker(page.getAttribute("/Resources", false), Affine{}, shown, path);
    try {
        page.parsePageContents(&walker);
    } catch (const std::exception &) {
    }
    return shown;
}

// A picture is never decoded larger than this many samples' bytes: a hostile size would ask for
// gigabytes.
constexpr size_t kMaxImageBytes = 400'000'000;

// Collects a stream's decoded bytes up to a bound; past it, notes the overflow and drops the rest.
class BoundedBuffer final : public Pipeline {
public:
    explicit BoundedBuffer(size_t limit) : Pipeline("bounded buffer", nullptr), m_limit(limit) {}
    void write(unsigned char const *data, size_t len) override {
        if (m_over || m_data.size() + len > m_limit) {
            m_over = true;
            return;
        }
        m_data.append(reinterpret_cast<const char *>(data), len);
    }
    void finish() override {}
    bool over() const { return m_over; }
    std::string &data() { return m_data; }

private:
    size_t m_limit;
    bool m_over = false;
    std::string m_data;
};

// The stream's data decoded at `level`, at most `limit` bytes; nothing when a filter is not
// supported at that level, the data are damaged or too large.
std::optional<std::string> decoded(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t limit) {
    BoundedBuffer buffer(limit);
    bool attempted = false;
    try {
        if (!stream.pipeStreamData(&buffer, &attempted, 0, level, true, false) || !attempted || buffer.over())
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return std::move(buffer.data());
}

std::vector<std::string> filtersOf(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName())
        names.push_back(filter.getName());
    else if (filter.isArray())
        for (int i = 0; i < filter.getArrayNItems(); ++i)
            if (filter.getArrayItem(i).isName())
                names.push_back(filter.getArrayItem(i).getName());
    return names;
}

int intOf(QPDFObjectHandle dict, const char *key) {
    QPDFObjectHandle v = dict.getKey(key);
    return v.isInteger() ? int(std::clamp<long long>(v.getIntValue(), -1, INT32_MAX)) : 0;
}

bool flagOf(QPDFObjectHandle dict, const char *key) {
    QPDFObjectHandle v = dict.getKey(key);
    return v.isBool() && v.getBoolValue();
}

// A colour space whose samples read without a colour engine: grey or RGB components, possibly
// through a palette.
struct ColourSpace {
    int components = 0; // samples per pixel
    int colours = 0;    // 1 grey, 3 RGB: what a pixel becomes
    bool indexed = false;
    int hival = 0;
    std::string palette;
};

ColourSpace components(int n) {
    ColourSpace space;
    space.components = space.colours = n;
    return space;
}

std::optional<ColourSpace> colourSpaceOf(QPDFObjectHandle cs, bool allowIndexed = true) {
    if (isName(cs, "/DeviceGray") || isName(cs, "/G"))
        return components(1);
    if (isName(cs, "/DeviceRGB") || isName(cs, "/RGB"))
        return components(3);
    if (!cs.isArray() || cs.getArrayNItems() < 1)
        return std::nullopt;
    const QPDFObjectHandle family = cs.getArrayItem(0);
    if (isName(family, "/CalGray"))
        return components(1);
    if (isName(family, "/CalRGB"))
        return components(3);
    if (isName(family, "/ICCBased") && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isStream()) {
        const int n = intOf(cs.getArrayItem(1).getDict(), "/N");
        if (n == 1 || n == 3)
            return components(n);
        return std::nullopt;
    }
    if ((isName(family, "/Indexed") || isName(family, "/I")) && allowIndexed && cs.getArrayNItems() == 4) {
        const auto base = colourSpaceOf(cs.getArrayItem(1), false);
        QPDFObjectHandle hival = cs.getArrayItem(2);
        QPDFObjectHandle lookup = cs.getArrayItem(3);
        if (!base || !hival.isInteger())
            return std::nullopt;
        ColourSpace space = components(1);
        space.colours = base->colours;
        space.indexed = true;
        space.hival = int(std::clamp<long long>(hival.getIntValue(), 0, 255));
        if (lookup.isString())
            space.palette = lookup.getStringValue();
        else if (lookup.isStream()) {
            auto data = decoded(lookup, qpdf_dl_generalized, 4096);
            if (!data)
                return std::nullopt;
            space.palette = *data;
        }
        space.palette.resize(size_t(space.hival + 1) * size_t(space.colours), '\0');
        return space;
    }
    return std::nullopt;
}

// The pixels of an image XObject decoded by qpdf: grey, RGB or a palette's colours, 1 to 16 bits,
// its /Decode array and a colour-key mask applied; a stencil mask reads black where it paints.
// A null image when qpdf cannot decode it (JBIG2, JPX, CCITT) or its colour space needs a colour
// engine (CMYK, Lab, separations).
QImage decodeImage(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    const int w = intOf(dict, "/Width");
    const int h = intOf(dict, "/Height");
    const bool stencil = flagOf(dict, "/ImageMask");
    const int bpc = stencil ? 1 : intOf(dict, "/BitsPerComponent");
    if (w <= 0 || h <= 0 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return {};
    std::optional<ColourSpace> space = stencil ? components(1) : colourSpaceOf(dict.getKey("/ColorSpace"));
    if (!space)
        return {};
    const size_t rowBytes = (size_t(w) * size_t(space->components) * size_t(bpc) + 7) / 8;
    if (rowBytes * size_t(h) > kMaxImageBytes)
        return {};
    auto data = decoded(image, qpdf_dl_all, rowBytes * size_t(h) + 4096);
    if (!data || data->size() < rowBytes * size_t(h))
        return {};
    const int maxValue = (1 << bpc) - 1;
    // Decode ranges per component; a palette's indices are taken as they are.
    std::vector<double> low(size_t(space->components), 0.0), high(size_t(space->components), 1.0);
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (!space->indexed && decode.isArray() && decode.getArrayNItems() >= 2 * space->components)
        for (int c = 0; c < space->components; ++c) {
            QPDFObjectHandle lo = decode.getArrayItem(2 * c), hi = decode.getArrayItem(2 * c + 1);
            if (lo.isNumber() && hi.isNumber()) {
                low[size_t(c)] = lo.getNumericValue();
                high[size_t(c)] = hi.getNumericValue();
            }
        }
    std::vector<int> keyRanges;
    QPDFObjectHandle mask = dict.getKey("/Mask");
    if (mask.isArray() && mask.getArrayNItems() >= 2 * space->components)
        for (int i = 0; i < 2 * space->components; ++i)
            keyRanges.push_back(mask.getArrayItem(i).isInteger() ? int(mask.getArrayItem(i).getIntValue()) : 0);
    const bool deep = bpc == 16 && !space->indexed;
    const bool keyed = !keyRanges.empty();
    const QImage::Format format = keyed ? (deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32)
                                  : space->colours == 1
                                      ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                      : (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    QImage out(w, h, format);
    if (out.isNull())
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(data->data());
    std::vector<int> raw(size_t(space->components));
    std::vector<quint16> value(3);
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = bytes + size_t(y) * rowBytes;
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            bool keyedOut = keyed;
            for (int c = 0; c < space->components; ++c) {
                const size_t bit = (size_t(x) * size_t(space->components) + size_t(c)) * size_t(bpc);
                int v;
                if (bpc == 16)
                    v = (row[bit / 8] << 8) | row[bit / 8 + 1];
                else if (bpc == 8)
                    v = row[bit / 8];
                else
                    v = (row[bit / 8] >> (8 - bpc - int(bit % 8))) & maxValue;
                raw[size_t(c)] = v;
                if (keyed)
                    keyedOut = keyedOut && v >= keyRanges[size_t(2 * c)] && v <= keyRanges[size_t(2 * c + 1)];
            }
            // Every component as 16 bits.
            if (space->indexed) {
                const size_t at = size_t(std::min(raw[0], space->hival)) * size_t(space->colours);
                for (int c = 0; c < space->colours; ++c)
                    value[size_t(c)] = quint16(uchar(space->palette[at + size_t(c)]) * 257);
            } else {
                for (int c = 0; c < space->components; ++c) {
                    const double v = low[size_t(c)] + raw[size_t(c)] * (high[size_t(c)] - low[size_t(c)]) / maxValue;
                    value[size_t(c)] = quint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
                }
            }
            if (space->colours == 1)
                value[1] = value[2] = value[0];
            if (keyed) {
                if (deep)
                    reinterpret_cast<QRgba64 *>(line)[x] =
                        QRgba64::fromRgba64(value[0], value[1], value[2], keyedOut ? 0 : 65535);
                else
                    reinterpret_cast<QRgb *>(line)[x] =
                        qRgba(value[0] >> 8, value[1] >> 8, value[2] >> 8, keyedOut ? 0 : 255);
            } else if (format == QImage::Format_Grayscale16) {
                reinterpret_cast<quint16 *>(line)[x] = value[0];
            } else if (format == QImage::Format_RGBX64) {
                reinterpret_cast<QRgba64 *>(line)[x] = QRgba64::fromRgba64(value[0], value[1], value[2], 65535);
            } else if (format == QImage::Format_Grayscale8) {
                line[x] = uchar(value[0] >> 8);
            } else {
                line[3 * x] = uchar(value[0] >> 8);
                line[3 * x + 1] = uchar(value[1] >> 8);
                line[3 * x + 2] = uchar(value[2] >> 8);
            }
        }
    }
    return out;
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

// A picture qpdf cannot decode, drawn by Poppler at its own size (one point per pixel) on a page
// of its own, without its masks; a null image when it cannot be drawn.
QImage drawImage(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    const int w = intOf(dict, "/Width");
    const int h = intOf(dict, "/Height");
    if (w <= 0 || h <= 0 || qint64(w) * qint64(h) > kMaxRenderPixels)
        return {};
    try {
        QPDF one;
        one.emptyPDF();
        QPDFObjectHandle copy = one.copyForeignObject(image);
        copy.getDict().removeKey("/SMask");
        copy.getDict().removeKey("/Mask");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", copy);
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h)));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&one, "q " + std::to_string(w) + " 0 0 " +
                                                                           std::to_string(h) + " 0 0 cm /Im0 Do Q\n"));
        QPDFPageDocumentHelper(one).addPage(QPDFPageObjectHelper(one.makeIndirectObject(page)), false);
        QPDFWriter writer(one);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const QByteArray bytes(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
        const QuietAllocator quiet;
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
        if (!doc || doc->numPages() != 1)
            return {};
        doc->setPaperColor(Qt::white);
        const std::unique_ptr<Poppler::Page> drawn(doc->page(0));
        if (!drawn)
            return {};
        // Drawn at its own size, a picture is interpolated (half a pixel off); from four times
        // its size on, each of its pixels becomes a plain block. The picture is drawn four
        // times larger, a band at a time, and the middle of each block kept.
        constexpr int kZoom = 4;
        constexpr int kBand = 1024; // picture pixels per side of a band
        QImage picture(w, h, QImage::Format_RGB32);
        if (picture.isNull())
            return {};
        for (int top = 0; top < h; top += kBand)
            for (int left = 0; left < w; left += kBand) {
                const int bw = std::min(kBand, w - left), bh = std::min(kBand, h - top);
                const QImage band =
                    drawn->renderToImage(72.0 * kZoom, 72.0 * kZoom, left * kZoom, top * kZoom, bw * kZoom, bh * kZoom);
                if (band.width() < bw * kZoom || band.height() < bh * kZoom)
                    return {};
                const QImage rgb = band.convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < bh; ++y) {
                    const auto *from = reinterpret_cast<const QRgb *>(rgb.constScanLine(y * kZoom + kZoom / 2));
                    auto *to = reinterpret_cast<QRgb *>(picture.scanLine(top + y)) + left;
                    for (int x = 0; x < bw; ++x)
                        to[x] = from[x * kZoom + kZoom / 2];
                }
            }
        return picture;
    } catch (const std::exception &) {
        return {};
    }
}

// The picture with its soft mask (or stencil mask) as alpha: decoded by qpdf where it can,
// drawn by Poppler otherwise (`drawn` then says so).
QImage pictureOf(QPDFObjectHandle image, bool *drawn) {
    QImage picture = decodeImage(image);
    *drawn = picture.isNull();
    if (picture.isNull())
        picture = drawImage(image);
    if (picture.isNull())
        return {};
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle smask = dict.getKey("/SMask");
    QPDFObjectHandle mask = dict.getKey("/Mask");
    const bool soft = smask.isStream();
    if (!soft && !mask.isStream())
        return picture;
    QImage alpha = decodeImage(soft ? smask : mask);
    if (alpha.isNull())
        alpha = drawImage(soft ? smask : mask);
    if (alpha.isNull())
        return picture;
    alpha = alpha.convertToFormat(QImage::Format_Grayscale8);
    if (alpha.size() != picture.size())
        alpha = alpha.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A stencil mask hides where it would paint white (its samples of 1).
    if (!soft)
        alpha.invertPixels();
    const bool deep = picture.depth() == 64 || picture.format() == QImage::Format_Grayscale16;
    picture = picture.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *a = alpha.constScanLine(y);
        if (deep) {
            auto *line = reinterpret_cast<QRgba64 *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x].setAlpha(quint16(std::min<int>(line[x].alpha(), a[x] * 257)));
        } else {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), std::min(qAlpha(line[x]), int(a[x])));
        }
    }
    return picture;
}

// Encodes 8-bit grey or RGB samples as a baseline JPEG with optimised tables; empty on failure.
// Kept free of C++ objects with destructors between setjmp and the end: libjpeg leaves through
// longjmp.
bool encodeJpegInto(const unsigned char *samples, int width, int height, int components, int quality,
                    unsigned char **out, unsigned long *size) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegError;
    errors.base.output_message = [](j_common_ptr) {};
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(width) * size_t(components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::string encodeJpeg(const std::string &samples, int width, int height, int components, int quality) {
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const bool ok = encodeJpegInto(reinterpret_cast<const unsigned char *>(samples.data()), width, height, components,
                                   quality, &out, &size);
    std::string jpeg = ok && out ? std::string(reinterpret_cast<const char *>(out), size) : std::string();
    std::free(out);
    return jpeg;
}

std::string deflate(const std::string &data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(data.data()), data.size());
    flate.finish();
    const std::unique_ptr<Buffer> result(buffer.getBuffer());
    return std::string(reinterpret_cast<const char *>(result->getBuffer()), result->getSize());
}

// The rows of an 8-bit grey or RGB image, packed.
std::string samplesOf(const QImage &image, int components) {
    std::string samples;
    const size_t rowBytes = size_t(image.width()) * size_t(components);
    samples.reserve(rowBytes * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        samples.append(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    return samples;
}

// Scales an 8-bit grey soft mask down to `size`, kept lossless, when that makes it smaller.
void shrinkSoftMask(QPDFObjectHandle smask, QSize size) {
    QPDFObjectHandle dict = smask.getDict();
    if (intOf(dict, "/BitsPerComponent") != 8 || dict.hasKey("/Matte") || dict.hasKey("/Decode"))
        return;
    const int w = intOf(dict, "/Width"), h = intOf(dict, "/Height");
    if (w <= size.width() || h <= size.height())
        return;
    const QImage mask = decodeImage(smask);
    if (mask.isNull() || mask.format() != QImage::Format_Grayscale8)
        return;
    const QImage smaller =
        mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    const std::string data = deflate(samplesOf(smaller, 1));
    smask.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(smaller.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(smaller.height()));
    dict.removeKey("/DecodeParms");
}

// Re-encodes one picture placed at most `width` × `height` points: scaled down to the settings'
// resolution, then the smaller of JPEG and lossless (a picture stored lossless stays so when that
// is smaller), kept only when smaller than what it replaces. 8-bit grey and RGB pictures only;
// a picture with a colour-key mask stays lossless (JPEG's changes would break the key).
bool recompressImage(QPDFObjectHandle image, double width, double height, const CompressSettings &settings,
                     std::set<QPDFObjGen> &masksDone) {
    QPDFObjectHandle dict = image.getDict();
    if (flagOf(dict, "/ImageMask") || intOf(dict, "/BitsPerComponent") != 8 || dict.hasKey("/Decode"))
        return false;
    const auto space = colourSpaceOf(dict.getKey("/ColorSpace"), false);
    if (!space)
        return false;
    const std::vector<std::string> filters = filtersOf(dict);
    for (const std::string &f : filters)
        if (f == "/JBIG2Decode" || f == "/JPXDecode" || f == "/CCITTFaxDecode" || f == "/Crypt")
            return false;
    const bool wasJpeg = !filters.empty() && (filters.back() == "/DCTDecode" || filters.back() == "/DCT");
    const bool keyed = dict.getKey("/Mask").isArray();
    const int w = intOf(dict, "/Width"), h = intOf(dict, "/Height");
    const int comps = space->components;
    if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * size_t(comps) > kMaxImageBytes)
        return false;
    const size_t before = image.getRawStreamData()->getSize();
    auto samples = decoded(image, qpdf_dl_all, size_t(w) * size_t(h) * size_t(comps) + 4096);
    if (!samples || samples->size() < size_t(w) * size_t(h) * size_t(comps))
        return false;
    samples->resize(size_t(w) * size_t(h) * size_t(comps));
    // Scaled by the same factor both ways, so that neither direction falls below the resolution.
    double factor = 1;
    if (width > 0.5 && height > 0.5) {
        const double dpi = std::min(w * 72.0 / width, h * 72.0 / height);
        if (dpi > settings.maxDpi)
            factor = settings.maxDpi / dpi;
    }
    const int nw = std::max(1, int(std::lround(w * factor)));
    const int nh = std::max(1, int(std::lround(h * factor)));
    const bool scaled = nw < w || nh < h;
    if (scaled) {
        const QImage::Format format = comps == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
        const QImage full(reinterpret_cast<const uchar *>(samples->data()), w, h, qsizetype(w) * comps, format);
        const QImage smaller =
            full.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
        if (smaller.isNull())
            return false;
        *samples = samplesOf(smaller, comps);
    }
    std::string jpeg = keyed ? std::string() : encodeJpeg(*samples, nw, nh, comps, settings.jpegQuality);
    std::string lossless = wasJpeg ? std::string() : deflate(*samples);
    samples->clear();
    // A JPEG re-encoded at its own size loses a generation: only for a real gain.
    if (wasJpeg && !scaled && double(jpeg.size()) > 0.75 * double(before))
        return false;
    const bool useJpeg = !jpeg.empty() && (lossless.empty() || jpeg.size() < lossless.size());
    const std::string &best = useJpeg ? jpeg : lossless;
    if (best.empty() || best.size() >= before)
        return false;
    image.replaceStreamData(best, QPDFObjectHandle::newName(useJpeg ? "/DCTDecode" : "/FlateDecode"),
                            QPDFObjectHandle::newNull());
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(nw));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(nh));
    dict.removeKey("/DecodeParms");
    QPDFObjectHandle smask = dict.getKey("/SMask");
    if (scaled && smask.isStream() && masksDone.insert(smask.getObjGen()).second)
        shrinkSoftMask(smask, QSize(nw, nh));
    return true;
}

// What identifies a copy of a picture: its dictionary (but its length) and its stored bytes.
std::string identityOf(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict().shallowCopy();
    dict.removeKey("/Length");
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    return dict.unparseResolved() + '\n' +
           std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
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

    bool compress(const QString &in, const QString &out, const CompressSettings &settings, const Control &control,
                  CompressReport *report, Failure *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            error->text = QStringLiteral("unreadable");
            return false;
        }
        try {
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
            // Every picture once, with the largest size it is shown at; a copy of a picture seen
            // before (same dictionary, same bytes) is pointed at that one.
            struct Use {
                QPDFObjectHandle image;
                double width = 0;
                double height = 0;
            };
            std::vector<Use> uses;
            std::map<QPDFObjGen, size_t> useOf;
            std::multimap<size_t, QPDFObjGen> byIdentity;
            for (size_t p = 0; p < pages.size(); ++p) {
                if (control.stop())
                    return false;
                for (Shown &s : picturesOf(pages[p])) {
                    QPDFObjGen og = s.image.getObjGen();
                    if (!useOf.count(og)) {
                        const std::string identity = identityOf(s.image);
                        const size_t hash = std::hash<std::string>{}(identity);
                        std::optional<QPDFObjGen> same;
                        for (auto [it, end] = byIdentity.equal_range(hash); it != end && !same; ++it)
                            if (identityOf(uses[useOf[it->second]].image) == identity)
                                same = it->second;
                        if (same && s.image.isIndirect()) {
                            s.holder.replaceKey(s.key, uses[useOf[*same]].image);
                            useOf[og] = useOf[*same];
                            ++report->merged;
                        } else {
                            useOf[og] = uses.size();
                            uses.push_back({s.image});
                            byIdentity.emplace(hash, og);
                        }
                    }
                    Use &use = uses[useOf[og]];
                    use.width = std::max(use.width, s.width);
                    use.height = std::max(use.height, s.height);
                }
                control.progress(0.1 * double(p + 1) / double(pages.size()));
            }
            report->images = int(uses.size());
            std::set<QPDFObjGen> masksDone;
            for (size_t i = 0; i < uses.size(); ++i) {
                if (control.stop())
                    return false;
                if (recompressImage(uses[i].image, uses[i].width, uses[i].height, settings, masksDone))
                    ++report->recompressed;
                control.progress(0.1 + 0.7 * double(i + 1) / double(uses.size()));
            }
            // Copies now unused, and fonts or pictures a page lists but never draws, are left out.
            QPDFPageDocumentHelper(*pdf).removeUnreferencedResources();
            // Flate at its best for this file only (the level is qpdf's global setting).
            struct BestFlate {
                BestFlate() { Pl_Flate::setCompressionLevel(9); }
                ~BestFlate() { Pl_Flate::setCompressionLevel(-1); }
            } best;
            write(*pdf, out, false, [](QPDFWriter &writer) {
                writer.setDecodeLevel(qpdf_dl_generalized);
                writer.setRecompressFlate(true);
                writer.setObjectStreamMode(qpdf_o_generate);
            });
            control.progress(1.0);
            return true;
        } catch (const std::exception &e) {
            fail(error, e);
            return false;
        }
    }

    int extractImages(const QString &in, const std::function<bool(const EmbeddedImage &)> &take, const Control &control,
                      Failure *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            error->text = QStringLiteral("unreadable");
            return -1;
        }
        try {
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
            std::set<QPDFObjGen> seen;
            int count = 0;
            for (size_t p = 0; p < pages.size(); ++p) {
                int index = 0;
                for (Shown &s : picturesOf(pages[p])) {
                    if (control.stop())
                        return -1;
                    if (s.image.isIndirect() && !seen.insert(s.image.getObjGen()).second)
                        continue;
                    EmbeddedImage image;
                    image.page = int(p) + 1;
                    image.index = ++index;
                    QPDFObjectHandle dict = s.image.getDict();
                    const std::vector<std::string> filters = filtersOf(dict);
                    const bool jpeg = !filters.empty() && (filters.back() == "/DCTDecode" || filters.back() == "/DCT");
                    std::optional<std::string> bytes;
                    if (jpeg && filters.size() == 1) {
                        const std::shared_ptr<Buffer> raw = s.image.getRawStreamData();
                        bytes = std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
                    } else if (jpeg) {
                        bytes = decoded(s.image, qpdf_dl_generalized, kMaxImageBytes);
                    }
                    if (bytes && !bytes->empty())
                        image.jpeg = QByteArray(bytes->data(), qsizetype(bytes->size()));
                    else
                        image.image = pictureOf(s.image, &image.drawn);
                    if (image.jpeg.isEmpty() && image.image.isNull()) {
                        error->text = QStringLiteral("Image %1 de la page %2 illisible.").arg(index).arg(p + 1);
                        return -1;
                    }
                    if (!take(image))
                        return count;
                    ++count;
                }
                control.progress(double(p + 1) / double(pages.size()));
            }
            return count;
        } catch (const std::exception &e) {
            fail(error, e);
            return -1;
        }
    }

    bool overlay(const QString &in, const QStringList &layers, const QString &out, const Control &control,
                 Failure *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            error->text = QStringLiteral("unreadable");
            return false;
        }
        try {
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
            // The layers stay open until the result is written: it refers to their objects.
            std::vector<std::unique_ptr<QPDF>> open;
            for (size_t i = 0; i < pages.size() && i < size_t(layers.size()); ++i) {
                if (control.stop())
                    return false;
                if (layers[qsizetype(i)].isEmpty())
                    continue;
                auto layer = std::make_unique<QPDF>();
                layer->setSuppressWarnings(true);
                layer->processFile(local(layers[qsizetype(i)]).c_str());
                std::vector<QPDFPageObjectHelper> text = QPDFPageDocumentHelper(*layer).getAllPages();
                if (text.empty())
                    continue;
                QPDFObjectHandle form = pdf->copyForeignObject(text[0].getFormXObjectForPage());
                QPDFPageObjectHelper &page = pages[i];
                QPDFObjectHandle resources = page.getAttribute("/Resources", true);
                if (!resources.isDictionary()) {
                    resources = QPDFObjectHandle::newDictionary();
                    page.getObjectHandle().replaceKey("/Resources", resources);
                }
                // The page's own list of XObjects: one shared with other pages would name this
                // page's layer on theirs too.
                QPDFObjectHandle xobjects = resources.getKey("/XObject");
                xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
                int suffix = 0;
                const std::string name = resources.getUniqueResourceName("/TxtLayer", suffix);
                xobjects.replaceKey(name, form);
                // The page as it is shown: its crop box, its rotation undone for the layer, which
                // was laid out on the page's picture.
                const std::string placed =
                    page.placeFormXObject(form, name, page.getCropBox(false).getArrayAsRectangle(), true, true, true);
                page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "q\n"), true);
                page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "\nQ\nq\n" + placed + "\nQ\n"), false);
                open.push_back(std::move(layer));
                control.progress(0.8 * double(i + 1) / double(pages.size()));
            }
            write(*pdf, out, false, [](QPDFWriter &writer) { writer.setStreamDataMode(qpdf_s_preserve); });
            control.progress(1.0);
            return true;
        } catch (const std::exception &e) {
            fail(error, e);
            return false;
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
