// Signing in the PDF engine module (see tools/pdfsigner.h): a visible mark appended to a page as
// an incremental update written here from qpdf's objects, and digital signatures through Poppler
// with keys imported from PKCS#12 files into an NSS database of the application's own.
// NSS first: its headers name members `slots`, which Qt defines as a keyword.
#include <cert.h>
#include <nss.h>
#include <p12.h>
#include <p12plcy.h>
#include <pk11pub.h>
#include <secerr.h>
#include <secport.h>

#include "tools/pdfsigner.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace PdfSigning;
using PdfEngine::Failure;
using PdfEngine::OpenStatus;

// Turns a Qt path into the local 8-bit file name that the POSIX calls and qpdf below take.
std::string local(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Returns null on any failure and always sets *status. A password error maps to locked, and any
// other qpdf or standard exception maps to unreadable. A file that opens but is encrypted (it
// needed no password) gives unlocked rather than ok.
std::unique_ptr<QPDF> openQpdf(const QString &path, OpenStatus *status) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(local(path).c_str());
        // Walking the page tree here makes a damaged tree throw inside this try, not later in a
        // caller that does not catch it.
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

// A write the system refused, with its error number.
struct WriteError : std::runtime_error {
    // Carries the errno and the path of a refused open, write, sync or close so that fail() can
    // copy them into Failure.
    WriteError(int errnum, QString path) : std::runtime_error("write failed"), errnum(errnum), path(std::move(path)) {}
    int errnum;
    QString path;
};

// The claimed output, written through its descriptor: every write checked, synced and closed
// before it counts as written.
class Output {
public:
    // There is no O_CREAT, so the output file must already exist or the open fails. O_TRUNC
    // empties it at once, so callers construct an Output only when they are ready to write.
    explicit Output(const QString &path) : m_path(path) {
        m_fd = ::open(local(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            throw WriteError(errno, m_path);
    }
    // Closes only a descriptor that close() has not already taken. This is the path taken when an
    // exception leaves a write unfinished, and its result is ignored.
    ~Output() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Loops over short writes, resuming where the last one stopped.
    void put(const char *data, size_t len) {
        while (len > 0) {
            const ssize_t n = ::write(m_fd, data, len);
            // A write interrupted by a signal before writing anything is retried.
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no errno, so it is reported as ENOSPC.
            if (n <= 0)
                throw WriteError(n < 0 ? errno : ENOSPC, m_path);
            data += n;
            len -= size_t(n);
        }
    }
    void put(const std::string &s) { put(s.data(), s.size()); }
    // Copies the file at `path` whole.
    void copy(const QString &path) {
        // Reads in 1 MiB chunks and closes the input on every exit. Read errors throw a plain
        // runtime_error with no errno, so fail() records only its text.
        const int in = ::open(local(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            throw std::runtime_error("unreadable");
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(in);
                throw std::runtime_error("unreadable");
            }
            if (n == 0)
                break;
            try {
                put(buffer.data(), size_t(n));
            } catch (...) {
                ::close(in);
                throw;
            }
        }
        ::close(in);
    }
    void close() {
        // EINVAL and EROFS mean the descriptor cannot be synced at all, so they are not treated as
        // a failed write. Any other fsync error is reported.
        if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
            throw WriteError(errno, m_path);
        const int fd = m_fd;
        // The descriptor is cleared before close, so the destructor never closes it a second time,
        // even when close throws.
        m_fd = -1;
        // An EINTR from close is not reported as a failure.
        if (::close(fd) != 0 && errno != EINTR)
            throw WriteError(errno, m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
};

void fail(Failure *error, const std::exception &e) {
    // Only a WriteError has an errno and a path to give. Any other exception fills just the text
    // from what().
    if (const auto *w = dynamic_cast<const WriteError *>(&e)) {
        error->errnum = w->errnum;
        error->path = w->path;
    }
    error->text = QString::fromLocal8Bit(e.what());
}

// --- The page as shown --------------------------------------------------------------------------

// The visible box of a page and its rotation: what the reader shows.
struct PageFrame {
    // Sorted so that llx <= urx and lly <= ury. All four stay 0 when the page has no usable box.
    double llx = 0, lly = 0, urx = 0, ury = 0;
    int rotate = 0; // 0, 90, 180 or 270

    // Takes the crop box and falls back to the media box when it is not a rectangle. The rotation
    // is the page's /Rotate value, found through getAttribute.
    static PageFrame of(QPDFPageObjectHelper &page) {
        PageFrame f;
        QPDFObjectHandle box = page.getCropBox(false, false);
        if (!box.isRectangle())
            box = page.getMediaBox(false);
        if (box.isRectangle()) {
            const auto r = box.getArrayAsRectangle();
            f.llx = std::min(r.llx, r.urx);
            f.urx = std::max(r.llx, r.urx);
            f.lly = std::min(r.lly, r.ury);
            f.ury = std::max(r.lly, r.ury);
        }
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        if (rotate.isInteger())
            f.rotate = int(((rotate.getIntValue() % 360) + 360) % 360) / 90 * 90;
        return f;
    }
    // A quarter turn swaps the sides. A 612 x 792 box rotated 90 shows 792 wide and 612 high.
    double width() const { return (rotate % 180 == 0) ? urx - llx : ury - lly; }
    double height() const { return (rotate % 180 == 0) ? ury - lly : urx - llx; }
    // The matrix from the shown page (origin bottom-left, y up) to the page's own space.
    std::string matrix() const {
        // Each case maps a shown point onto the box corner that appears bottom-left. With rotate
        // 90 and box 0 0 612 792, the matrix is "0 1 -1 0 612 0", and shown (x, y) lands at (612 -
        // y, x).
        switch (rotate) {
        case 90:
            return "0 1 -1 0 " + num(urx) + " " + num(lly);
        case 180:
            return "-1 0 0 -1 " + num(urx) + " " + num(ury);
        case 270:
            return "0 -1 1 0 " + num(llx) + " " + num(ury);
        default:
            return "1 0 0 1 " + num(llx) + " " + num(lly);
        }
    }
    // Always fixed notation with three decimals, so 12.5 becomes "12.500". PDF numbers have no
    // exponent form.
    static std::string num(double v) { return QString::number(v, 'f', 3).toStdString(); }
};

// Compresses in memory through qpdf's zlib pipeline. finish() flushes the last block into the
// buffer before it is read.
std::string deflate(const std::string &data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(data.data()), data.size());
    flate.finish();
    const auto bytes = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
}

// Stores already-compressed bytes with /FlateDecode as the filter and no decode parameters. The
// stream is not indirect until a caller makes it so.
QPDFObjectHandle flateStream(QPDF &pdf, const std::string &data) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceStreamData(deflate(data), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return stream;
}

// The picture as an RGB image with its alpha as a soft mask.
QPDFObjectHandle imageObject(QPDF &pdf, const QImage &source) {
    // ARGB32 keeps alpha unpremultiplied, so the colour bytes and the mask are independent. A 2 x
    // 1 picture yields 6 RGB bytes and 2 alpha bytes, row by row from the top. Both streams become
    // indirect objects, so a caller writing an update must list the /SMask as well as the image.
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    std::string rgb, alpha;
    rgb.reserve(size_t(argb.width()) * size_t(argb.height()) * 3);
    alpha.reserve(size_t(argb.width()) * size_t(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            rgb.push_back(char(qRed(line[x])));
            rgb.push_back(char(qGreen(line[x])));
            rgb.push_back(char(qBlue(line[x])));
            alpha.push_back(char(qAlpha(line[x])));
        }
    }
    // Builds one 8-bit image stream of the picture's size. The same lambda serves for both the
    // colour samples and the gray mask.
    const auto image = [&pdf, &argb](const std::string &samples, const char *space) {
        QPDFObjectHandle stream = flateStream(pdf, samples);
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(argb.width()));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(argb.height()));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        return pdf.makeIndirectObject(stream);
    };
    QPDFObjectHandle picture = image(rgb, "/DeviceRGB");
    // The alpha becomes a separate gray image that the colour image references as its soft mask.
    picture.getDict().replaceKey("/SMask", image(alpha, "/DeviceGray"));
    return picture;
}

// Writes bytes as a PDF hex string, so "Hi" becomes "<4869>". Parentheses and backslashes then
// need no escaping.
std::string hex(const QByteArray &bytes) {
    return "<" + bytes.toHex().toStdString() + ">";
}

// A resource name not used yet in `dict`.
std::string freshName(QPDFObjectHandle dict, const std::string &base) {
    // Appends 1, 2, … to the base until the key is free. If /TobrixSignImage is taken, the result
    // is /TobrixSignImage1.
    std::string name = base;
    for (int i = 1; dict.hasKey(name); ++i)
        name = base + std::to_string(i);
    return name;
}

// A copy of the dictionary `key` of `resources` (resolved), so that a shared one stays as it is.
QPDFObjectHandle ownCopy(QPDFObjectHandle resources, const std::string &key) {
    // Gives a new direct dictionary with the same entries, or an empty one if the key is missing
    // or not a dictionary. The values are the same handles, so only the top level is copied.
    QPDFObjectHandle existing = resources.getKey(key);
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    if (existing.isDictionary())
        for (const auto &[k, v] : existing.getDictAsMap())
            copy.replaceKey(k, v);
    return copy;
}

// Offsets of the file's last cross-reference section and whether it is a stream; nothing when
// the end of the file does not say.
struct Tail {
    // -1 means unknown, and the caller then rewrites the whole file instead of appending.
    qint64 startxref = -1;
    bool stream = false;
    // When false, a newline is written before the first appended object so that it starts on its
    // own line.
    bool endsWithNewline = true;
};

// Looks only at the last 2048 bytes, or the whole file if it is shorter, and uses the last
// "startxref" found there.
Tail readTail(const QString &path) {
    Tail tail;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tail;
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - 2048);
    file.seek(from);
    const QByteArray end = file.read(size - from);
    tail.endsWithNewline = end.endsWith('\n') || end.endsWith('\r');
    const qsizetype at = end.lastIndexOf("startxref");
    if (at < 0)
        return tail;
    bool ok = false;
    // Skips the 9 characters of "startxref" and reads the number on the next line, whether lines
    // end in LF or CR. "startxref\n1234\n%%EOF" gives 1234.
    const qint64 offset = end.mid(at + 9).trimmed().split('\n').value(0).split('\r').value(0).trimmed().toLongLong(&ok);
    // The offset must point inside the file and past its first byte.
    if (!ok || offset <= 0 || offset >= size)
        return tail;
    file.seek(offset);
    const QByteArray head = file.read(16).trimmed();
    // A classic section starts with "xref". A cross-reference stream starts with its object
    // number, such as "12 0 obj", so a leading digit is accepted for it.
    if (!head.startsWith("xref") && !(head.size() > 0 && head.at(0) >= '0' && head.at(0) <= '9'))
        return tail;
    tail.startxref = offset;
    tail.stream = !head.startsWith("xref");
    return tail;
}

// The body of an object as it is written in the file.
std::string objectBody(QPDFObjectHandle object) {
    // A non-stream object is written out in full even when reached through a handle. Nested
    // references stay as "n g R".
    if (!object.isStream())
        return object.unparseResolved();
    // A shallow copy, so setting /Length does not change the stream's own dictionary.
    QPDFObjectHandle dict = object.getDict().shallowCopy();
    // The raw data is still encoded. The dictionary's /Filter entries are kept, so /Length must be
    // the raw size.
    const std::shared_ptr<Buffer> raw = object.getRawStreamData();
    dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(raw->getSize())));
    return dict.unparse() + "\nstream\n" +
           std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()) + "\nendstream";
}

