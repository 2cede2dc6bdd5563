/*
 * Tests the PDF tools on generated inputs: text PDFs drawn by Qt, PDFs whose objects and
 * cross-reference table are assembled byte by byte, pictures, and scanned-looking pages made from
 * images. Each test calls a PDFTools function directly or runs the application's command line,
 * then reads the results back with Poppler for text, outlines, forms and rendering, and with qpdf
 * for the stored image streams. Success cases check the summary sentence, output names and
 * content; refusals check the French error and that the folder holds only what it held before. The
 * scanned PDF is built once in the shared folder m_dir and reused by every later test that needs
 * it.
 */
#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/pdftools.h"

#include <poppler-form.h>
#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <thread>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;
using namespace ImageFixtures;

namespace {

// A PDF of `pages` A4 pages; page i (1-based) reads "Page i" and then its lines.
QString textPdf(const QString &path, int pages, const QStringList &lines = {}) {
    // At 72 dpi painter units are points: the title sits at y 100 and extra line l at y 140 + 30
    // l, so the second extra line lands at 170.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(u"DejaVu Sans"_s, 14));
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        painter.drawText(QPointF(72, 100), u"Page %1"_s.arg(i));
        for (qsizetype l = 0; l < lines.size(); ++l)
            painter.drawText(QPointF(72, 140 + 30 * l), lines[l]);
    }
    painter.end();
    return path;
}

// A PDF of the given objects (object i + 1 is objects[i]; object 1 must be the catalog), with a
// correct cross-reference table.
QString handMadePdf(const QString &path, const QList<QByteArray> &objects) {
    // Objects are numbered from 1 in list order, each one's byte offset recorded before it is
    // written; the 9-byte header puts object 1 at offset 9.
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table has one entry more than there are objects: entry 0 is the free head with
    // generation 65535, then each offset padded to 10 digits, as "0000000009 00000 n " for object
    // 1. Every entry line is exactly 20 bytes with its space and newline.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // /Size matches the table and /Root names object 1, which is why the catalog must come first;
    // startxref gives the table's byte offset.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return TestSupport::writeFile(path, out);
}

// A PDF of `pages` square pages of `side` points, each with a line of text, written by hand (a
// page this large is beyond what a PDF writer offers).
QString largePagesPdf(const QString &path, int pages, int side) {
    // Object 2 stays empty until the pages exist, since the page tree lists their numbers; object
    // 3 is the Helvetica font every page shares.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int p = 1; p <= pages; ++p) {
        // 200 pt text, 300 pt from the left and 600 pt below the top edge of the square page.
        const QByteArray text =
            "BT /F1 200 Tf 300 " + QByteArray::number(side - 600) + " Td (Page " + QByteArray::number(p) + ") Tj ET\n";
        objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "endstream";
        // The /Contents number is the list's size after the stream was appended, which is the
        // stream's own object number: for page p the stream is object 2p + 2 and the page 2p + 3,
        // so page 1 takes 4 and 5.
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(side) + ' ' +
                       QByteArray::number(side) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       QByteArray::number(objects.size()) + " 0 R >>";
        // Read after the page object is appended, the size is that page's own number.
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    // The page tree is filled in last, once every page reference is known.
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    return handMadePdf(path, objects);
}

// A stream object of `dict` entries holding `data` compressed with Flate.
QByteArray flateStream(const QByteArray &dict, const QByteArray &data) {
    const QByteArray deflated = qCompress(data, 6).mid(4); // a zlib stream after Qt's length prefix
    return "<< " + dict + " /Filter /FlateDecode /Length " + QByteArray::number(deflated.size()) + " >>\nstream\n" +
           deflated + "\nendstream";
}

// The same stream wrapper with no filter: the data is stored exactly as given.
QByteArray rawStream(const QByteArray &dict, const QByteArray &data) {
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A letter page with a line of text and a photo of `pixels` (smooth colours with grain, stored
// lossless, with a soft mask) shown 3 × 2.25 inches: 400 dpi for 1200 × 900. It has a link, a
// bookmark and a filled form field.
QString picturePdf(const QString &path, QSize pixels = {1200, 900}) {
    const int w = pixels.width(), h = pixels.height();
    QByteArray rgb, alpha;
    rgb.reserve(w * h * 3);
    alpha.reserve(w * h);
    // A fixed seed makes the grain the same on every run; each step is a linear congruential
    // update and its top 4 bits give a grain from 0 to 15 added to each channel.
    quint32 seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 28);
            // Red grows with x and green with y up to 220 before grain, blue swings around 120 on
            // a sine wave; std::min caps each channel at 255.
            rgb += char(std::min(255, x * 220 / w + grain));
            rgb += char(std::min(255, y * 220 / h + grain));
            rgb += char(std::min(255, 120 + int(60 * std::sin(x / 40.0 + y / 70.0)) + grain));
            // The soft mask falls from 255 at the left edge to about 128 at the right, so the
            // picture's right side is half transparent.
            alpha += char(255 - x * 128 / w);
        }
    // The picture is drawn 216 × 162 pt with its lower-left corner at (72, 400), that is 3 × 2.25
    // inches.
    const QByteArray content =
        "BT /F1 18 Tf 72 700 Td (Rapport annuel 2026) Tj ET\nq 216 0 0 162 72 400 cm /Im0 Do Q\n";
    const QByteArray size = " /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h);
    // Object numbers: 1 catalog, 2 page tree, 3 page, 4 font, 5 content, 6 image, 7 its soft mask,
    // 8 outline root, 9 its one bookmark, 10 the text field that is also the page's widget
    // annotation; the link is the page's second annotation, written inline.
    return handMadePdf(
        path,
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /AcroForm << /Fields [10 0 R] >> >>",
         "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
         "/XObject << /Im0 6 0 R >> >> /Contents 5 0 R /Annots [10 0 R << /Type /Annot /Subtype /Link "
         "/Rect [72 690 300 720] /Border [0 0 0] /A << /S /URI /URI (https://example.org/rapport) >> >>] >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", rawStream({}, content),
         flateStream(
             "/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R", rgb),
         flateStream("/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 8", alpha),
         "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
         "<< /Title (Chapitre 1) /Parent 8 0 R /Dest [3 0 R /Fit] >>",
         "<< /FT /Tx /T (nom) /V (Dupont) /Type /Annot /Subtype /Widget /Rect [72 300 272 330] /P 3 0 R >>"});
}

// The image XObjects page by page, by name: their dictionaries and stored bytes, read by qpdf.
struct StoredImage {
    QString key; // "1/Im0"
    // The stream object as qpdf holds it, kept to read its dictionary and object number.
    QPDFObjectHandle image;
    // The stream's stored bytes, still encoded, so a JPEG can be compared byte for byte.
    QByteArray bytes;
};

// Loads the file into the caller's QPDF, which must outlive the returned handles. Pages count from
// 1, and each image's key joins the page number and its resource name.
QList<StoredImage> storedImages(QPDF &pdf, const QString &path) {
    pdf.processFile(QFile::encodeName(path).constData());
    QList<StoredImage> images;
    int page = 0;
    for (QPDFPageObjectHelper &p : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++page;
        for (auto &[key, image] : p.getImages()) {
            // getRawStreamData returns the bytes as stored, without undoing their filters.
            const auto raw = image.getRawStreamData();
            images.append({u"%1%2"_s.arg(page).arg(QString::fromStdString(key)), image,
                           QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize()))});
        }
    }
    return images;
}

qint64 sizeOf(const QString &path) {
    return QFileInfo(path).size();
}

