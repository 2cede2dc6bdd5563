/*
 * Tests the PDF signing tool end to end: each test builds its input PDFs, pictures or PKCS#12
 * certificates in a temporary folder, calls PDFSign::sign with options checked against the tool's
 * own option list, then reads the result back with Poppler and qpdf and with the programs pdfsig,
 * qpdf, openssl and certutil. Visible signatures, pictures and digital signatures must be appended
 * after the input's unchanged bytes, drawn where asked and, for certificates, validate. Refusal
 * cases compare the French error text and check that no signed file appears beside the input.
 * initTestCase must run first: it points the user folders into m_home, where the signing database
 * checked after a digital signature is looked for.
 */
#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/pdfsign.h"

#include <poppler-form.h>
#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace ImageFixtures;

namespace {

// A PDF of `pages` A4 pages; page i (1-based) reads "Page i".
QString textPdf(const QString &path, int pages) {
    // At 72 dots per inch one painter unit is one PDF point, so each title's baseline sits 72 pt
    // from the left and 100 pt from the top of its page.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(u"DejaVu Sans"_s, 14));
    for (int i = 1; i <= pages; ++i) {
        // newPage is called only between pages; calling it for the first page too would leave a
        // blank page 1.
        if (i > 1)
            writer.newPage();
        painter.drawText(QPointF(72, 100), u"Page %1"_s.arg(i));
    }
    // Ending the painter writes the PDF out, so the file is complete before its path is handed
    // back and read.
    painter.end();
    return path;
}

// Runs the call and returns the description of the error it throws, or "<no error>" when it
// returns normally, so a refusal can be compared with QCOMPARE; exceptions of any other type pass
// through.
QString errorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const TobrixError &e) {
        return e.description();
    }
    return u"<no error>"_s;
}

// Every page's text with whitespace collapsed by simplified(), so line breaks and Poppler's
// spacing do not matter; a file Poppler cannot load gives the single entry "<unreadable>", which
// makes the comparisons after it fail instead of crashing.
QStringList pageTexts(const QString &path) {
    const auto doc = Poppler::Document::load(path);
    if (!doc)
        return {u"<unreadable>"_s};
    QStringList texts;
    for (int i = 0; i < doc->numPages(); ++i)
        texts << doc->page(i)->text(QRectF()).simplified();
    return texts;
}

// Runs a program to its end; its standard output and error together.
QString runProgram(const QString &program, const QStringList &args) {
    // Merged channels put the program's error messages in the returned text too, so a failed check
    // prints why. The wait is bounded at 60 seconds and the text is whatever the program wrote by
    // then.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAll());
}

// Today's date as the signature writes it in French: day without a leading zero, month name in
// full, four-digit year.
QString frenchToday() {
    return QLocale(QLocale::French, QLocale::France).toString(QDate::currentDate(), u"d MMMM yyyy"_s);
}

// Starts from the signing tool's declared options so every name and value passes the same checks
// as user input; a refused one stops the whole test program with qFatal rather than letting a test
// run on a default.
ToolOptions signOptions(const QList<QPair<QString, QVariant>> &values) {
    ToolOptions options(PDFSign::options());
    for (const auto &[name, value] : values)
        if (!options.set(name, value))
            qFatal("option %s refused", qPrintable(name));
    return options;
}

} // namespace