// The 10-digit offset field of a cross-reference entry, so 1234 becomes "0000001234".
std::string offset10(qint64 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%010lld", static_cast<long long>(v));
    return text;
}

// Appends `objects` (new or changed) to the copy of `in` being written at `out`.
void appendUpdate(Output &out, const QString &in, QPDF &pdf, const Tail &tail, std::vector<QPDFObjectHandle> objects) {
    // Copies the input and then writes the objects, a new cross-reference section and a trailer
    // whose /Prev points to the old section. Every offset is counted from the input's size, so the
    // copy must write exactly that many bytes. The section uses the same form as the old one: a
    // table or a stream.
    out.copy(in);
    qint64 position = QFileInfo(in).size();
    const auto put = [&out, &position](const std::string &s) {
        out.put(s);
        position += qint64(s.size());
    };
    if (!tail.endsWithNewline)
        put("\n");
    // Sorting by object number lets consecutive numbers share one subsection.
    std::sort(objects.begin(), objects.end(),
              [](QPDFObjectHandle a, QPDFObjectHandle b) { return a.getObjectID() < b.getObjectID(); });
    QPDFObjectHandle trailer = pdf.getTrailer();
    // /Size must exceed every object number used. New objects may lie beyond the old trailer's
    // value, so the loop below raises it.
    int size = trailer.getKey("/Size").isInteger() ? int(trailer.getKey("/Size").getIntValue()) : 0;
    std::map<int, std::pair<qint64, int>> entries; // id -> offset, generation
    for (QPDFObjectHandle &object : objects) {
        // Each entry records the offset where the object's "n g obj" line starts, taken before it
        // is written.
        entries[object.getObjectID()] = {position, object.getGeneration()};
        size = std::max(size, object.getObjectID() + 1);
        put(std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration()) + " obj\n" +
            objectBody(object) + "\nendobj\n");
    }
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    // These keys are carried over to the new trailer.
    for (const char *key : {"/Root", "/Info", "/ID"})
        if (trailer.hasKey(key))
            dict.replaceKey(key, trailer.getKey(key));
    // /Prev links this update to the earlier section, so readers still find every unchanged
    // object.
    dict.replaceKey("/Prev", QPDFObjectHandle::newInteger(tail.startxref));
    // Runs of consecutive numbers: one subsection each.
    std::vector<std::pair<int, std::vector<std::pair<qint64, int>>>> runs;
    // Example: objects 5, 6, 7 and 12 give two runs, one starting at 5 with 3 entries and one
    // starting at 12 with 1 entry.
    const auto group = [&runs](const std::map<int, std::pair<qint64, int>> &all) {
        runs.clear();
        for (const auto &[id, entry] : all) {
            if (runs.empty() || runs.back().first + int(runs.back().second.size()) != id)
                runs.push_back({id, {}});
            runs.back().second.push_back(entry);
        }
    };
    if (!tail.stream) {
        group(entries);
        // The table's own offset, recorded before "xref" is written, becomes startxref.
        const qint64 xref = position;
        std::string table = "xref\n";
        for (const auto &[first, list] : runs) {
            table += std::to_string(first) + " " + std::to_string(list.size()) + "\n";
            for (const auto &[offset, generation] : list) {
                char gen[8];
                std::snprintf(gen, sizeof gen, "%05d", generation);
                // Every entry must be exactly 20 bytes: a 10-digit offset, a space, a 5-digit
                // generation, a space, "n" and CRLF.
                table += offset10(offset) + " " + gen + " n\r\n";
            }
        }
        dict.replaceKey("/Size", QPDFObjectHandle::newInteger(size));
        put(table + "trailer\n" + dict.unparse() + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        return;
    }
    // The cross-reference stream lists itself too.
    const int self = size;
    // The stream takes the first unused number and records its own offset. This is why /Size
    // becomes self + 1.
    entries[self] = {position, 0};
    group(entries);
    std::string rows;
    QPDFObjectHandle index = QPDFObjectHandle::newArray();
    for (const auto &[first, list] : runs) {
        index.appendItem(QPDFObjectHandle::newInteger(first));
        index.appendItem(QPDFObjectHandle::newInteger(qint64(list.size())));
        for (const auto &[offset, generation] : list) {
            // Type 1 marks an object in use at a byte offset. The widths match /W [1 5 2].
            rows.push_back(char(1));
            // Five big-endian offset bytes. Offset 70000 (0x11170) is written as 00 00 01 11 70.
            for (int shift = 32; shift >= 0; shift -= 8)
                rows.push_back(char((offset >> shift) & 0xFF));
            rows.push_back(char((generation >> 8) & 0xFF));
            rows.push_back(char(generation & 0xFF));
        }
    }
    // Compressed with no predictor, so /DecodeParms is not needed.
    const std::string data = deflate(rows);
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XRef"));
    dict.replaceKey("/Size", QPDFObjectHandle::newInteger(self + 1));
    dict.replaceKey("/Index", index);
    dict.replaceKey("/W", QPDFObjectHandle::parse("[1 5 2]"));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(data.size())));
    const qint64 xref = position;
    // The stream object sits at the position recorded as its own entry and is also the new
    // startxref.
    put(std::to_string(self) + " 0 obj\n" + dict.unparse() + "\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
}