// Writes `path` encrypted with the opening password "pw".
QString encryptedPdf(const QString &path) {
    // The plain source is written beside the target, loaded, written encrypted with the opening
    // password "pw", then deleted, so only the encrypted file remains.
    QPDF plain;
    const QString source = textPdf(path + u".plain"_s, 1);
    plain.processFile(QFile::encodeName(source).constData());
    const std::string name = QFile::encodeName(path).toStdString();
    QPDFWriter writer(plain, name.c_str());
    writer.setR6EncryptionParameters("pw", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    QFile::remove(source);
    return path;
}

// The one password is tried as both owner and user password; a file Poppler cannot open stops the
// whole test program.
std::unique_ptr<Poppler::Document> load(const QString &path, const QByteArray &password = {}) {
    auto doc = Poppler::Document::load(path, password, password);
    if (!doc)
        qFatal("cannot open %s", qPrintable(path));
    return doc;
}

// The first line of each page's text: "Page 3", "Page 1"…
QStringList pageTitles(const QString &path) {
    // The text before the first newline of each page, which for textPdf's pages is its "Page i"
    // title.
    const auto doc = load(path);
    QStringList titles;
    for (int i = 0; i < doc->numPages(); ++i)
        titles << doc->page(i)->text(QRectF()).section(u'\n', 0, 0).trimmed();
    return titles;
}

// Returns the description of the error the call throws, or "<no error>" when it returns normally.
QString errorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const TobrixError &e) {
        return e.description();
    }
    return u"<no error>"_s;
}

} // namespace

// m_dir is shared by every test; tests that check a folder stays empty make their own
// QTemporaryDir instead.
class TestPdfTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QList<DroppedFile> files(const QStringList &paths) const { return inspected(paths); }