// m_home holds the redirected user folders for the whole run, and m_dir the inputs and outputs of
// every test, so files made by one test stay visible to later ones.
class TestPdfSign : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QList<DroppedFile> files(const QStringList &paths) const { return inspected(paths); }

    // A self-signed certificate for "Jeanne Test" in a PKCS#12 file protected by `password`;
    // `days` −1 makes one that expired yesterday.
    QString certificate(const QString &name, const QString &password, int days = 30) const {
        // The key, the certificate request and the PEM certificate are kept beside the .p12 under
        // names derived from it, so calls with different names never overwrite each other's files.
        const QString key = path(name + u".key"_s), cert = path(name + u".pem"_s), p12 = path(name);
        const QString csr = path(name + u".csr"_s);
        // First step: a new unencrypted 2048-bit RSA key and a certificate request carrying the
        // test subject.
        runProgram(u"openssl"_s, {u"req"_s, u"-new"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, key,
                                  u"-subj"_s, u"/CN=Jeanne Test/O=Tobrix"_s, u"-out"_s, csr});
        // Second step: the request signed with its own key, valid for `days` days from now; -1
        // gives an end date already passed.
        runProgram(u"openssl"_s, {u"x509"_s, u"-req"_s, u"-in"_s, csr, u"-signkey"_s, key, u"-days"_s,
                                  QString::number(days), u"-out"_s, cert});
        // Third step: key and certificate bundled into PKCS#12 under `password`. The outputs of
        // the three runs are ignored; only the .p12 file's existence decides below.
        runProgram(u"openssl"_s, {u"pkcs12"_s, u"-export"_s, u"-inkey"_s, key, u"-in"_s, cert, u"-out"_s, p12,
                                  u"-passout"_s, u"pass:"_s + password});
        // Stops the whole test program if openssl is absent or failed, since every caller needs
        // the file.
        if (!QFileInfo(p12).isFile())
            qFatal("openssl made no certificate");
        return p12;
    }

    // The PDFs beside `pdf` that a run wrote ("NAME signé….pdf").
    QStringList signedBeside(const QString &pdf) const {
        // Globs the input's folder for names made of its base name followed by " signé" and
        // ".pdf"; an empty list shows a refusal wrote nothing.
        return QDir(QFileInfo(pdf).absolutePath())
            .entryList({QFileInfo(pdf).completeBaseName() + u" signé*.pdf"_s}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Must come before any signing run: the digital signature test looks for the signing
        // database under m_home.
        TestSupport::isolateUserFolders(m_home);
    }

    // A visible signature is appended to the file: the original bytes come first, unchanged, and
    // the page shows the name and the date in French; the other pages keep their text.
    void visibleSignatureIsAnIncrementalUpdate_data() {
        // The same three-page PDF is signed twice: once as Qt writes it, with a cross-reference
        // table, and once rewritten by qpdf with object streams, which uses a cross-reference
        // stream; the appended update must extend either kind.
        QTest::addColumn<bool>("objectStreams");
        QTest::newRow("cross-reference table") << false;
        QTest::newRow("cross-reference stream") << true;
    }
    void visibleSignatureIsAnIncrementalUpdate() {
        QFETCH(bool, objectStreams);
        QString pdf = textPdf(path(u"contrat.pdf"_s), 3);
        // qpdf rewrites the file with generated object streams, and the packed copy becomes the
        // input to sign.
        if (objectStreams) {
            const QString packed = path(u"contrat compact.pdf"_s);
            QPDF in;
            in.processFile(QFile::encodeName(pdf).constData());
            QPDFWriter writer(in, QFile::encodeName(packed).constData());
            writer.setObjectStreamMode(qpdf_o_generate);
            writer.write();
            pdf = packed;
        }
        // Read before signing, to compare with the signed file's first bytes and with the input
        // after the run.
        const QByteArray original = TestSupport::readAll(pdf);
        // Only a signer name and no page option: the summary shows the box went on the last page,
        // page 3.
        const ToolResult r = PDFSign::sign(files({pdf}), signOptions({{u"signer"_s, u"Élodie Müller"_s}}));
        QCOMPARE(r.summary, u"Signature ajoutée page 3."_s);
        QCOMPARE(r.outputs.size(), 1);
        const QString out = r.outputs.first().toLocalFile();
        QVERIFY(out.endsWith(u" signé.pdf"_s));
        const QByteArray written = TestSupport::readAll(out);
        // An incremental update means the output is longer and starts with the input's exact
        // bytes; the input file itself must be left as it was.
        QVERIFY(written.size() > original.size());
        QVERIFY(written.startsWith(original));
        QCOMPARE(TestSupport::readAll(pdf), original);
        const QStringList texts = pageTexts(out);
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0], u"Page 1"_s);
        QCOMPARE(texts[1], u"Page 2"_s);
        // The accented signer name must come back as text, so the font encoding used for the box
        // covers those letters.
        QVERIFY2(texts[2].contains(u"Élodie Müller"_s), qPrintable(texts[2]));
        QVERIFY2(texts[2].contains(u"Signé le "_s + frenchToday()), qPrintable(texts[2]));
        // qpdf's structural check of the written file; its success sentence is looked for in the
        // merged output.
        QVERIFY(runProgram(u"qpdf"_s, {u"--check"_s, out}).contains(u"No syntax or stream encoding errors"_s));
    }

    // The picture of a handwritten signature lands in the corner asked for, its white paper made
    // transparent: the page's own drawing shows through it.
    void signaturePictureIsPlacedWithoutItsBackground() {
        const QString pdf = path(u"bail.pdf"_s);
        {
            // A page painted light grey, so that a white box would show.
            QPdfWriter writer(pdf);
            // 595 × 842 at 72 dpi is the whole A4 page in points, so the grey covers it all; the
            // braces close painter and writer so the file is on disk before signing.
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(72);
            QPainter painter(&writer);
            painter.fillRect(QRectF(0, 0, 595, 842), QColor(200, 200, 200));
        }
        // A 400 × 160 white canvas with one dark blue bar across rows 70 to 90; everything else is
        // paper the tool should make transparent.
        QImage scan(400, 160, QImage::Format_RGB32);
        scan.fill(Qt::white);
        {
            QPainter painter(&scan);
            painter.fillRect(QRect(20, 70, 360, 20), QColor(10, 20, 120)); // the ink: one thick stroke
        }
        const QString picture = path(u"signature.png"_s);
        QVERIFY(scan.save(picture));
        // The top-left corner of page 1; the page is given as an integer option.
        const ToolResult r = PDFSign::sign(
            files({pdf}), signOptions({{u"image"_s, picture}, {u"position"_s, u"top-left"_s}, {u"page"_s, 1}}));
        QCOMPARE(r.summary, u"Signature ajoutée page 1."_s);
        const auto doc = Poppler::Document::load(r.outputs.first().toLocalFile());
        QVERIFY(doc);
        // Rendered at 72 dpi, a pixel is a point, so page coordinates can be used as pixel
        // positions.
        const QImage page = doc->page(0)->renderToImage(72, 72);
        // The ink, cropped and scaled to the box, starts at the top-left margin (36 pt).
        const QColor ink = page.pixelColor(60, 40);
        // (60, 40) falls inside the stroke once the picture is cropped to its ink and placed at
        // the 36 pt margin: the pixel must be clearly bluer than red and dark.
        QVERIFY2(ink.blue() > ink.red() + 40 && ink.lightness() < 120, qPrintable(ink.name()));
        // Around it the grey page shows: no white rectangle came with the picture.
        const QColor below = page.pixelColor(60, 36 + 30);
        // (60, 66) is outside the cropped ink but would be inside a white box had the paper been
        // kept; it must still read the page grey, 200 within 8.
        QVERIFY2(qAbs(below.red() - 200) < 8 && qAbs(below.blue() - 200) < 8, qPrintable(below.name()));
        // The other corners are untouched.
        QCOMPARE(page.pixelColor(560, 800).red(), 200);
    }

    void inkOnlyKeepsStrokesAndDropsPaper() {
        QImage scan(50, 30, QImage::Format_RGB32);
        scan.fill(QColor(250, 250, 245)); // slightly yellowed paper
        scan.setPixelColor(10, 5, QColor(0, 0, 0));
        scan.setPixelColor(40, 20, QColor(180, 180, 180)); // a faint edge of the stroke
        // Ink at (10, 5) and (40, 20) bounds the crop to columns 10–40 and rows 5–20, that is 31 ×
        // 16. In the crop the black pixel lands at (0, 0) and stays opaque, the faint grey lands
        // at (30, 15) and becomes partly transparent, and the paper at (15, 8) becomes fully
        // transparent.
        const QImage ink = PDFSign::inkOnly(scan);
        QCOMPARE(ink.size(), QSize(31, 16)); // cropped to the strokes
        QCOMPARE(qAlpha(ink.pixel(0, 0)), 255);
        const int faint = qAlpha(ink.pixel(30, 15));
        QVERIFY2(faint > 0 && faint < 255, qPrintable(QString::number(faint)));
        QCOMPARE(qAlpha(ink.pixel(15, 8)), 0);
        // A wholly white scan has no ink to crop to, and inkOnly answers with a null image.
        QImage blank(20, 20, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(PDFSign::inkOnly(blank).isNull());
    }

    void winAnsiTakesFrenchAndRefusesTheRest() {
        // winAnsi converts text to the single-byte encoding of the standard font and returns
        // nullopt when any character has no place in it; sign turns that into a refusal naming the
        // characters and pointing to a signature picture.
        QCOMPARE(PDFSign::winAnsi(u"Œuvre « été » — 5 €"_s),
                 std::optional(QByteArray("\x8Cuvre \xAB \xE9t\xE9 \xBB \x97 5 \x80")));
        QVERIFY(!PDFSign::winAnsi(u"Łukasz"_s));
        QCOMPARE(errorOf([&] {
                     PDFSign::sign(files({textPdf(path(u"nom.pdf"_s), 1)}), signOptions({{u"signer"_s, u"Łukasz"_s}}));
                 }),
                 u"Caractères impossibles à écrire avec la police standard : Ł. Utilisez une image de signature."_s);
    }

    // A digital signature by the user's certificate: pdfsig finds it valid and names the signer,
    // the text reads as before and the original bytes are kept.
    void digitalSignatureIsValid_data() {
        // Three rows: a visible box, a visible box holding a picture, and an invisible signature
        // whose field has no area.
        QTest::addColumn<bool>("invisible");
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("visible") << false << false;
        QTest::newRow("visible, with a picture") << false << true;
        QTest::newRow("invisible") << true << false;
    }
    void digitalSignatureIsValid() {
        QFETCH(bool, invisible);
        QFETCH(bool, withPicture);
        // Both flags go into the file name, so each row writes its own input and output in the
        // shared folder.
        const QString pdf = textPdf(path(u"devis %1%2.pdf"_s.arg(invisible).arg(withPicture)), 2);
        const QByteArray original = TestSupport::readAll(pdf);
        // A fresh self-signed certificate valid for 30 days, protected by the password then given
        // to the tool.
        const QString p12 = certificate(u"jeanne.p12"_s, u"s3cret"_s);
        QList<QPair<QString, QVariant>> values{{u"certificate"_s, p12},
                                               {u"password"_s, u"s3cret"_s},
                                               {u"reason"_s, u"J'approuve ce devis"_s},
                                               {u"location"_s, u"Lyon"_s},
                                               {u"invisible"_s, invisible}};
        if (withPicture) {
            QImage scan(300, 100, QImage::Format_RGB32);
            scan.fill(Qt::white);
            QPainter(&scan).fillRect(QRect(10, 40, 280, 20), QColor(10, 20, 120));
            const QString picture = path(u"paraphe.jpg"_s);
            // Saved as JPEG at quality 95, so the picture path also takes a lossy format without
            // alpha.
            QVERIFY(scan.save(picture, "JPEG", 95));
            values << qMakePair(u"image"_s, QVariant(picture));
        }
        const ToolResult r = PDFSign::sign(files({pdf}), signOptions(values));
        // An invisible signature says so in the summary; a visible one names its page, here the
        // last of two.
        QCOMPARE(r.summary, invisible ? u"PDF signé numériquement par Jeanne Test (signature invisible)."_s
                                      : u"PDF signé numériquement par Jeanne Test (page 2)."_s);
        const QString out = r.outputs.first().toLocalFile();
        // Only appended bytes: the unsigned file is still the prefix of the signed one.
        QVERIFY(TestSupport::readAll(out).startsWith(original));
        // pdfsig, run as a separate program, checks the signature against the certificate; all
        // three report lines must appear.
        const QString report = runProgram(u"pdfsig"_s, {out});
        QVERIFY2(report.contains(u"Signer Certificate Common Name: Jeanne Test"_s), qPrintable(report));
        QVERIFY2(report.contains(u"Signature Validation: Signature is Valid."_s), qPrintable(report));
        QVERIFY2(report.contains(u"Total document signed"_s), qPrintable(report));
        // The document's text is unchanged; a visible signature adds its own lines on its page.
        const QStringList texts = pageTexts(out);
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], u"Page 1"_s);
        if (invisible) {
            QCOMPARE(texts[1], u"Page 2"_s);
        } else {
            for (const QString &part :
                 QStringList{u"Page 2"_s, u"Jeanne Test"_s, u"Signé numériquement par Jeanne Test"_s,
                             u"Le "_s + frenchToday(), u"Motif : J'approuve ce devis"_s, u"Lieu : Lyon"_s})
                QVERIFY2(texts[1].contains(part), qPrintable(texts[1]));
        }
        if (withPicture) {
            // The stroke is drawn in the box at the bottom right; the field over it hides nothing.
            const auto shown = Poppler::Document::load(out);
            const QImage page = shown->page(1)->renderToImage(72, 72);
            bool ink = false;
            // Scans the bottom-right part of the page rendered at 72 dpi, from (300, 650) to the
            // edges, for any pixel far bluer than red, which only the stroke can give.
            for (int y = 650; y < 842 && !ink; ++y)
                for (int x = 300; x < 595 && !ink; ++x)
                    ink = page.pixelColor(x, y).blue() > page.pixelColor(x, y).red() + 60;
            QVERIFY(ink);
        }
        const auto doc = Poppler::Document::load(out);
        const auto signatures = doc->signatures();
        QCOMPARE(signatures.size(), size_t(1));
        const Poppler::SignatureValidationInfo info =
            signatures[0]->validate(Poppler::FormFieldSignature::ValidateWithoutOCSPRevocationCheck);
        QCOMPARE(info.reason(), u"J'approuve ce devis"_s);
        QCOMPARE(info.location(), u"Lyon"_s);
        // An invisible signature's field rectangle is empty; a visible one's is not.
        QCOMPARE(signatures[0]->rect().isEmpty(), invisible);
        // The key does not stay in the application's database after the run.
        const QString database = m_home.filePath(u"data/Tobrix/signature"_s);
        // certutil -K lists the private keys held in the NSS database under the isolated home; the
        // certificate's name must be absent once the run is over.
        const QString listed = runProgram(u"certutil"_s, {u"-K"_s, u"-d"_s, u"sql:"_s + database});
        QVERIFY2(!listed.contains(u"Jeanne"_s), qPrintable(listed));
    }

    void expiredCertificateSignsAndSaysSo() {
        const QString pdf = textPdf(path(u"ancien.pdf"_s), 1);
        // A validity of -1 days gives a certificate that expired yesterday; the run must still
        // sign and add a warning with the expiry date to the summary.
        const QString p12 = certificate(u"périmé.p12"_s, u"vieux"_s, -1);
        const ToolResult r = PDFSign::sign(
            files({pdf}), signOptions({{u"certificate"_s, p12}, {u"password"_s, u"vieux"_s}, {u"invisible"_s, true}}));
        QVERIFY2(r.summary.startsWith(u"PDF signé numériquement par Jeanne Test (signature invisible). Attention : "
                                      "le certificat a expiré le "_s),
                 qPrintable(r.summary));
        // pdfsig still reports the signature itself valid; the expiry appears only in the tool's
        // warning.
        QVERIFY(runProgram(u"pdfsig"_s, {r.outputs.first().toLocalFile()}).contains(u"Signature is Valid."_s));
    }

    // Each refusal is a French sentence and leaves nothing beside the input.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("certificateName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QVariant>("page");
        QTest::addColumn<QString>("error");
        // An invalid QVariant means no page option; an empty certificate name means a signer name
        // is given instead, and "-" means neither a name nor a certificate.
        QTest::newRow("wrong password") << u"a.pdf"_s << u"jeanne.p12"_s << u"faux"_s << QVariant()
                                        << u"Mot de passe incorrect pour le certificat jeanne.p12."_s;
        QTest::newRow("not a certificate") << u"b.pdf"_s << u"faux.p12"_s << u"s3cret"_s << QVariant()
                                           << u"faux.p12 n'est pas un certificat PKCS#12 (.p12 ou .pfx)."_s;
        QTest::newRow("missing certificate")
            << u"c.pdf"_s << u"absent.pfx"_s << u"s3cret"_s << QVariant() << u"Certificat introuvable : absent.pfx."_s;
        QTest::newRow("encrypted input") << u"chiffré.pdf"_s << QString() << QString() << QVariant()
                                         << u"PDF protégé par mot de passe : chiffré.pdf."_s;
        QTest::newRow("page out of range")
            << u"d.pdf"_s << QString() << QString() << QVariant(5) << u"Page 5 absente : le PDF a 2 pages."_s;
        QTest::newRow("nothing to sign with")
            << u"e.pdf"_s << u"-"_s << QString() << QVariant()
            << u"Indiquez un nom, une image de signature ou un certificat (.p12, .pfx)."_s;
    }
    void refusalsWriteNothing() {
        QFETCH(QString, input);
        QFETCH(QString, certificateName);
        QFETCH(QString, password);
        QFETCH(QVariant, page);
        QFETCH(QString, error);
        // Each row gets its own temporary folder, so the check that nothing was written sees only
        // this row's files.
        QTemporaryDir dir;
        QString pdf = textPdf(dir.filePath(input), 2);
        // For the encrypted row the plain file is moved aside, qpdf writes an encrypted copy under
        // the input's name, and the plain copy is removed.
        if (input.startsWith(u"chiffré"_s)) {
            const QString plain = dir.filePath(u"clair.pdf"_s);
            QFile::rename(pdf, plain);
            QPDF in;
            in.processFile(QFile::encodeName(plain).constData());
            QPDFWriter writer(in, QFile::encodeName(pdf).constData());
            // Revision 6 (AES-256) encryption with a non-empty user password, so the file cannot
            // be opened without one.
            writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
            writer.write();
            QFile::remove(plain);
        }
        QList<QPair<QString, QVariant>> values;
        // The certificate option takes one of three forms: a real PKCS#12 file, a file of plain
        // text, or a path where no file exists.
        if (certificateName == u"jeanne.p12"_s)
            values << qMakePair(u"certificate"_s, QVariant(certificate(u"jeanne.p12"_s, u"s3cret"_s)));
        else if (certificateName == u"faux.p12"_s)
            values << qMakePair(u"certificate"_s, QVariant(TestSupport::writeFile(dir.filePath(certificateName),
                                                                                  "not a PKCS#12 file at all")));
        else if (certificateName == u"absent.pfx"_s)
            values << qMakePair(u"certificate"_s, QVariant(dir.filePath(certificateName)));
        else if (certificateName.isEmpty())
            values << qMakePair(u"signer"_s, QVariant(u"Jeanne"_s));
        // A password and a page option are added only when the row gives them.
        if (!password.isEmpty())
            values << qMakePair(u"password"_s, QVariant(password));
        if (page.isValid())
            values << qMakePair(u"page"_s, page);
        QCOMPARE(errorOf([&] { PDFSign::sign(files({pdf}), signOptions(values)); }), error);
        // Whichever refusal was raised, no signed file lies beside the input.
        QCOMPARE(signedBeside(pdf), QStringList());
    }

    // Coordinates put the box's top-left corner there, in points from the page's top-left; a box
    // that would leave the page is refused.
    void coordinatesPlaceTheBox() {
        const QString pdf = textPdf(path(u"plan.pdf"_s), 1);
        // Coordinates are text; "400,5" uses a decimal comma and is read as 400.5 pt from the top.
        const ToolResult r = PDFSign::sign(
            files({pdf}), signOptions({{u"signer"_s, u"Ana"_s}, {u"x"_s, u"300"_s}, {u"y"_s, u"400,5"_s}}));
        const auto doc = Poppler::Document::load(r.outputs.first().toLocalFile());
        const auto boxes = doc->page(0)->textList();
        bool found = false;
        for (const auto &box : boxes)
            if (box->text() == u"Ana"_s) {
                found = true;
                // The name's text box must start within 1 pt of x = 300, and its top must lie
                // between 400.5 and 405 pt.
                QVERIFY2(qAbs(box->boundingBox().left() - 300) < 1,
                         qPrintable(QString::number(box->boundingBox().left())));
                QVERIFY2(box->boundingBox().top() > 400.5 && box->boundingBox().top() < 405,
                         qPrintable(QString::number(box->boundingBox().top())));
            }
        QVERIFY(found);
        // x = 590 leaves under 5 pt before the 595 pt page edge, too little for the box, so the
        // run is refused; the message is checked at the end.
        const QString refused = errorOf([&] {
            PDFSign::sign(files({pdf}), signOptions({{u"signer"_s, u"Ana"_s}, {u"x"_s, u"590"_s}, {u"y"_s, u"10"_s}}));
        });
        // Text that is not a number is refused with the value quoted.
        QCOMPARE(errorOf([&] {
                     PDFSign::sign(files({pdf}),
                                   signOptions({{u"signer"_s, u"Ana"_s}, {u"x"_s, u"à droite"_s}, {u"y"_s, u"3"_s}}));
                 }),
                 u"Coordonnée invalide : « à droite » (un nombre de points, 0 ou plus)."_s);
        // A single coordinate is refused as well: both are needed.
        QCOMPARE(errorOf([&] {
                     PDFSign::sign(files({pdf}), signOptions({{u"signer"_s, u"Ana"_s}, {u"x"_s, u"3"_s}}));
                 }),
                 u"Indiquez les deux coordonnées, X et Y."_s);
        QVERIFY2(refused.startsWith(u"La signature ("_s) && refused.endsWith(u"la page mesure 595 × 842 pt."_s),
                 qPrintable(refused));
    }
};

QTEST_MAIN(TestPdfSign)
#include "tst_pdfsign.moc"