// --- NSS --------------------------------------------------------------------------------------

std::mutex &nssMutex() {
    // One lock, created on first use, that serialises every use of the process-wide NSS state by
    // this signer's methods.
    static std::mutex m;
    return m;
}

// The password as PKCS#12 wants it: UCS-2, big-endian, with a terminating zero.
std::vector<unsigned char> pkcs12Password(const QString &password) {
    // One big-endian byte pair per UTF-16 unit, so "ab" becomes 00 61 00 62 00 00. Characters
    // outside the BMP become their surrogate pairs, and an empty password gives just the two zero
    // bytes.
    std::vector<unsigned char> bytes;
    for (const QChar c : password) {
        bytes.push_back((unsigned char)(c.unicode() >> 8));
        bytes.push_back((unsigned char)(c.unicode() & 0xFF));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A nickname for a certificate that carries none, or whose name is taken.
SECItem *nicknameFor(SECItem *, PRBool *cancel, void *) {
    *cancel = PR_FALSE;
    // Ignores the old nickname and never cancels. A fixed prefix plus a random UUID makes every
    // name new. The NUL is copied but left out of len.
    const QByteArray name = "Tobrix " + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    SECItem *item = SECITEM_AllocItem(nullptr, nullptr, unsigned(name.size() + 1));
    if (!item)
        return nullptr;
    std::memcpy(item->data, name.constData(), size_t(name.size()) + 1);
    item->len = unsigned(name.size());
    return item;
}

// Whether the signature field `name` of the PDF at `path` covers the whole file and holds a
// signature.
bool signatureComplete(const QString &path, const QString &name) {
    // Only the top-level /Fields array is searched, and the first field whose /T matches decides.
    // Any exception reading the file counts as incomplete.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(local(path).c_str());
        QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
        if (!fields.isArray())
            return false;
        for (QPDFObjectHandle field : fields.getArrayAsVector()) {
            if (!field.isDictionary() || !field.getKey("/T").isString() ||
                field.getKey("/T").getUTF8Value() != name.toStdString())
                continue;
            QPDFObjectHandle value = field.getKey("/V");
            QPDFObjectHandle range = value.getKey("/ByteRange");
            QPDFObjectHandle contents = value.getKey("/Contents");
            if (!range.isArray() || range.getArrayNItems() != 4 || !contents.isString())
                return false;
            // Non-integer entries become -1, so they fail the range checks below.
            std::vector<long long> r;
            for (QPDFObjectHandle v : range.getArrayAsVector())
                r.push_back(v.isInteger() ? v.getIntValue() : -1);
            const std::string signature = contents.getStringValue();
            // The second range must end at the file's end. For a 50000-byte file, [0 1000 9000
            // 41000] passes because 9000 + 41000 = 50000. A /Contents of only zero bytes is the
            // unfilled placeholder.
            return r[0] == 0 && r[1] > 0 && r[2] > r[1] && r[2] + r[3] == QFileInfo(path).size() &&
                   std::any_of(signature.begin(), signature.end(), [](char c) { return c != 0; });
        }
    } catch (const std::exception &) {
    }
    return false;
}

// Holds one piece of state, the NSS database folder. Every method that touches NSS takes nssMutex,
// while pageSize and addMark use only qpdf.
class NssPopplerSigner final : public PdfSigning::Signer {
public:
    NssPopplerSigner() {
        // A no-op handler keeps Poppler's diagnostics off the output.
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
    }

    // Returns -1 when the file will not open (with status set) and 0 when it has no pages.
    // Otherwise it returns the page count, with *size set only for a page that exists.
    int pageSize(const QString &path, int page, QSizeF *size, OpenStatus *status) override {
        const auto pdf = openQpdf(path, status);
        if (!pdf)
            return -1;
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        const int count = int(pages.size());
        if (count == 0)
            return 0;
        // A negative page means the last one, so with 5 pages, -1 gives index 4.
        const int index = page < 0 ? count - 1 : page;
        if (index < count) {
            const PageFrame frame = PageFrame::of(pages[size_t(index)]);
            *size = QSizeF(frame.width(), frame.height());
        }
        return count;
    }

    bool addMark(const QString &in, const QString &out, const Mark &mark, Failure *error) override {
        try {
            OpenStatus status;
            const auto pdf = openQpdf(in, &status);
            // Encrypted files are refused even when they opened without a password, because only
            // status ok passes.
            if (!pdf || status != OpenStatus::ok) {
                error->text = QStringLiteral("unreadable");
                return false;
            }
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
            // mark.page is zero-based and must name an existing page.
            if (mark.page < 0 || size_t(mark.page) >= pages.size()) {
                error->text = QStringLiteral("page");
                return false;
            }
            // A file qpdf had to mend (a broken cross-reference table) cannot take an update that
            // points back into it: it is written whole.
            const bool repaired = pdf->anyWarnings();
            // Read before any writing, because the update's /Prev and its form come from the
            // input's last section.
            const Tail tail = readTail(in);
            QPDFPageObjectHelper page = pages[size_t(mark.page)];
            const PageFrame frame = PageFrame::of(page);
            // The page object is always rewritten, because its /Contents and /Resources are
            // replaced below.
            std::vector<QPDFObjectHandle> changed{page.getObjectHandle()};

            // getAttribute also finds resources inherited from a parent node. They are copied into
            // a new dictionary set on the page itself, so the shared one stays as it is.
            QPDFObjectHandle oldResources = page.getAttribute("/Resources", false);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            if (oldResources.isDictionary())
                for (const auto &[k, v] : oldResources.getDictAsMap())
                    resources.replaceKey(k, v);
            QPDFObjectHandle fonts = ownCopy(resources, "/Font");
            QPDFObjectHandle xobjects = ownCopy(resources, "/XObject");

            // Mark coordinates run downward from the top of the shown page. With a shown height of
            // 792 and an image rect whose bottom is 100, the image's lower edge lands at 692.
            const double height = frame.height();
            // Applying the frame matrix once makes every coordinate below refer to the page as
            // shown, whatever its rotation.
            std::string content = "q " + frame.matrix() + " cm\n";
            if (!mark.image.isNull()) {
                const std::string name = freshName(xobjects, "/TobrixSignImage");
                QPDFObjectHandle image = imageObject(*pdf, mark.image);
                changed.push_back(image);
                changed.push_back(image.getDict().getKey("/SMask"));
                xobjects.replaceKey(name, image);
                const QRectF &r = mark.imageRect;
                // The image is a unit square, so the matrix scales it to the rect's width and
                // height and places its lower-left corner.
                content += "q " + PageFrame::num(r.width()) + " 0 0 " + PageFrame::num(r.height()) + " " +
                           PageFrame::num(r.left()) + " " + PageFrame::num(height - r.bottom()) + " cm " + name +
                           " Do Q\n";
            }
            if (!mark.lines.isEmpty()) {
                const std::string name = freshName(fonts, "/TobrixSignFont");
                // A standard Type 1 font needs no embedded data. line.winAnsi must already be in
                // WinAnsi bytes, since it is written unchanged as a hex string.
                QPDFObjectHandle font = pdf->makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
                changed.push_back(font);
                fonts.replaceKey(name, font);
                content += "BT\n";
                // Each line sets its own gray fill, font size and baseline, and y is flipped
                // against the shown height.
                for (const Mark::Line &line : mark.lines)
                    content += PageFrame::num(line.grey) + " g " + name + " " + PageFrame::num(line.size) +
                               " Tf 1 0 0 1 " + PageFrame::num(line.baseline.x()) + " " +
                               PageFrame::num(height - line.baseline.y()) + " Tm " + hex(line.winAnsi) + " Tj\n";
                content += "ET\n";
            }
            content += "Q\n";
            // Existing entries count too, so a page that already had fonts or XObjects keeps them
            // in its new resources.
            if (fonts.getKeys().size() > 0)
                resources.replaceKey("/Font", fonts);
            if (xobjects.getKeys().size() > 0)
                resources.replaceKey("/XObject", xobjects);

            // The page's own drawing is kept inside q … Q, so that a state it leaves behind does
            // not move the mark.
            QPDFObjectHandle before = pdf->makeIndirectObject(flateStream(*pdf, "q\n"));
            // The old state is restored first, so the mark is drawn in the page's untouched
            // initial state plus the frame matrix.
            QPDFObjectHandle after = pdf->makeIndirectObject(flateStream(*pdf, "Q\n" + content));
            changed.push_back(before);
            changed.push_back(after);
            QPDFObjectHandle contents = QPDFObjectHandle::newArray();
            contents.appendItem(before);
            // An array keeps its items in order and a single stream is kept whole. Anything else,
            // such as a missing key, adds nothing between the two new streams.
            QPDFObjectHandle old = page.getObjectHandle().getKey("/Contents");
            if (old.isArray())
                for (const QPDFObjectHandle &item : old.getArrayAsVector())
                    contents.appendItem(item);
            else if (old.isStream())
                contents.appendItem(old);
            contents.appendItem(after);
            page.getObjectHandle().replaceKey("/Contents", contents);
            page.getObjectHandle().replaceKey("/Resources", resources);

            // The whole file is written into memory first, and the output is opened and truncated
            // only once that has succeeded.
            if (repaired || tail.startxref < 0) {
                Pl_Buffer buffer("whole");
                QPDFWriter writer(*pdf);
                writer.setOutputPipeline(&buffer);
                writer.write();
                const auto bytes = buffer.getBufferSharedPointer();
                Output file(out);
                file.put(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
                file.close();
                return true;
            }
            // Here the output is truncated before appendUpdate copies the input, so the input must
            // not be the same file as the output.
            Output file(out);
            appendUpdate(file, in, *pdf, tail, changed);
            file.close();
            return true;
        } catch (const std::exception &e) {
            // qpdf exceptions, I/O errors and WriteError all arrive here, and only WriteError
            // fills errnum and path.
            fail(error, e);
            return false;
        }
    }

    // Calling again with the same folder succeeds at once. NSS is initialised once per process, so
    // a different folder, or an NSS that something else started, is refused.
    bool openDatabase(const QString &folder, Failure *error) override {
        const std::lock_guard lock(nssMutex());
        if (m_database == folder)
            return true;
        if (!m_database.isEmpty() || NSS_IsInitialized()) {
            error->text = QStringLiteral("NSS already in use");
            return false;
        }
        // The folder is kept private to the user with mode 0700. When either step fails, errno and
        // the folder are reported.
        if (!QDir().mkpath(folder) || ::chmod(local(folder).c_str(), 0700) != 0) {
            error->errnum = errno;
            error->path = folder;
            return false;
        }
        // The "sql:" prefix opens NSS's SQLite database format.
        const std::string config = "sql:" + local(folder);
        if (NSS_InitReadWrite(config.c_str()) != SECSuccess) {
            error->text = QStringLiteral("NSS %1").arg(PORT_GetError());
            return false;
        }
        PK11SlotInfo *slot = PK11_GetInternalKeySlot();
        // A new database gets an empty PIN, so keys can be stored and used without a password
        // prompt.
        if (slot && PK11_NeedUserInit(slot))
            PK11_InitPin(slot, nullptr, "");
        if (slot)
            PK11_FreeSlot(slot);
        // Enables the PKCS#12 encryption algorithms NSS is told to accept, so files using any of
        // these can be decoded.
        for (const long cipher :
             {PKCS12_RC2_CBC_40, PKCS12_RC2_CBC_128, PKCS12_RC4_40, PKCS12_RC4_128, PKCS12_DES_56, PKCS12_DES_EDE3_168})
            SEC_PKCS12EnableCipher(cipher, PR_TRUE);
        // Set only after every step has succeeded, so a failed attempt leaves the signer closed.
        m_database = folder;
        return true;
    }

    ImportStatus importPkcs12(const QByteArray &p12, const QString &password, Certificate *certificate,
                              Failure *error) override {
        const std::lock_guard lock(nssMutex());
        // Without an open database this fails with no error text.
        if (m_database.isEmpty())
            return ImportStatus::failed;
        std::vector<unsigned char> secret = pkcs12Password(password);
        // pw points into secret, which stays alive until finish() overwrites it with zeros.
        SECItem pw{siBuffer, secret.data(), unsigned(secret.size())};
        PK11SlotInfo *slot = PK11_GetInternalKeySlot();
        SEC_PKCS12DecoderContext *dcx =
            SEC_PKCS12DecoderStart(&pw, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Every return goes through here. It frees the decoder and the slot and wipes the password
        // copy.
        const auto finish = [&](ImportStatus s) {
            if (dcx)
                SEC_PKCS12DecoderFinish(dcx);
            if (slot)
                PK11_FreeSlot(slot);
            std::fill(secret.begin(), secret.end(), 0);
            return s;
        };
        if (!dcx)
            return finish(ImportStatus::failed);
        // Feeds the whole file at once. A wrong password or a file that is not PKCS#12 usually
        // shows up here or at Verify.
        if (SEC_PKCS12DecoderUpdate(dcx, reinterpret_cast<unsigned char *>(const_cast<char *>(p12.constData())),
                                    unsigned(p12.size())) != SECSuccess) {
            const int code = PORT_GetError();
            error->text = QString::number(code);
            return finish(code == SEC_ERROR_BAD_PASSWORD || code == SEC_ERROR_PKCS12_PRIVACY_PASSWORD_INCORRECT
                              ? ImportStatus::badPassword
                              : ImportStatus::notPkcs12);
        }
        if (SEC_PKCS12DecoderVerify(dcx) != SECSuccess) {
            const int code = PORT_GetError();
            error->text = QString::number(code);
            return finish(code == SEC_ERROR_BAD_PASSWORD || code == SEC_ERROR_PKCS12_INVALID_MAC ||
                                  code == SEC_ERROR_PKCS12_PRIVACY_PASSWORD_INCORRECT
                              ? ImportStatus::badPassword
                              : ImportStatus::notPkcs12);
        }
        // Validation runs nicknameFor for certificates that need a name. Only after that are keys
        // and certificates written to the database.
        if (SEC_PKCS12DecoderValidateBags(dcx, nicknameFor) != SECSuccess ||
            SEC_PKCS12DecoderImportBags(dcx) != SECSuccess) {
            error->text = QString::number(PORT_GetError());
            return finish(ImportStatus::failed);
        }
        // The certificate whose key came with it.
        bool found = false;
        // The first certificate that is found in the database with a matching private key fills
        // *certificate. When none has a key, the result is noKey, although the bags were already
        // imported.
        if (CERTCertList *certs = SEC_PKCS12DecoderGetCerts(dcx)) {
            for (CERTCertListNode *node = CERT_LIST_HEAD(certs); !CERT_LIST_END(node, certs) && !found;
                 node = CERT_LIST_NEXT(node)) {
                // Looking the certificate up by its DER encoding gives the stored copy, whose
                // nickname may be the one nicknameFor assigned.
                CERTCertificate *stored = CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &node->cert->derCert);
                if (!stored)
                    continue;
                if (SECKEYPrivateKey *key = PK11_FindKeyByAnyCert(stored, nullptr)) {
                    SECKEY_DestroyPrivateKey(key);
                    found = true;
                    certificate->nickname = QString::fromUtf8(stored->nickname);
                    // Falls back to the full subject text when there is no common name.
                    if (char *cn = CERT_GetCommonName(&stored->subject)) {
                        certificate->commonName = QString::fromUtf8(cn);
                        PORT_Free(cn);
                    } else {
                        certificate->commonName = QString::fromUtf8(stored->subjectName);
                    }
                    PRTime notBefore = 0, notAfter = 0;
                    // PRTime counts microseconds, so dividing by 1000 gives the milliseconds that
                    // QDateTime takes.
                    if (CERT_GetCertTimes(stored, &notBefore, &notAfter) == SECSuccess)
                        certificate->notAfter = QDateTime::fromMSecsSinceEpoch(notAfter / 1000, Qt::UTC);
                }
                CERT_DestroyCertificate(stored);
            }
            CERT_DestroyCertList(certs);
        }
        return finish(found ? ImportStatus::ok : ImportStatus::noKey);
    }

    void forget(const Certificate &certificate) override {
        const std::lock_guard lock(nssMutex());
        // Finds the certificate by nickname and deletes it together with its key. Nothing happens
        // when there is no match, and the result of the deletion is not checked.
        if (CERTCertificate *cert =
                CERT_FindCertByNickname(CERT_GetDefaultCertDB(), certificate.nickname.toUtf8().constData())) {
            PK11_DeleteTokenCertAndKey(cert, nullptr);
            CERT_DestroyCertificate(cert);
        }
    }

    bool sign(const QString &in, const QString &out, const Signature &signature, Failure *error) override {
        const std::lock_guard lock(nssMutex());
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(in);
        // A file that still needs a password is refused.
        if (!doc || doc->isLocked()) {
            error->text = QStringLiteral("unreadable");
            return false;
        }
        const std::unique_ptr<Poppler::PDFConverter> converter = doc->pdfConverter();
        converter->setOutputFileName(out);
        Poppler::PDFConverter::NewSignatureData data;
        // The nickname selects the certificate and key that importPkcs12 stored.
        data.setCertNickname(signature.nickname);
        data.setPage(signature.page);
        std::unique_ptr<Poppler::Page> page(doc->page(signature.page));
        const QSizeF size = page ? page->pageSizeF() : QSizeF();
        // Poppler takes the rectangle as fractions of the page. On a 612 x 792 page, the rect
        // (61.2, 79.2, 122.4, 79.2) becomes (0.1, 0.1, 0.2, 0.1). An empty rect or a missing page
        // gives a zero rectangle.
        if (!signature.rect.isEmpty() && size.width() > 0 && size.height() > 0)
            data.setBoundingRectangle(QRectF(signature.rect.x() / size.width(), signature.rect.y() / size.height(),
                                             signature.rect.width() / size.width(),
                                             signature.rect.height() / size.height()));
        else
            data.setBoundingRectangle(QRectF(0, 0, 0, 0));
        // Poppler wants some text, even for a field that shows none.
        data.setSignatureText(signature.text.isEmpty() || signature.frameOnly ? QStringLiteral(" ") : signature.text);
        data.setSignatureLeftText(signature.frameOnly ? QString() : signature.leftText);
        data.setReason(signature.reason);
        data.setLocation(signature.location);
        data.setFontColor(Qt::black);
        // frameOnly also hides the border, by making it transparent and zero wide. The background
        // is always transparent.
        data.setBorderColor(signature.frameOnly ? QColor(0, 0, 0, 0) : QColor(60, 60, 60));
        data.setBorderWidth(signature.frameOnly ? 0 : 0.8);
        data.setBackgroundColor(QColor(255, 255, 255, 0));
        data.setFontSize(8);
        data.setLeftFontSize(16);
        // A UUID makes the field name unique, which lets signatureComplete find exactly this
        // signature afterwards.
        const QString partialName = QStringLiteral("Signature ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        data.setFieldPartialName(partialName);
        const bool signedOk = converter->sign(data);
        // Poppler keeps NSS objects it used for signing until the process ends, and its exit
        // handler then writes "NSS_Shutdown failed" on standard error. That handler is registered
        // by the first signature; one registered after it runs before it and sends standard error
        // to /dev/null: nothing the process writes after its end is for the user.
        static std::once_flag quietExit;
        // call_once registers the handler a single time, however many signatures the process
        // makes.
        std::call_once(quietExit, [] {
            std::atexit([] {
                std::fflush(stderr);
                // The handler flushes pending output first, so only what is written after it is
                // discarded.
                const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                if (null >= 0) {
                    ::dup2(null, STDERR_FILENO);
                    ::close(null);
                }
            });
        });
        if (!signedOk) {
            // Poppler's error code is kept as a number in the text.
            error->text = QStringLiteral("sign %1").arg(int(converter->lastError()));
            return false;
        }
        // What was written must read back with the new signature whole: the signed byte ranges
        // reach the end of the file and the signature's place is filled (a write cut short by a
        // full disk fails here). Poppler's own validation would keep NSS objects alive until the
        // process ends, and NSS then complains on standard error as it shuts down.
        if (!signatureComplete(out, partialName)) {
            // The signature was written but did not read back whole, so the output must not be
            // used as signed.
            error->text = QStringLiteral("verify");
            return false;
        }
        return true;
    }

private:
    // The folder opened by openDatabase, empty until then. importPkcs12 refuses to run while it is
    // empty.
    QString m_database;
};

} // namespace

// The name is unmangled and exported with default visibility. The caller owns the signer returned
// by new.
extern "C" __attribute__((visibility("default"))) PdfSigning::Signer *tobrix_pdf_signer() {
    return new NssPopplerSigner;
}