private Q_SLOTS:
    void splitWritesOnePdfPerPage() {
        // The apostrophe and accents of the input name carry into the output folder's name.
        const QString pdf = textPdf(path(u"rapport d'été.pdf"_s), 12);
        const ToolResult r = PDFTools::split(files({pdf}));
        QCOMPARE(r.summary, u"PDF découpé en 12 pages."_s);
        const QString folder = path(u"rapport d'été - pages"_s);
        QCOMPARE(localPaths(r.outputs), QStringList{folder});
        QStringList expected;
        // Names pad the page number to three digits with zeros: page_001 to page_012.
        for (int i = 1; i <= 12; ++i)
            expected << u"page_%1.pdf"_s.arg(i, 3, 10, QChar(u'0'));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
        QCOMPARE(pageTitles(folder + u"/page_007.pdf"_s), QStringList{u"Page 7"_s});
    }

    void mergeKeepsEveryPageInOrder() {
        const QString a = textPdf(path(u"a.pdf"_s), 2);
        const QString b = textPdf(path(u"b.pdf"_s), 3);
        const QString c = textPdf(path(u"c.pdf"_s), 1);
        // The output is named after the first input, and its pages run through a, b, then c.
        const ToolResult three = PDFTools::merge(files({a, b, c}));
        QCOMPARE(three.summary, u"3 PDF fusionnés (6 pages)."_s);
        QCOMPARE(localPaths(three.outputs), QStringList{path(u"a fusionné.pdf"_s)});
        QCOMPARE(pageTitles(path(u"a fusionné.pdf"_s)),
                 (QStringList{u"Page 1"_s, u"Page 2"_s, u"Page 1"_s, u"Page 2"_s, u"Page 3"_s, u"Page 1"_s}));
        const ToolResult one = PDFTools::merge(files({c}));
        // A single PDF is still merged, and its summary keeps the plural wording; an empty list is
        // refused.
        QCOMPARE(one.summary, u"1 PDF fusionnés (1 pages)."_s);
        QCOMPARE(localPaths(one.outputs), QStringList{path(u"c fusionné.pdf"_s)});
        QCOMPARE(errorOf([&] { PDFTools::merge(files({})); }), u"Déposez au moins un PDF (idéalement plusieurs)."_s);
    }

    // Each input's bookmarks are kept under a bookmark named after its file, opening its first
    // page; the command line merges in the order of its arguments.
    void mergeKeepsBookmarksUnderFileNames() {
        // "chapitres.pdf": two pages, bookmarks "Intro" (page 1) and "Suite" (page 2) with "Détail"
        // under it.
        const QString chapters = handMadePdf(
            path(u"chapitres.pdf"_s),
            {"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 R >> >> "
             "/Contents 5 0 R >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 R >> >> "
             "/Contents 5 0 R >>",
             "<< /Length 36 >>\nstream\nBT /F1 20 Tf 30 200 Td (Texte) Tj ET\nendstream",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
             "<< /Title (Intro) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>",
             "<< /Title (Suite) /Parent 7 0 R /Prev 8 0 R /Dest [4 0 R /Fit] /First 10 0 R /Last 10 0 R /Count 1 >>",
             "<< /Title <FEFF00440065007400610069006C> /Parent 9 0 R /Dest [4 0 R /Fit] >>"});
        const QString plain = textPdf(path(u"annexe.pdf"_s), 1);
        // Flattens the outline into lines, two spaces of indent per level, each with its
        // destination's page number, or 0 for an item without a destination.
        const auto outlineOf = [](const QString &pdf) {
            const auto doc = load(pdf);
            QStringList lines;
            // Held in a std::function so the lambda can call itself for each item's children.
            std::function<void(const QVector<Poppler::OutlineItem> &, const QString &)> walk =
                [&](const QVector<Poppler::OutlineItem> &items, const QString &indent) {
                    for (const Poppler::OutlineItem &item : items) {
                        const auto dest = item.destination();
                        lines << indent + item.name() + u" → "_s + QString::number(dest ? dest->pageNumber() : 0);
                        walk(item.children(), indent + u"  "_s);
                    }
                };
            walk(doc->outline(), {});
            return lines;
        };
        // The one-page file comes first, so every bookmark of the chapters moves one page later
        // and sits under a bookmark named after its file.
        const ToolResult r = PDFTools::merge(files({plain, chapters}));
        QCOMPARE(outlineOf(r.outputs.first().toLocalFile()),
                 (QStringList{u"annexe → 1"_s, u"chapitres → 2"_s, u"  Intro → 2"_s, u"  Suite → 3"_s,
                              u"    Detail → 3"_s}));
        // The command line keeps the order its arguments give.
        const TestSupport::Process cli =
            TestSupport::runTobrix({u"run"_s, u"pdf-merge"_s, chapters, plain, u"--json"_s});
        // The command line gets the two files the other way round.
        QCOMPARE(cli.exitCode, 0);
        // Named after its first argument this time.
        const QString merged = path(u"chapitres fusionné.pdf"_s);
        QCOMPARE(outlineOf(merged), (QStringList{u"chapitres → 1"_s, u"  Intro → 1"_s, u"  Suite → 2"_s,
                                                 u"    Detail → 2"_s, u"annexe → 3"_s}));
        // The one-page file ends this merge, so the last page is its "Page 1".
        QCOMPARE(pageTitles(merged).last(), u"Page 1"_s);
    }

    // The pages named come first, in the order given (a repeat is a copy); the others follow in
    // their order. A page the document lacks, or a list that would make a file far larger than the
    // document, is refused and nothing is written.
    void reorder_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("error");
        // Builds the expected titles, "Page n", from a list of page numbers.
        const auto titles = [](std::initializer_list<int> pages) {
            QStringList t;
            for (int p : pages)
                t << u"Page %1"_s.arg(p);
            return t;
        };
        // Separators may be commas or semicolons, with spaces around them.
        QTest::newRow("commas, semicolon, spaces") << u"3, 1 ;2"_s << titles({3, 1, 2}) << QString();
        QTest::newRow("pages left out follow") << u"3"_s << titles({3, 1, 2}) << QString();
        QTest::newRow("two named, one left out") << u"2,3"_s << titles({2, 3, 1}) << QString();
        // A repeat copies the page: "1,1" gives four pages from three.
        QTest::newRow("a page twice") << u"1,1"_s << titles({1, 1, 2, 3}) << QString();
        QTest::newRow("past the end") << u"5,1"_s << QStringList() << u"Page 5 absente : le PDF a 3 pages."_s;
        QTest::newRow("page zero") << u"0"_s << QStringList() << u"Page 0 absente : le PDF a 3 pages."_s;
        // A million copies of page 1 are refused with the number asked for in the message.
        QTest::newRow("a million copies") << u"1,"_s.repeated(1'000'000) << QStringList()
                                          << u"Ordre trop long : 1000000 pages demandées, au plus 10000 pour ce PDF."_s;
        // 10 000 copies of page 2, plus pages 1 and 3 following as left out, make 10 002 pages,
        // two over the bound of 10 000 for this PDF.
        QTest::newRow("ten thousand copies")
            << u"2,"_s.repeated(10'000) << QStringList()
            << u"Ordre trop long : 10002 pages demandées, au plus 10000 pour ce PDF."_s;
    }

    void reorder() {
        QFETCH(QString, order);
        QFETCH(QStringList, titles);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString pdf = textPdf(dir.filePath(u"trois.pdf"_s), 3);
        // reorder reads its order from the "text" option.
        ToolOptions options;
        options.set(QStringLiteral("text"), order);
        if (!error.isEmpty()) {
            QCOMPARE(errorOf([&] { PDFTools::reorder(files({pdf}), options); }), error);
            // After a refusal the row's own folder holds nothing but the input.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"trois.pdf"_s});
            return;
        }
        const ToolResult r = PDFTools::reorder(files({pdf}), options);
        // The summary counts the output pages, repeats included.
        QCOMPARE(r.summary, u"Pages réordonnées (%1)."_s.arg(titles.size()));
        QCOMPARE(pageTitles(localPaths(r.outputs).first()), titles);
    }

    // A page count of four digits or more numbers every page with as many: the names sort in page
    // order.
    void splitNamesSortInPageOrder_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("last");
        QTest::newRow("12 pages") << 12 << u"page_012.pdf"_s;
        // A 1000-page document needs four digits, so its names are padded to four and still sort
        // by name in page order.
        QTest::newRow("1000 pages") << 1000 << u"page_1000.pdf"_s;
    }

    void splitNamesSortInPageOrder() {
        QFETCH(int, pages);
        QFETCH(QString, last);
        QTemporaryDir dir;
        const QString pdf = textPdf(dir.filePath(u"long.pdf"_s), pages);
        const ToolResult r = PDFTools::split(files({pdf}));
        QCOMPARE(r.summary, u"PDF découpé en %1 pages."_s.arg(pages));
        const QString folder = localPaths(r.outputs).first();
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), pages);
        QCOMPARE(names.last(), last);
        // The first, middle and last files are checked against their page titles.
        for (int i : {1, pages / 2, pages})
            QCOMPARE(pageTitles(folder + u'/' + names[i - 1]), QStringList{u"Page %1"_s.arg(i)});
    }

    // One input that cannot be read among several fails the merge, naming it; nothing is written.
    void mergeRefusesAnUnreadableInput_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("error");
        // A header followed by junk, and a zero-byte file, must both be refused by name.
        QTest::newRow("damaged") << QByteArray("%PDF-1.4\nnot really\n") << u"PDF illisible : b.pdf."_s;
        QTest::newRow("empty") << QByteArray() << u"PDF illisible : b.pdf."_s;
    }

    void mergeRefusesAnUnreadableInput() {
        QFETCH(QByteArray, second);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString a = textPdf(dir.filePath(u"a.pdf"_s), 2);
        // The unreadable input sits between two good ones; the error names only it.
        const QString b = writeBytes(dir.filePath(u"b.pdf"_s), second);
        const QString c = textPdf(dir.filePath(u"c.pdf"_s), 1);
        QCOMPARE(errorOf([&] { PDFTools::merge(files({a, b, c})); }), error);
        // Only the three inputs remain: no partial merge is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"a.pdf"_s, u"b.pdf"_s, u"c.pdf"_s}));
    }

    // An input encrypted without an opening password merges, and the summary says the result does
    // not keep its encryption.
    void mergeSaysWhenEncryptionIsDropped() {
        QTemporaryDir dir;
        const QString a = textPdf(dir.filePath(u"a.pdf"_s), 1);
        const QString b = dir.filePath(u"b.pdf"_s);
        {
            QPDF plain;
            plain.processFile(QFile::encodeName(textPdf(dir.filePath(u"plain.pdf"_s), 2)).constData());
            const std::string name = QFile::encodeName(b).toStdString();
            QPDFWriter writer(plain, name.c_str());
            // An empty user password: the file opens without one yet still carries an /Encrypt
            // dictionary, checked next.
            writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, false, qpdf_r3p_none, true);
            writer.write();
        }
        QVERIFY(TestSupport::readAll(b).contains("/Encrypt"));
        const ToolResult r = PDFTools::merge(files({a, b}));
        // 3 pages, 1 from a and 2 from b; the summary adds a note naming b.
        QCOMPARE(r.summary,
                 u"2 PDF fusionnés (3 pages). Chiffrement non repris (PDF sans mot de passe d'ouverture) : b.pdf."_s);
        QCOMPARE(pageTitles(localPaths(r.outputs).first()), (QStringList{u"Page 1"_s, u"Page 1"_s, u"Page 2"_s}));
    }

    // Two merges of the same files at the same time each get a file of their own.
    void concurrentMergesWriteTwoFiles() {
        QTemporaryDir dir;
        const QString a = textPdf(dir.filePath(u"a.pdf"_s), 2);
        const QString b = textPdf(dir.filePath(u"b.pdf"_s), 3);
        const QList<DroppedFile> inputs = files({a, b});
        ToolResult first, second;
        // One merge on another thread and one here, run at the same time over the same inputs.
        std::thread other([&] { second = PDFTools::merge(inputs); });
        first = PDFTools::merge(inputs);
        other.join();
        const QStringList outputs = localPaths(first.outputs) + localPaths(second.outputs);
        // The results get two different names, the plain one and the same name with " 2"; which
        // run gets which is not fixed, so sets are compared.
        QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()),
                 (QSet<QString>{dir.filePath(u"a fusionné.pdf"_s), dir.filePath(u"a fusionné 2.pdf"_s)}));
        for (const QString &out : outputs)
            QCOMPARE(load(out)->numPages(), 5);
    }

    void reorderAndProtectRefuseEmptyInput() {
        const QString pdf = textPdf(path(u"r.pdf"_s), 2);
        ToolOptions options;
        options.set(QStringLiteral("text"), u"a,b"_s);
        // Text holding no number is refused as an order, and whitespace alone as a password.
        QCOMPARE(errorOf([&] { PDFTools::reorder(files({pdf}), options); }), u"Indiquez le nouvel ordre, ex. 3,1,2"_s);
        options.set(QStringLiteral("text"), u" \t  "_s);
        QCOMPARE(errorOf([&] { PDFTools::protect(files({pdf}), options); }), u"Saisissez un mot de passe."_s);
        // Neither refusal left any file starting with "r " in the shared folder.
        QCOMPARE(QDir(m_dir.path()).entryList({u"r *"_s}), QStringList());
    }

    // The protected copy opens only with its password (AES-256 for user and owner).
    void protectNeedsThePassword() {
        const QString pdf = textPdf(path(u"secret.pdf"_s), 1, {u"Dossier privé"_s});
        ToolOptions options;
        // Spaces around the password are trimmed: the file then opens with "s3cret pass".
        options.set(QStringLiteral("text"), u"  s3cret pass "_s);
        const ToolResult r = PDFTools::protect(files({pdf}), options);
        QCOMPARE(r.summary, u"PDF protégé par mot de passe."_s);
        const QString out = path(u"secret protégé.pdf"_s);
        QCOMPARE(localPaths(r.outputs), QStringList{out});
        // Without a password, and with a wrong one, the document stays locked.
        QVERIFY(load(out)->isLocked());
        QVERIFY(load(out, "wrong")->isLocked());
        const auto opened = load(out, "s3cret pass");
        QVERIFY(!opened->isLocked());
        QVERIFY2(opened->page(0)->text(QRectF()).contains(u"Dossier privé"_s),
                 qPrintable(opened->page(0)->text(QRectF())));
        QVERIFY(TestSupport::readAll(out).contains("/V 5")); // AES-256 (revision 6) security handler

        // Every tool that opens a PDF names the protected file.
        QCOMPARE(errorOf([&] { PDFTools::extractText(files({out})); }),
                 u"PDF protégé par mot de passe : secret protégé.pdf."_s);
        // Splitting and merging give the same refusal as text extraction.
        QCOMPARE(errorOf([&] { PDFTools::split(files({out})); }),
                 u"PDF protégé par mot de passe : secret protégé.pdf."_s);
        QCOMPARE(errorOf([&] { PDFTools::merge(files({out})); }),
                 u"PDF protégé par mot de passe : secret protégé.pdf."_s);
    }

    void extractTextOfTextAndScannedPdfs() {
        // An accented extra line on every page must come back in the text.
        const QString pdf = textPdf(path(u"notes.pdf"_s), 2, {u"Réunion à 14 h"_s});
        const ToolResult r = PDFTools::extractText(files({pdf}));
        const QString written = QString::fromUtf8(TestSupport::readAll(path(u"notes texte.txt"_s)));
        QVERIFY(written.contains(u"Réunion à 14 h"_s));
        QVERIFY(written.contains(u"Page 2"_s));
        // The returned text is exactly what the file holds, and the summary counts its characters.
        QCOMPARE(*r.text, written);
        QCOMPARE(r.summary, u"Texte extrait (%1 caractères)."_s.arg(written.size()));

        const ToolResult scanned = PDFTools::extractText(files({scannedPdf()}));
        // A PDF made only of pictures gives an empty text file and, as the shown text, a hint
        // toward OCR.
        QCOMPARE(*scanned.text, u"(aucun texte — PDF probablement scanné, utilisez PDF OCR)"_s);
        QCOMPARE(QFileInfo(localPaths(scanned.outputs).first()).size(), 0);
        QCOMPARE(scanned.summary, u"Texte extrait (0 caractères)."_s);
    }

    // The text file as before, and a searchable copy: the same pages with their pictures stored
    // byte for byte as they were, the words found by Poppler where they stand on the picture.
    void ocrReadsAScannedPdf() {
        // OCR writes two outputs in this order: the text file, then a searchable PDF.
        const ToolResult r = PDFTools::ocr(files({scannedPdf()}));
        QCOMPARE(r.summary, u"OCR de 2 page(s)."_s);
        QCOMPARE(localPaths(r.outputs), (QStringList{path(u"scan ocr.txt"_s), path(u"scan ocr.pdf"_s)}));
        const QString text = QString::fromUtf8(TestSupport::readAll(localPaths(r.outputs).first()));
        // Each page's text opens with a "— Page n —" line, and a blank line separates pages.
        QVERIFY2(text.startsWith(u"— Page 1 —\n"_s), qPrintable(text));
        QVERIFY2(text.contains(u"\n\n— Page 2 —\n"_s), qPrintable(text));
        QVERIFY2(text.contains(u"château"_s) && text.contains(u"Noël"_s), qPrintable(text));
        QCOMPARE(*r.text, text);

        const auto searchable = load(path(u"scan ocr.pdf"_s));
        QCOMPARE(searchable->numPages(), 2);
        const QString first = searchable->page(0)->text(QRectF());
        QVERIFY2(first.contains(u"château"_s) && first.contains(u"Noël"_s), qPrintable(first));
        QVERIFY2(searchable->page(1)->text(QRectF()).contains(u"élève"_s),
                 qPrintable(searchable->page(1)->text(QRectF())));
        // "Le" starts 40 px from the left of the 1400 × 400 picture that fills the page, its line
        // in the middle.
        bool placed = false;
        const QSizeF page = searchable->page(0)->pageSizeF();
        for (const auto &word : searchable->page(0)->textList())
            if (word->text() == u"Le"_s) {
                const QRectF box = word->boundingBox();
                // The word's left edge must be 40 of 1400 pixels scaled to the page width, within
                // 10 pt, and its centre within 20 pt of the page's middle height, where scannedPdf
                // centred the line.
                placed = std::abs(box.left() - 40 * page.width() / 1400) < 10 &&
                         std::abs(box.center().y() - page.height() / 2) < 20;
                QVERIFY2(placed, qPrintable(u"%1, %2"_s.arg(box.left()).arg(box.center().y())));
            }
        QVERIFY(placed);
        // Two QPDF objects, since each one's handles must stay valid while they are compared.
        QPDF original, written;
        const QList<StoredImage> before = storedImages(original, scannedPdf());
        const QList<StoredImage> after = storedImages(written, path(u"scan ocr.pdf"_s));
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].key, before[i].key);
            // The same images under the same keys with unchanged stored bytes: the OCR adds text
            // without encoding any picture again.
            QVERIFY(after[i].bytes == before[i].bytes);
        }
    }

    // A page with text of its own is kept as it is and said so; its text goes in the .txt.
    void ocrLeavesPagesWithText() {
        QTemporaryDir dir;
        const QString typed = textPdf(dir.filePath(u"a.pdf"_s), 1, {u"Compte rendu"_s});
        QFile::copy(scannedPdf(), dir.filePath(u"b.pdf"_s));
        // A mixed PDF: one typed page from a, then the two scanned pages from b.
        const QString mixed = localPaths(PDFTools::merge(files({typed, dir.filePath(u"b.pdf"_s)})).outputs).first();
        const ToolResult r = PDFTools::ocr(files({mixed}));
        // Two pages to read, one left as it was.
        QCOMPARE(r.summary, u"OCR de 2 page(s). 1 page(s) déjà pourvue(s) de texte laissée(s) telle(s) quelle(s)."_s);
        const QString text = QString::fromUtf8(TestSupport::readAll(localPaths(r.outputs).first()));
        // The typed page's own text opens the text file, before the first scanned page's header.
        QVERIFY2(text.startsWith(u"— Page 1 —\nPage 1\nCompte rendu\n\n— Page 2 —\n"_s), qPrintable(text));
        const auto searchable = load(localPaths(r.outputs).last());
        QCOMPARE(searchable->numPages(), 3);
        // The typed page's text in the searchable PDF equals that of its source.
        QCOMPARE(searchable->page(0)->text(QRectF()), load(typed)->page(0)->text(QRectF()));
        QVERIFY(searchable->page(2)->text(QRectF()).contains(u"garçon"_s));

        // Every page with text already: only the text file.
        const ToolResult none = PDFTools::ocr(files({typed}));
        // With no page lacking text, the text file is the only output.
        QCOMPARE(none.summary, u"Aucune page à reconnaître : chaque page a déjà du texte."_s);
        QCOMPARE(localPaths(none.outputs), QStringList{dir.filePath(u"a ocr.txt"_s)});
    }

    // Escaped once (ampersand first), control characters left out, a package Word opens.
    void toWordWritesAValidPackage() {
        // Characters that XML must escape, to see that each is escaped exactly once.
        const QString pdf = textPdf(path(u"contrat.pdf"_s), 1, {u"a < b & c"_s});
        const ToolResult r = PDFTools::toWord(files({pdf}));
        QCOMPARE(r.summary, u"PDF converti en Word (.docx, texte)."_s);
        const QString docx = path(u"contrat.docx"_s);
        QCOMPARE(localPaths(r.outputs), QStringList{docx});
        QProcess unzip;
        // unzip -Z1 lists the archive's entries one per line; the package must hold exactly these
        // three.
        unzip.start(u"unzip"_s, {u"-Z1"_s, docx});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"word/document.xml"_s}));
        unzip.start(u"unzip"_s, {u"-p"_s, docx, u"word/document.xml"_s});
        QVERIFY(unzip.waitForFinished());
        const QByteArray xml = unzip.readAllStandardOutput();
        // The part begins with the XML declaration followed by the document element.
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "));
        // (Poppler may or may not give back the spaces between the drawn words.)
        QVERIFY2(QString::fromUtf8(xml).contains(
                     QRegularExpression(u"<w:t xml:space=\"preserve\">a ?&lt; ?b ?&amp; ?c</w:t>"_s)),
                 xml.constData());
        // Reads the whole part with Qt's XML reader; any well-formedness error fails the test.
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));

        // The control character U+0001 is dropped, & and < > are escaped once, and the empty text
        // after the final newline still gives a paragraph of its own.
        QCOMPARE(PDFTools::wordParagraphs(u"x\u0001y & <z>\n"_s),
                 u"<w:p><w:r><w:t xml:space=\"preserve\">xy &amp; &lt;z&gt;</w:t></w:r></w:p>"
                 "<w:p><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"_s);
        // A picture-only PDF has no text to convert and is refused.
        QCOMPARE(errorOf([&] { PDFTools::toWord(files({scannedPdf()})); }),
                 u"PDF sans texte (essayez PDF OCR d'abord)."_s);
    }

    // A JPEG's bytes go in unchanged, on a page of its size at 72 dpi (or its stated resolution),
    // turned upright when its EXIF says so; a PNG goes in without loss.
    void imagesToPdf() {
        // Top half red, bottom half blue, 40 × 20 pixels.
        QImage picture = halves({40, 20}, Qt::red, Qt::blue);
        picture.setDotsPerMeterX(2835); // 72 dpi, stated in the JPEG's header
        picture.setDotsPerMeterY(2835);
        const QByteArray jpeg = encoded(picture, "jpeg");
        const QString photo = writeBytes(path(u"photo.jpg"_s), jpeg);
        // EXIF orientation 6 asks for a quarter turn to stand upright, so this photo's page is 20
        // × 40.
        const QString phone = writeBytes(path(u"phone.jpg"_s), jpegWithOrientation(picture, 6));
        QImage png = filled({30, 10}, QColor(10, 200, 30));
        png.setDotsPerMeterX(5906); // 150 dpi
        png.setDotsPerMeterY(5906);
        const QString flat = save(png, path(u"flat.png"_s));
        // The text file in the list is skipped: three images are counted and the PDF is named
        // after the first.
        const ToolResult r = PDFTools::imagesToPDF(files({photo, phone, flat, path(u"notes.txt"_s)}));
        QCOMPARE(r.summary, u"3 image(s) assemblées en PDF."_s);
        const QString out = path(u"photo.pdf"_s);
        QCOMPARE(localPaths(r.outputs), QStringList{out});
        // The JPEG's bytes appear unchanged inside the PDF.
        QVERIFY(TestSupport::readAll(out).contains(jpeg));

        const auto doc = load(out);
        QCOMPARE(doc->numPages(), 3);
        QCOMPARE(doc->page(0)->pageSizeF(), QSizeF(40, 20));
        QCOMPARE(doc->page(1)->pageSizeF(), QSizeF(20, 40));
        QCOMPARE(doc->page(2)->pageSizeF().toSize(), QSize(14, 5)); // 30 × 10 px at 150 dpi
        // The rotated photo stands upright: its red half on top.
        const QImage upright = doc->page(1)->renderToImage(72, 72);
        // At 72 dpi, (10, 5) lies in the upright page's top half and (10, 35) in its bottom half.
        QVERIFY(qRed(upright.pixel(10, 5)) > 200 && qBlue(upright.pixel(10, 5)) < 60);
        QVERIFY(qBlue(upright.pixel(10, 35)) > 200 && qRed(upright.pixel(10, 35)) < 60);
        const QImage green = doc->page(2)->renderToImage(150, 150);
        // Rendered at the PNG's own 150 dpi, the centre pixel keeps its exact green.
        QCOMPARE(green.pixelColor(green.width() / 2, green.height() / 2), QColor(10, 200, 30));

        QCOMPARE(errorOf([&] { PDFTools::imagesToPDF(files({path(u"notes.txt"_s)})); }),
                 u"Déposez au moins une image."_s);
    }

    // A cut JPEG opens with its missing rows grey: it is refused by name rather than embedded.
    void imagesToPdfRefusesACutJpeg_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("bytes");
        // The same 400 × 300 JPEG cut to 60 % of its bytes, to all but its last two bytes, or to
        // its first 300 bytes.
        const QByteArray photo = encoded(halves({400, 300}, Qt::red, Qt::blue), "jpeg");
        QTest::newRow("60 %, one picture") << u"image-to-pdf"_s << photo.left(photo.size() * 6 / 10);
        QTest::newRow("60 %, among others") << u"images-to-pdf"_s << photo.left(photo.size() * 6 / 10);
        QTest::newRow("end marker missing") << u"images-to-pdf"_s << photo.left(photo.size() - 2);
        QTest::newRow("first 300 bytes") << u"images-to-pdf"_s << photo.left(300);
    }

    void imagesToPdfRefusesACutJpeg() {
        QFETCH(QString, tool);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QStringList inputs;
        // For images-to-pdf a good PNG comes first, so the cut JPEG must be refused even among
        // others.
        if (tool == u"images-to-pdf"_s)
            inputs << save(filled({20, 20}, Qt::green), dir.filePath(u"a.png"_s));
        inputs << writeBytes(dir.filePath(u"coupée.jpg"_s), bytes);
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(errorOf([&] { run(tool, inputs); }), u"Image illisible : coupée.jpg"_s);
        // The folder lists the same files as before the run.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    // Only the picture changes: scaled to the level's resolution from its size on the page (3
    // inches wide), JPEG, its soft mask kept at the same size; the text, the link, the bookmark
    // and the form field stay.
    void compressShrinksPicturesAndKeepsTheRest_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("width");
        // Widths follow from the 3-inch display width: 3 × 200 = 600, 3 × 150 = 450, 3 × 100 =
        // 300.
        QTest::newRow("light: 200 dpi") << u"light"_s << 600;
        QTest::newRow("medium: 150 dpi") << u"medium"_s << 450;
        QTest::newRow("strong: 100 dpi") << u"strong"_s << 300;
    }

    void compressShrinksPicturesAndKeepsTheRest() {
        QFETCH(QString, level);
        QFETCH(int, width);
        const QString pdf = picturePdf(path(u"rapport-%1.pdf"_s.arg(level)));
        ToolOptions options;
        options.set(QStringLiteral("level"), level);
        const ToolResult r = PDFTools::compress(files({pdf}), options);
        const QString out = path(u"rapport-%1 compressé.pdf"_s.arg(level));
        QCOMPARE(localPaths(r.outputs), QStringList{out});
        // Over ten times smaller than the lossless input.
        QVERIFY2(sizeOf(out) * 10 < sizeOf(pdf), qPrintable(u"%1 → %2"_s.arg(sizeOf(pdf)).arg(sizeOf(out))));
        // bytesSaved equals the difference of the two file sizes exactly.
        QCOMPARE(r.bytesSaved, sizeOf(pdf) - sizeOf(out));
        QVERIFY2(r.summary.startsWith(u"PDF compressé · "_s) &&
                     r.summary.endsWith(u"(1 image(s) sur 1 recompressée(s))."_s),
                 qPrintable(r.summary));

        const auto before = load(pdf);
        const auto after = load(out);
        // The text, the bookmark, both annotations (the field's widget and the link) and the form
        // field all survive.
        QCOMPARE(after->page(0)->text(QRectF()), before->page(0)->text(QRectF()));
        QCOMPARE(after->page(0)->text(QRectF()), u"Rapport annuel 2026"_s);
        const QVector<Poppler::OutlineItem> outline = after->outline();
        QCOMPARE(outline.size(), 1);
        QCOMPARE(outline.first().name(), u"Chapitre 1"_s);
        const auto annotations = after->page(0)->annotations();
        QCOMPARE(annotations.size(), size_t(2));
        const auto fields = after->page(0)->formFields();
        QCOMPARE(fields.size(), size_t(1));
        QCOMPARE(fields.front()->fullyQualifiedName(), u"nom"_s);

        QPDF written;
        const QList<StoredImage> images = storedImages(written, out);
        QCOMPARE(images.size(), 1);
        QPDFObjectHandle image = images.first().image;
        QPDFObjectHandle dict = image.getDict();
        QCOMPARE(dict.getKey("/Width").getIntValue(), width);
        // The height keeps the 1200 × 900 ratio: width × 0.75, so 450 gives 337.5, rounded to 338.
        QCOMPARE(dict.getKey("/Height").getIntValue(), std::lround(width * 0.75));
        // Recompressed as JPEG, shown by the DCTDecode filter.
        QCOMPARE(dict.getKey("/Filter").getName(), std::string("/DCTDecode"));
        QPDFObjectHandle mask = dict.getKey("/SMask");
        QVERIFY(mask.isStream());
        // The soft mask is resized to the picture's new width.
        QCOMPARE(mask.getDict().getKey("/Width").getIntValue(), width);
        // The picture still shows, half transparent on the right over white.
        const QImage page = after->page(0)->renderToImage(72, 72);
        // Row 792 − 480 is PDF height 480 counted from the top; x 80 and 280 fall near the left
        // and right of the picture drawn from x 72 to 288. Red is low on the left, while on the
        // right the half-transparent picture over white turns light.
        const QColor left = page.pixelColor(80, 792 - 480), right = page.pixelColor(280, 792 - 480);
        QVERIFY2(left.red() < 60 && right.red() > 180, qPrintable(u"%1 %2"_s.arg(left.name(), right.name())));
    }

    // A file is never made larger: compressed once it may shrink a little (its streams packed),
    // compressed again there is nothing left to gain and nothing is written.
    void compressNeverGrowsAFile() {
        QTemporaryDir dir;
        const QString pdf = textPdf(dir.filePath(u"lettre.pdf"_s), 3, {u"Madame, Monsieur,"_s});
        // No options: the default level.
        const ToolResult once = PDFTools::compress(files({pdf}), {});
        QString smaller = pdf;
        // The first pass either writes a smaller file, whose three page texts must match, or
        // reports there is nothing to gain.
        if (once.outputs.isEmpty()) {
            QCOMPARE(once.summary, u"Déjà optimisé : aucun gain."_s);
        } else {
            smaller = localPaths(once.outputs).first();
            QVERIFY(sizeOf(smaller) < sizeOf(pdf));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(load(smaller)->page(i)->text(QRectF()), load(pdf)->page(i)->text(QRectF()));
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        // A second pass, on the smaller file or on the input if nothing was written, must write
        // nothing and save 0 bytes.
        const ToolResult again = PDFTools::compress(files({smaller}), {});
        QCOMPARE(again.summary, u"Déjà optimisé : aucun gain."_s);
        QVERIFY(again.outputs.isEmpty());
        QCOMPARE(again.bytesSaved, 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    // Two copies of the same picture become one; a JPEG already at the level's resolution is
    // kept as it is rather than encoded again for nothing.
    void compressMergesCopiesAndKeepsFitJpegs() {
        QTemporaryDir dir;
        // A photo stored at a lower quality than the medium level's: encoding it again would
        // gain little and lose a generation.
        QImage photo(300, 200, QImage::Format_RGB32);
        // Fixed pixels: smooth red and green gradients with a pattern in blue.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                photo.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x * y + x * 7) % 256));
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            QImageWriter writer(&buffer, "jpeg");
            // Quality 30, lower than the medium level's per the comment above.
            writer.setQuality(30);
            QVERIFY(writer.write(photo));
        }
        const QByteArray image = "<< /Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                 QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
        // The picture is drawn twice, as /A and /B, one above the other.
        const QByteArray content = "q 300 0 0 200 0 0 cm /A Do Q q 300 0 0 200 0 300 cm /B Do Q\n";
        // Objects 5 and 6 are two identical copies of the JPEG stream.
        const QString pdf = handMadePdf(
            dir.filePath(u"copies.pdf"_s),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Resources << /XObject << /A 5 0 R /B 6 0 R >> "
             ">> /Contents 4 0 R >>",
             rawStream({}, content), image, image});
        const ToolResult r = PDFTools::compress(files({pdf}), {});
        QCOMPARE(localPaths(r.outputs).size(), 1);
        QPDF written;
        const QList<StoredImage> images = storedImages(written, localPaths(r.outputs).first());
        QCOMPARE(images.size(), 2);
        // Both names now point at the same single object.
        QCOMPARE(images[0].image.getObjGen(), images[1].image.getObjGen());
        // The stored bytes are still the quality-30 JPEG.
        QCOMPARE(images[0].bytes, jpeg);
        // Dropping one copy saves about a whole JPEG, so the file shrinks by more than half a
        // JPEG.
        QVERIFY(sizeOf(localPaths(r.outputs).first()) < sizeOf(pdf) - jpeg.size() / 2);
    }

    // Pictures come out as embedded: a JPEG's bytes unchanged, a PNG's pixels and alpha exactly,
    // at their own size (512 × 512, not the page drawn).
    void extractImagesAsEmbedded() {
        QTemporaryDir dir;
        // A 512 × 512 JPEG and a 40 × 30 PNG whose alpha ramps from 0 at the left to 255 at the
        // right.
        const QByteArray jpeg = encoded(halves({512, 512}, Qt::red, Qt::blue), "jpeg");
        const QString photo = writeBytes(dir.filePath(u"photo.jpg"_s), jpeg);
        QImage logo(40, 30, QImage::Format_ARGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                logo.setPixel(x, y, qRgba(x * 6, y * 8, 90, x * 255 / 39));
        const QString png = save(logo, dir.filePath(u"logo.png"_s));
        // The images-to-PDF tool makes the input, one picture per page, named after the photo.
        const QString pdf = localPaths(PDFTools::imagesToPDF(files({photo, png})).outputs).first();
        const ToolResult r = PDFTools::extractImages(files({pdf}));
        QCOMPARE(r.summary, u"2 image(s) extraites (1 JPEG telles quelles, 1 en PNG)."_s);
        const QString folder = dir.filePath(u"photo - images"_s);
        QCOMPARE(localPaths(r.outputs), QStringList{folder});
        // Names give the page number, then the picture's rank on that page.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"page_001-1.jpg"_s, u"page_002-1.png"_s}));
        QCOMPARE(TestSupport::readAll(folder + u"/page_001-1.jpg"_s), jpeg);
        // The PNG comes back with its exact pixels and alpha.
        QCOMPARE(QImage(folder + u"/page_002-1.png"_s).convertToFormat(QImage::Format_ARGB32), logo);
    }

    // Decoded by hand-made cases: RGB samples, a 2-bit palette, a stencil mask, a picture shown
    // twice (once out), and a CMYK one that qpdf cannot turn into RGB, drawn by Poppler instead.
    void extractImagesDecodesEachKind() {
        QTemporaryDir dir;
        // Eight RGB pixels, 24 bytes, for the 4 × 2 image /A.
        const QByteArray rgb("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff"
                             "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0",
                             24);
        // Page 1 draws /A twice, /B and the mask /M; page 2 draws /C and /A again, small.
        const QByteArray page1 = "q 40 0 0 20 0 0 cm /A Do Q q 40 0 0 20 50 0 cm /A Do Q "
                                 "q 40 0 0 20 0 50 cm /B Do Q q 40 0 0 20 50 50 cm /M Do Q\n";
        const QByteArray page2 = "q 40 0 0 40 0 0 cm /C Do Q q 10 0 0 10 60 60 cm /A Do Q\n";
        // Objects 7 to 10 are /A (Flate RGB), /B (2-bit indexed over a four-colour palette), /C
        // (CMYK) and /M (a one-row stencil mask).
        const QString pdf = handMadePdf(
            dir.filePath(u"sortes.pdf"_s),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /A 7 0 R /B 8 0 R "
             "/M 10 0 R >> >> /Contents 5 0 R >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /A 7 0 R /C 9 0 R >> "
             ">> /Contents 6 0 R >>",
             rawStream({}, page1), rawStream({}, page2),
             flateStream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         rgb),
             rawStream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace [/Indexed /DeviceRGB 3 "
                       "<ff000000ff000000ff102030>] /BitsPerComponent 2",
                       QByteArray("\x1b\xe4", 2)),
             rawStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK "
                       "/BitsPerComponent 8",
                       QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00", 16)),
             rawStream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true", QByteArray("\x0f", 1))});
        const ToolResult r = PDFTools::extractImages(files({pdf}));
        // Four PNG files, /C among them drawn by Poppler, although /A is drawn three times.
        QCOMPARE(r.summary, u"4 image(s) extraites en PNG. 1 image(s) dessinée(s) à leur taille (codage non "
                            "décodé directement)."_s);
        const QString folder = dir.filePath(u"sortes - images"_s);
        // Page 2's /A is the same object as page 1's and is not written again.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"page_001-1.png"_s, u"page_001-2.png"_s, u"page_001-3.png"_s, u"page_002-1.png"_s}));
        const QImage a = QImage(folder + u"/page_001-1.png"_s).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(a.size(), QSize(4, 2));
        // Each pixel of /A equals its three samples, in order, row by row.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(a.pixelColor(i % 4, i / 4),
                     QColor(uchar(rgb[3 * i]), uchar(rgb[3 * i + 1]), uchar(rgb[3 * i + 2])));
        const QImage b = QImage(folder + u"/page_001-2.png"_s).convertToFormat(QImage::Format_RGB888);
        const QList<QColor> palette{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0x10, 0x20, 0x30)};
        // The first row must read the palette in order and the second in reverse.
        for (int x = 0; x < 4; ++x) {
            QCOMPARE(b.pixelColor(x, 0), palette[x]);
            QCOMPARE(b.pixelColor(x, 1), palette[3 - x]);
        }
        const QImage mask = QImage(folder + u"/page_001-3.png"_s).convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(mask.size(), QSize(8, 1));
        QCOMPARE(mask.pixelColor(0, 0), QColor(Qt::black)); // painted
        QCOMPARE(mask.pixelColor(7, 0), QColor(Qt::white));
        // /C is drawn at its own 2 × 2 size; its colour is checked loosely since the conversion is
        // Poppler's.
        const QImage c = QImage(folder + u"/page_002-1.png"_s);
        QCOMPARE(c.size(), QSize(2, 2));
        const QColor cyan = c.pixelColor(1, 1);
        QVERIFY2(cyan.red() < 80 && cyan.green() > 120 && cyan.blue() > 180, qPrintable(cyan.name()));
    }

    // JPEG 2000 (which qpdf does not decode) is drawn by Poppler at four times its size and read
    // back a pixel in the middle of each block: the same pixels as the picture, not interpolated.
    void extractImagesOfJpeg2000() {
        QTemporaryDir dir;
        QImage gradient(64, 48, QImage::Format_RGB888);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                gradient.setPixelColor(x, y, QColor(x * 4, y * 5, (x * y) % 256));
        const QString ppm = save(gradient, dir.filePath(u"g.ppm"_s), "ppm");
        // OpenJPEG's opj_compress makes the JPEG 2000 file from the PPM and must exit with 0.
        QCOMPARE(QProcess::execute(u"opj_compress"_s, {u"-i"_s, ppm, u"-o"_s, dir.filePath(u"g.jp2"_s)}), 0);
        const QByteArray jp2 = TestSupport::readAll(dir.filePath(u"g.jp2"_s));
        const QByteArray content = "q 64 0 0 48 10 10 cm /Im0 Do Q\n";
        const QString pdf = handMadePdf(
            dir.filePath(u"jpx.pdf"_s),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im0 5 0 R >> >> "
             "/Contents 4 0 R >>",
             rawStream({}, content),
             rawStream("/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter /JPXDecode", jp2)});
        const ToolResult r = PDFTools::extractImages(files({pdf}));
        QCOMPARE(
            r.summary,
            u"1 image(s) extraites en PNG. 1 image(s) dessinée(s) à leur taille (codage non décodé directement)."_s);
        // Exact equality: every pixel read back matches the gradient.
        QCOMPARE(QImage(dir.filePath(u"jpx - images/page_001-1.png"_s)).convertToFormat(QImage::Format_RGB888),
                 gradient);
    }

    // A PDF of text alone: said so, and nothing is left behind.
    void extractImagesOfATextPdf() {
        QTemporaryDir dir;
        const QString pdf = textPdf(dir.filePath(u"texte.pdf"_s), 2);
        QCOMPARE(errorOf([&] { PDFTools::extractImages(files({pdf})); }), u"Aucune image dans ce PDF."_s);
        // Not even an empty output folder remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"texte.pdf"_s});
    }

    void pagesToPng() {
        const QString pdf = textPdf(path(u"deux.pdf"_s), 2);
        const ToolResult r = PDFTools::toImages(files({pdf}));
        QCOMPARE(r.summary, u"2 page(s) exportées en PNG."_s);
        const QString folder = path(u"deux - images"_s);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{u"page_001.png"_s, u"page_002.png"_s}));
        const QImage page = QImage(folder + u"/page_001.png"_s);
        QCOMPARE(page.size(), QSize(1190, 1684)); // A4 (595.3 × 841.9 pt) at 144 dpi
        QCOMPARE(page.pixelColor(5, 5), QColor(Qt::white));

        ToolOptions jpg;
        // The outputFormat option selects JPG; the reader then checks the files really are JPEG.
        jpg.set(QStringLiteral("outputFormat"), u"jpg"_s);
        const ToolResult j = PDFTools::toImages(files({pdf}), jpg);
        QCOMPARE(j.summary, u"2 page(s) exportées en JPG."_s);
        const QString jpgs = localPaths(j.outputs).first();
        QCOMPARE(QDir(jpgs).entryList(QDir::Files, QDir::Name), (QStringList{u"page_001.jpg"_s, u"page_002.jpg"_s}));
        QImageReader reader(jpgs + u"/page_002.jpg"_s);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(1190, 1684));
    }

    // A page of 7 900 pt is drawn within the pictures' bound (64 megapixels), not at 2 × (250).
    void hugePageIsDrawnSmaller() {
        QTemporaryDir dir;
        // At 144 dpi a 7900 pt page would be 15 800 px a side, about 250 megapixels. The test
        // wants at least one pixel per point and at most 64 000 000 pixels: 7900 × 7900 = 62 410
        // 000 fits.
        const QString pdf = largePagesPdf(dir.filePath(u"affiche.pdf"_s), 1, 7900);
        const ToolResult r = PDFTools::toImages(files({pdf}));
        QCOMPARE(r.summary, u"1 page(s) exportées en PNG."_s);
        const QSize size = QImageReader(dir.filePath(u"affiche - images/page_001.png"_s)).size();
        QVERIFY2(qint64(size.width()) * size.height() <= 64'000'000 && size.width() >= 7900,
                 qPrintable(u"%1 × %2"_s.arg(size.width()).arg(size.height())));
    }

    // Under an address-space limit, recognising two huge pages ends with a French error naming a
    // page (or a result), never with a signal; nothing is left behind.
    void ocrOfHugePagesUnderAMemoryLimit() {
        QTemporaryDir dir;
        const QString pdf = largePagesPdf(dir.filePath(u"affiche.pdf"_s), 2, 7900);
        QProcess limited;
        // Runs in the child after fork and before exec, capping only the tool's address space at 1
        // GiB.
        limited.setChildProcessModifier([] {
            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        // The binary comes from this environment variable when set, otherwise from the path fixed
        // at build time.
        const QByteArray binary = qgetenv("TOBRIX_TEST_BINARY");
        limited.start(binary.isEmpty() ? QStringLiteral(TOBRIX_BINARY) : QString::fromLocal8Bit(binary),
                      {u"run"_s, u"pdf-ocr"_s, pdf});
        // Up to ten minutes; the process must then have ended normally, not by a signal.
        QVERIFY(limited.waitForFinished(600000));
        const QString err = QString::fromUtf8(limited.readAllStandardError()).trimmed();
        QCOMPARE(limited.exitStatus(), QProcess::NormalExit);
        // Either outcome passes: both pages read, or exit code 1 with a one-line French error
        // naming page 1 or 2 and only the input left.
        if (limited.exitCode() == 0) {
            // Both pages read, not skipped.
            const QString text = QString::fromUtf8(TestSupport::readAll(dir.filePath(u"affiche ocr.txt"_s)));
            QVERIFY2(text.contains(u"Page 1"_s) && text.contains(u"Page 2"_s), qPrintable(text));
        } else {
            QCOMPARE(limited.exitCode(), 1);
            QVERIFY2(QRegularExpression(u"^Page [12] trop grande pour être lue\\.$"_s).match(err).hasMatch(),
                     qPrintable(err));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"affiche.pdf"_s});
        }
    }

    // A picture whose size Poppler's allocator refuses: the page is drawn without it, and the
    // allocator's English complaint does not reach the command's standard error.
    void allocatorChatterStaysOffStderr_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("pdf-to-images") << u"pdf-to-images"_s;
        QTest::newRow("pdf-compress") << u"pdf-compress"_s;
    }

    void allocatorChatterStaysOffStderr() {
        QFETCH(QString, tool);
        QTemporaryDir dir;
        // The page draws one image declared 1 000 000 000 × 1 pixels with only three bytes of
        // data.
        const QByteArray content = "q 500 0 0 500 0 0 cm /Im0 Do Q\n";
        const QString pdf = handMadePdf(
            dir.filePath(u"large.pdf"_s),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /XObject << /Im0 5 0 R >> >> "
             "/Contents 4 0 R >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
             "<< /Type /XObject /Subtype /Image /Width 1000000000 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace /DeviceRGB /Length 3 >>\nstream\nabc\nendstream"});
        const auto p = TestSupport::runTobrix({u"run"_s, tool, pdf});
        // Exit code 0 shows the page is still produced; standard error must be empty.
        QCOMPARE(p.exitCode, 0);
        QCOMPARE(p.err, QString());
    }

    // Damaged or unsuitable files: a French sentence naming the file, nothing written, no crash.
    void badInputs_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A well-formed three-page PDF, read once, then cut to its first third for the truncated
        // row.
        const QByteArray good = [] {
            QTemporaryDir d;
            return TestSupport::readAll(textPdf(d.filePath(u"g.pdf"_s), 3));
        }();
        QTest::newRow("0 bytes") << u"pdf-extract-text"_s << QByteArray() << u"PDF illisible : -bad.pdf."_s;
        QTest::newRow("text named .pdf") << u"pdf-split"_s << QByteArray("hello, not a pdf\n")
                                         << u"PDF illisible : -bad.pdf."_s;
        QTest::newRow("truncated") << u"pdf-to-word"_s << good.left(good.size() / 3) << u"PDF illisible : -bad.pdf."_s;
        // A catalog and an empty page tree, with no cross-reference table.
        QTest::newRow("no page") << u"pdf-split"_s
                                 << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                               "2 0 obj << /Type /Pages /Count 0 /Kids [] >> endobj\n"
                                               "trailer << /Root 1 0 R >>\n%%EOF\n")
                                 << u"PDF sans page : -bad.pdf."_s;
        QTest::newRow("no page, drawn") << u"pdf-to-images"_s
                                        << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                                      "2 0 obj << /Type /Pages /Count 0 /Kids [] >> endobj\n"
                                                      "trailer << /Root 1 0 R >>\n%%EOF\n")
                                        << u"PDF sans page : -bad.pdf."_s;
        // A .txt input is not a PDF at all, so the tool has no file to work on.
        QTest::newRow("no pdf at all") << u"pdf-compress"_s << QByteArray() << u"Aucun fichier à traiter."_s;
        const QByteArray encrypted = [] {
            QTemporaryDir d;
            return TestSupport::readAll(encryptedPdf(d.filePath(u"e.pdf"_s)));
        }();
        // Each of these three tools is also run on a zero-byte file, plain text and a PDF with an
        // opening password.
        for (const QString &tool : {u"pdf-compress"_s, u"pdf-extract-images"_s, u"pdf-ocr"_s}) {
            QTest::newRow(qPrintable(tool + u", 0 bytes"_s)) << tool << QByteArray() << u"PDF illisible : -bad.pdf."_s;
            QTest::newRow(qPrintable(tool + u", text named .pdf"_s))
                << tool << QByteArray("hello, not a pdf\n") << u"PDF illisible : -bad.pdf."_s;
            QTest::newRow(qPrintable(tool + u", encrypted"_s))
                << tool << encrypted << u"PDF protégé par mot de passe : -bad.pdf."_s;
        }
    }

    void badInputs() {
        QFETCH(QString, tool);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Only the row without a PDF uses a .txt name.
        const bool named = message != u"Aucun fichier à traiter."_s;
        const QString input = TestSupport::writeFile(dir.filePath(named ? u"-bad.pdf"_s : u"-bad.txt"_s), bytes);
        // The input's name begins with a dash; "--" ends the options so it is read as a file.
        const auto p = TestSupport::runTobrix({u"run"_s, tool, u"--"_s, input});
        QCOMPARE(p.exitCode, 1);
        QCOMPARE(p.err.trimmed(), message);
        // Only the input remains in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QFileInfo(input).fileName()});
    }

    // A cross-reference table pointing at the wrong places: the libraries rebuild it from the
    // objects themselves, and the text comes out whole.
    void damagedCrossReferenceIsRecovered() {
        QByteArray bytes = TestSupport::readAll(textPdf(path(u"xref.pdf"_s), 2, {u"récupéré"_s}));
        const qsizetype xref = bytes.lastIndexOf("xref");
        QVERIFY(xref > 0);
        // Every digit 1 to 9 after "xref", except in the last 40 bytes, becomes 7: entries keep
        // their width but point at the wrong places.
        for (qsizetype i = xref + 5; i < bytes.size() - 40; ++i)
            if (bytes[i] >= '1' && bytes[i] <= '9')
                bytes[i] = '7';
        const QString damaged = writeBytes(path(u"damaged.pdf"_s), bytes);
        const ToolResult r = PDFTools::extractText(files({damaged}));
        QVERIFY2(r.text->contains(u"récupéré"_s), qPrintable(*r.text));
        // Split also works on the damaged file; its second page file holds page 2.
        QCOMPARE(pageTitles(localPaths(PDFTools::split(files({damaged})).outputs).first() + u"/page_002.pdf"_s),
                 QStringList{u"Page 2"_s});

        // Compressed, the rebuilt file keeps its text.
        QByteArray picture = TestSupport::readAll(picturePdf(path(u"xref-image.pdf"_s), {400, 300}));
        const qsizetype table = picture.lastIndexOf("xref");
        // The same damage, with 3, on a picture PDF whose image is 400 × 300.
        for (qsizetype i = table + 5; i < picture.size() - 40; ++i)
            if (picture[i] >= '1' && picture[i] <= '9')
                picture[i] = '3';
        const QString broken = writeBytes(path(u"damaged-image.pdf"_s), picture);
        const QString compressed = localPaths(PDFTools::compress(files({broken}), {}).outputs).first();
        QCOMPARE(load(compressed)->page(0)->text(QRectF()), u"Rapport annuel 2026"_s);
    }

    // Stopped after its first pages, a run leaves neither its folder nor any page behind.
    void cancelledExportLeavesNothing() {
        QTemporaryDir dir;
        const QString pdf = textPdf(dir.filePath(u"long.pdf"_s), 40);
        std::atomic<bool> stop{false};
        // The progress callback sets the stop flag at its first report and the cancel check reads
        // it, so the run stops after its first progress.
        const RunContext context([&stop](double) { stop = true; }, [&stop] { return stop.load(); });
        const auto tool = *ToolRegistry::tool(u"pdf-to-images"_s);
        // Run through the tool runner with that context; the cancellation comes back as the
        // "Traitement annulé." error.
        QCOMPARE(errorOf([&] { ToolRunner::run(tool, inspected({pdf}), {}, context); }), u"Traitement annulé."_s);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"long.pdf"_s});
    }

    void pageOrderParsing() {
        QCOMPARE(PDFTools::pageOrder(u"3, 1 ;2"_s), (QList<int>{3, 1, 2}));
        QCOMPARE(PDFTools::pageOrder(u"a,b"_s), QList<int>());
        // Empty items between separators are skipped, "2x" is not a number and is dropped, and
        // "04" reads as 4.
        QCOMPARE(PDFTools::pageOrder(u" 10;;2x, 04"_s), (QList<int>{10, 4}));
    }

private:
    // Two pages made of pictures of French text: no text layer at all.
    QString scannedPdf() const {
        // Built once in the shared folder; later calls find the file and reuse it.
        const QString out = path(u"scan.pdf"_s);
        if (QFileInfo::exists(out))
            return out;
        QStringList pages;
        const QStringList lines{u"Le château de Noël était très beau."_s, u"Deuxième page : élève, garçon."_s};
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QImage image = filled({1400, 400}, Qt::white);
            QPainter painter(&image);
            painter.setPen(Qt::black);
            painter.setFont(QFont(u"DejaVu Sans"_s, 36));
            // Text starts 40 px from the left and is centred vertically in the 1400 × 400 picture,
            // which the OCR placement check relies on.
            painter.drawText(QRect(40, 0, 1360, 400), Qt::AlignVCenter, lines[i]);
            painter.end();
            pages << save(image, path(u"scan-%1.png"_s.arg(i + 1)));
        }
        const ToolResult r = PDFTools::imagesToPDF(files(pages));
        // The images-to-PDF output is renamed to scan.pdf, the name later calls look for.
        QFile::rename(localPaths(r.outputs).first(), out);
        return out;
    }
};

QTEST_MAIN(TestPdfTools)
#include "tst_pdftools.moc"
