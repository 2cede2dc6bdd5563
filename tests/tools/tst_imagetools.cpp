/*
 * Exercises the image tools end to end with Qt Test: each test writes input images into its own
 * fresh folder, runs a tool by its id with options, then checks output file names, French
 * summaries, time and byte savings, and the decoded pixels. Pure ImageTools helpers (resize
 * target, upscale factor, watermark size, margin and origin, beautify layout) are checked against
 * fixed numbers, while ImageCodec's shared memory grants, PngWriter's encoder and the cancellable
 * OCR call are driven directly. initTestCase isolates the user folders under one temporary home
 * once, and init makes a new numbered subfolder before every test and data row, so output names
 * never collide between cases. Data-driven tests pair a `_data` slot that fills rows with a
 * same-named slot that reads them through QFETCH.
 */
#include "core/formats.h"
#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/imagecodec.h"
#include "tools/imagetools.h"
#include "tools/pngwriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>

using namespace ImageFixtures;

// Lets QTest::addColumn<ToolOptions> and QFETCH carry tool options inside data rows, as the
// wide-gamut test does.
Q_DECLARE_METATYPE(ToolOptions)

class TestImageTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_dir; // a fresh folder per test

    // Joins with a forward slash and does not check for existence, so the same call builds both
    // input paths and the exact output paths that tool results are compared against.
    QString path(const QString &name) const { return m_dir + u'/' + name; }

    // Auto-transform makes Qt apply any EXIF orientation while decoding; the metadata test builds
    // its own reader with it off to see the pixels as actually stored.
    static QImage read(const QString &file) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        return reader.read();
    }

    // Compares red, green and blue only, each within the inclusive tolerance; alpha is ignored.
    // Example: qRgb(250, 0, 0) is near Qt::red at the default 6 because 255 − 250 = 5.
    static bool near(QRgb a, QColor b, int tolerance = 6) {
        return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
               qAbs(qBlue(a) - b.blue()) <= tolerance;
    }

    // The bounding box of pixels brighter than `level` on every channel.
    static QRect brightBox(const QImage &image, int level = 200) {
        // Starts null; uniting it with each qualifying 1×1 rect grows it to the bounding box, and
        // it stays empty when no pixel passes, which callers check with isEmpty.
        QRect box;
        // Converting first lets pixel() return plain RGB whatever the source format (16-bit,
        // premultiplied or indexed).
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb p = rgb.pixel(x, y);
                // The test is strict: a pixel exactly at `level` on any channel is left out.
                if (qRed(p) > level && qGreen(p) > level && qBlue(p) > level)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }

private Q_SLOTS:
    // Runs once before the first test, so every tool's user folders point inside m_home for the
    // whole run.
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    // Qt Test calls init before each test function and before each data row, so every row also
    // gets a clean folder.
    void init() {
        // The static counter only grows, giving case1, case2, … across the run; m_dir is replaced,
        // never reused.
        static int n = 0;
        m_dir = m_home.path() + QStringLiteral("/case%1").arg(++n);
        // If the folder cannot be made, QVERIFY aborts this test before any tool writes anywhere.
        QVERIFY(QDir().mkpath(m_dir));
    }

    void geometry() {
        ToolOptions width;
        // Width alone keeps the aspect ratio: 3000 × 1000 / 4000 = 750.
        width.set(QStringLiteral("resizeWidth"), 1000);
        QCOMPARE(ImageTools::resizeTarget({4000, 3000}, width), QSize(1000, 750));
        ToolOptions onePercent;
        onePercent.set(QStringLiteral("scalePercent"), 1);
        // 1 % of 50 × 20 would be 0.5 × 0.2; the expected 1 × 1 shows each side is kept at one
        // pixel at least.
        QCOMPARE(ImageTools::resizeTarget({50, 20}, onePercent), QSize(1, 1));
        ToolOptions zeroWidth;
        zeroWidth.set(QStringLiteral("resizeWidth"), 0);
        // A width of 0 leaves the size unchanged rather than collapsing the image.
        QCOMPARE(ImageTools::resizeTarget({640, 480}, zeroWidth), QSize(640, 480));

        ToolOptions upscale;
        // With no scale option the factor is 2; 399 % still gives 2 and 400 % is the first value
        // that gives 4.
        QCOMPARE(ImageTools::upscaleFactor(upscale), 2);
        upscale.set(QStringLiteral("scalePercent"), 399);
        QCOMPARE(ImageTools::upscaleFactor(upscale), 2);
        upscale.set(QStringLiteral("scalePercent"), 400);
        QCOMPARE(ImageTools::upscaleFactor(upscale), 4);

        // 300 px and 383 px both give a 16 px font, while 2400 px gives 100 px; the margins
        // expected are 9.6 and 60.
        QCOMPARE(ImageTools::watermarkFontSize(300), 16);
        QCOMPARE(ImageTools::watermarkMargin(300), 9.6);
        QCOMPARE(ImageTools::watermarkFontSize(383), 16);
        QCOMPARE(ImageTools::watermarkFontSize(2400), 100);
        QCOMPARE(ImageTools::watermarkMargin(2400), 60.0);

        // For 1000 × 500 the canvas is 200 px larger each way, which is the 100 px border on every
        // side that beautifyFramesTheScreenshot samples.
        const ImageTools::BeautifyLayout layout = ImageTools::beautifyLayout({1000, 500});
        QCOMPARE(layout.canvas, QSize(1200, 700));
        QCOMPARE(layout.radius, 20.0);
        QCOMPARE(layout.shadowDrop, 18.0);
        QCOMPARE(layout.shadowBlur, 40.0);
    }

    void watermarkOrigin_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QPointF>("origin");
        // 1000 × 500 image, 200 × 40 text, margin 10; y counts upwards from the bottom.
        QTest::newRow("bottom-left") << "bottom-left" << QPointF(10, 10);
        QTest::newRow("top-left") << "top-left" << QPointF(10, 450);
        QTest::newRow("top-right") << "top-right" << QPointF(790, 450);
        QTest::newRow("center") << "center" << QPointF(400, 230);
        // The row named "anything else" passes "bottom-right" and expects x 790, y 10.
        QTest::newRow("anything else") << "bottom-right" << QPointF(790, 10);
    }
    void watermarkOrigin() {
        QFETCH(QString, position);
        QFETCH(QPointF, origin);
        // The third argument is the margin; image and text sizes are the ones the rows' numbers
        // were worked out from.
        QCOMPARE(ImageTools::watermarkOrigin({1000, 500}, {200, 40}, 10, position), origin);
    }

    void resizeDecodesLargeJpegToExactSize() {
        // A 12 Mpx JPEG whose left half is red and right half blue, so the output colours can be
        // checked on each side after scaling.
        const QString in = save(halves({4000, 3000}, Qt::red, Qt::blue), path("photo.jpg"));
        ToolOptions options;
        options.set(QStringLiteral("resizeWidth"), 1000);
        const ToolResult r = run("image-resize", {in}, options);
        // The output is a PNG beside the input, named with the requested width, even though the
        // input is a JPEG.
        QCOMPARE(localPaths(r.outputs), QStringList{path("photo 1000px.png")});
        QCOMPARE(r.summary, QStringLiteral("1 image(s) redimensionnées."));
        QCOMPARE(r.secondsSaved, 20.0);
        const QImage out = read(r.outputs.first().toLocalFile());
        QCOMPARE(out.size(), QSize(1000, 750));
        // x 100 and x 900 on the middle row lie well inside each half; tolerance 12 absorbs JPEG
        // loss and filtering.
        QVERIFY(near(out.pixel(100, 375), Qt::red, 12));
        QVERIFY(near(out.pixel(900, 375), Qt::blue, 12));
    }

    void upscaleDoublesOrQuadruples_data() {
        QTest::addColumn<std::optional<int>>("scale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("summary");
        // Without scalePercent the factor is 2, so 30 × 20 becomes 60 × 40 and the name ends in "
        // x2".
        QTest::newRow("default") << std::optional<int>() << "small x2.png" << QSize(60, 40)
                                 << "1 image(s) agrandies ×2 (Lanczos).";
        QTest::newRow("400") << std::optional<int>(400) << "small x4.png" << QSize(120, 80)
                             << "1 image(s) agrandies ×4 (Lanczos).";
    }
    void upscaleDoublesOrQuadruples() {
        QFETCH(std::optional<int>, scale);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QString, summary);
        // The input is the same 30 × 20 green PNG in both rows; only the scale option changes.
        const QString in = save(filled({30, 20}, Qt::green), path("small.png"));
        ToolOptions options;
        options.set(QStringLiteral("method"), QStringLiteral("lanczos"));
        if (scale)
            options.set(QStringLiteral("scalePercent"), *scale);
        const ToolResult r = run("image-upscale", {in}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path(name)});
        QCOMPARE(read(path(name)).size(), size);
        QCOMPARE(r.summary, summary);
    }

    // A Lanczos filter rings beside a sharp edge (values beyond both sides of the step), which
    // bilinear or box scaling never does; flat areas keep their exact value.
    void upscaleUsesLanczos() {
        // A 16 × 8 image split into grey 64 on the left and grey 192 on the right gives one sharp
        // vertical edge to ring around.
        const QString in = save(halves({16, 8}, QColor(64, 64, 64), QColor(192, 192, 192)), path("edge.png"));
        ToolOptions lanczos;
        lanczos.set(QStringLiteral("method"), QStringLiteral("lanczos"));
        const ToolResult r = run("image-upscale", {in}, lanczos);
        const QImage out = read(path("edge x2.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(out.size(), QSize(32, 16));
        // Starting low at 255 and high at 0 lets the first sample set both; row 8 is the middle of
        // the 32 × 16 output.
        int low = 255, high = 0;
        for (int x = 0; x < out.width(); ++x) {
            low = std::min(low, qGray(out.pixel(x, 8)));
            high = std::max(high, qGray(out.pixel(x, 8)));
        }
        // Ringing must overshoot by more than 4 grey levels on each side of the step: below 60
        // under the dark half and above 196 over the light one.
        QVERIFY2(low < 60 && high > 196, qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
        // The outermost columns are far from the edge, so exact values there show flat areas are
        // not shifted.
        QCOMPARE(qGray(out.pixel(0, 8)), 64);
        QCOMPARE(qGray(out.pixel(31, 8)), 192);
        QCOMPARE(r.summary, QStringLiteral("1 image(s) agrandies ×2 (Lanczos)."));
    }

    // 16-bit pixels take twice the memory: the bound is in bytes, so they are refused at half the
    // pixel count, before anything is decoded.
    void deepImagesAreBoundInBytes() {
        // Only a PNG header is written, claiming 12000 × 12000 at 16 bits (144 Mpx); the quoted
        // limit is 125 Mpx, half the 250 Mpx given for 8-bit targets.
        const QString in = writeBytes(path("in.png"), pngClaiming(12000, 12000, 16));
        // Both tools must refuse the file with the same message before decoding it.
        for (const char *tool : {"color-extractor", "image-compress"}) {
            try {
                run(tool, {in}, {});
                QFAIL("accepted");
            } catch (const ToolError &e) {
                QCOMPARE(e.description(),
                         QStringLiteral("Image trop grande : in.png (12000 × 12000 pixels ; 125 mégapixels au plus)."));
            }
        }
        // Eight bytes per pixel for four 16-bit channels; the qint64 cast gives both sides of
        // QCOMPARE the same type.
        QCOMPARE(ImageCodec::decodedBytes(in), qint64(12000) * 12000 * 8);
    }

    // Images in work at once share one memory budget: grants wait for each other and never hold
    // more than it together; a request above it waits for all of it; a cancel ends the wait.
    void imagesInWorkShareAMemoryBudget() {
        // The budget is read from the class so the test follows whatever limit it holds.
        const qint64 budget = ImageCodec::MemoryGrant::budget();
        std::atomic<int> inside{0}, most{0};
        QList<QThread *> threads;
        // Four threads of five rounds each; every request is budget / 2 + 1, so two requests
        // together always exceed the budget and can never be granted at once.
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&] {
                for (int round = 0; round < 5; ++round) {
                    // The grant lives for one loop round: it is taken here and released when the
                    // round's scope ends.
                    const ImageCodec::MemoryGrant grant(budget / 2 + 1, RunContext());
                    // Counts the holders at this moment; the count is decremented before the grant
                    // is released, so it never overstates.
                    const int now = ++inside;
                    int seen = most.load();
                    // Raises `most` to `now` only when larger; compare_exchange_weak reloads
                    // `seen` on failure, so the loop ends once the value is stored or another
                    // thread has stored a larger one.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    // Holding the grant for 5 ms gives overlapping grants time to show up in the
                    // counter.
                    QThread::msleep(5);
                    --inside;
                }
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // Each thread must finish within 20 s; a deadlock in the grant queue fails here
            // instead of hanging the run.
            QVERIFY(t->wait(20000));
            delete t;
        }
        // A maximum of exactly 1 means no two grants were ever held together.
        QCOMPARE(most.load(), 1);
        QVERIFY(ImageCodec::MemoryGrant::peak() <= budget);
        // Every grant from the threads has been released, so nothing is left in use.
        QCOMPARE(ImageCodec::MemoryGrant::inUse(), qint64(0));

        // Asking for four times the budget is granted the whole budget, as the next check shows,
        // rather than refused; this grant is held until the function returns.
        const ImageCodec::MemoryGrant whole(budget * 4, RunContext());
        QCOMPARE(ImageCodec::MemoryGrant::inUse(), budget);
        std::atomic<bool> cancelled{false};
        // A one-byte request cannot be served while the whole budget is held, so this thread
        // blocks until the cancel callback built from `cancelled` returns true.
        std::unique_ptr<QThread> waiter(QThread::create([&] {
            try {
                // If the grant is refused, the catch checks the cancel message; the QCOMPARE runs
                // on the waiter thread.
                const ImageCodec::MemoryGrant more(1, RunContext({}, [&] { return cancelled.load(); }));
            } catch (const ToolError &e) {
                QCOMPARE(e.description(), QStringLiteral("Traitement annulé."));
            }
        }));
        waiter->start();
        // Still blocked after 300 ms shows the request waits rather than failing at once.
        QVERIFY(!waiter->wait(300));
        // Setting the flag lets the waiting grant see the cancel and throw.
        cancelled = true;
        // The waiter must then end within 5 s.
        QVERIFY(waiter->wait(5000));
        // The cancelled request took nothing: usage is still the budget held by `whole`.
        QCOMPARE(ImageCodec::MemoryGrant::inUse(), budget);
    }

    // A target above the pixel bound is refused with the reason, not as "no valid image".
    void tooLargeTargetsSayWhy_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("error");
        // 20000 × 20000 = 400 Mpx, above the 250 Mpx bound, though the 100 × 100 source is tiny.
        QTest::newRow("resize to 20000 px") << "image-resize" << std::optional<int>(20000) << QSize(100, 100)
                                            << "Image trop grande : in.png (20000 × 20000 pixels ; 250 mégapixels "
                                               "au plus).";
        // The default ×2 turns 8000 × 8000 into 16000 × 16000 = 256 Mpx, just over 250.
        QTest::newRow("upscale 64 Mpx") << "image-upscale" << std::optional<int>() << QSize(8000, 8000)
                                        << "Image trop grande : in.png (16000 × 16000 pixels ; 250 mégapixels au "
                                           "plus).";
    }
    void tooLargeTargetsSayWhy() {
        QFETCH(QString, tool);
        QFETCH(std::optional<int>, width);
        QFETCH(QSize, source);
        QFETCH(QString, error);
        // Only the header is read before the refusal: a header claiming the size is enough.
        const QString in = writeBytes(path("in.png"), pngClaiming(source.width(), source.height()));
        ToolOptions options;
        if (width)
            options.set(QStringLiteral("resizeWidth"), *width);
        try {
            run(tool, {in}, options);
            QFAIL("accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), error);
        }
        // The folder must hold only the input afterwards: nothing is written before the refusal.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"in.png"});
    }

    // Formats without alpha show a transparent background as white, not black.
    void opaqueFormatsPutTransparencyOnWhite_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<std::optional<QString>>("format");
        QTest::addColumn<QString>("output");
        QTest::newRow("convert to jpg") << "image-convert" << std::optional<QString>("jpg") << "clear.jpg";
        QTest::newRow("convert to bmp") << "image-convert" << std::optional<QString>("bmp") << "clear.bmp";
        // With no format option the compress tool writes a JPEG named with " compressé".
        QTest::newRow("compress") << "image-compress" << std::optional<QString>() << "clear compressé.jpg";
    }
    void opaqueFormatsPutTransparencyOnWhite() {
        QFETCH(QString, tool);
        QFETCH(std::optional<QString>, format);
        QFETCH(QString, output);
        // Fully transparent ARGB32 is 0,0,0,0; dropping alpha naively would give black, which the
        // white check catches.
        QImage clear = filled({32, 16}, Qt::transparent, QImage::Format_ARGB32);
        QPainter(&clear).fillRect(16, 0, 16, 16, Qt::red);
        const QString in = save(clear, path("clear.png"));
        ToolOptions options;
        if (format)
            options.set(QStringLiteral("outputFormat"), *format);
        const ToolResult r = run(tool, {in}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path(output)});
        const QImage out = read(path(output));
        // x 4 lies in the transparent left half, expected white within 4; x 28 lies in the red
        // right half, with 24 allowed for JPEG loss.
        QVERIFY2(near(out.pixel(4, 8), Qt::white, 4), qPrintable(QColor(out.pixel(4, 8)).name()));
        QVERIFY2(near(out.pixel(28, 8), Qt::red, 24), qPrintable(QColor(out.pixel(28, 8)).name()));
    }

    void convertWritesTheRequestedType_data() {
        QTest::addColumn<std::optional<QString>>("format");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("readAs"); // what Qt detects in the bytes; empty: libheif's
        QTest::addColumn<QString>("summary");
        // With no format option the result is PNG.
        QTest::newRow("default png") << std::optional<QString>() << "pic.png" << QByteArray("png")
                                     << "1 image(s) converties en PNG.";
        // The extension follows the requested name in lower case ("JPEG" gives .jpeg) and the
        // summary shows it in upper case.
        QTest::newRow("JPEG upper case") << std::optional<QString>("JPEG") << "pic.jpeg" << QByteArray("jpeg")
                                         << "1 image(s) converties en JPEG.";
        // The file keeps the .tif extension while Qt reports the format as "tiff".
        QTest::newRow("tif") << std::optional<QString>("tif") << "pic.tif" << QByteArray("tiff")
                             << "1 image(s) converties en TIF.";
        QTest::newRow("bmp") << std::optional<QString>("bmp") << "pic.bmp" << QByteArray("bmp")
                             << "1 image(s) converties en BMP.";
        QTest::newRow("gif") << std::optional<QString>("gif") << "pic.gif" << QByteArray("gif")
                             << "1 image(s) converties en GIF.";
        // An empty readAs skips the Qt format check; the file is still decoded through
        // ImageCodec::load below.
        QTest::newRow("heic") << std::optional<QString>("heic") << "pic.heic" << QByteArray()
                              << "1 image(s) converties en HEIC.";
    }
    void convertWritesTheRequestedType() {
        QFETCH(std::optional<QString>, format);
        QFETCH(QString, output);
        QFETCH(QByteArray, readAs);
        QFETCH(QString, summary);
        // A WebP source of odd size, 33 × 17, red on the left and blue on the right, so size and
        // both halves can be checked.
        const QString in = save(halves({33, 17}, QColor(200, 40, 40), QColor(40, 40, 200)), path("pic.webp"));
        ToolOptions options;
        if (format)
            options.set(QStringLiteral("outputFormat"), *format);
        const ToolResult r = run("image-convert", {in}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path(output)});
        QCOMPARE(r.summary, summary);
        QCOMPARE(r.secondsSaved, 25.0);
        // Qt's format detection reads the file bytes, so the check shows the content matches the
        // extension.
        if (!readAs.isEmpty())
            QCOMPARE(QImageReader(path(output)).format(), readAs);
        const QImage back = ImageCodec::load(path(output));
        QCOMPARE(back.size(), QSize(33, 17));
        // Columns 4 and 29 sit inside each half; tolerance 24 covers lossy formats and GIF's
        // palette.
        QVERIFY(near(back.pixel(4, 8), QColor(200, 40, 40), 24));
        QVERIFY(near(back.pixel(29, 8), QColor(40, 40, 200), 24));
    }

    // PNG outputs keep an alpha channel only when some pixel is transparent: colour type 2 is RGB,
    // 6 RGBA (IHDR: bit depth at byte 24, colour type at byte 25).
    void pngKeepsAlphaOnlyWhenTransparent_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input"); // photo.jpg, clear.png (half transparent), opaque16.png
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("colourType");
        // A JPEG has no alpha, so the PNG from it must be colour type 2 (RGB, 8-bit).
        QTest::newRow("convert a JPEG") << "image-convert"
                                        << "photo.jpg" << 8 << 2;
        QTest::newRow("resize a JPEG") << "image-resize"
                                       << "photo.jpg" << 8 << 2;
        QTest::newRow("upscale a JPEG") << "image-upscale"
                                        << "photo.jpg" << 8 << 2;
        QTest::newRow("beautify a JPEG") << "screenshot-beautifier"
                                         << "photo.jpg" << 8 << 2;
        // Half of clear.png is transparent, so type 6 (RGBA) must be kept.
        QTest::newRow("convert a transparent PNG") << "image-convert"
                                                   << "clear.png" << 8 << 6;
        QTest::newRow("resize a transparent PNG") << "image-resize"
                                                  << "clear.png" << 8 << 6;
        QTest::newRow("metadata of a transparent PNG") << "image-metadata-cleaner"
                                                       << "clear.png" << 8 << 6;
        // The input is stored as 16-bit RGBA but every pixel is opaque: the depth of 16 stays
        // while the alpha channel goes.
        QTest::newRow("metadata of an opaque 16-bit RGBA PNG") << "image-metadata-cleaner"
                                                               << "opaque16.png" << 16 << 2;
    }
    void pngKeepsAlphaOnlyWhenTransparent() {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(int, depth);
        QFETCH(int, colourType);
        QString in;
        // photo.jpg is red and blue halves; clear.png has a transparent left half and a red right
        // half; any other name is the opaque 16-bit fill.
        if (input == u"photo.jpg") {
            in = save(halves({40, 30}, QColor(200, 40, 40), QColor(40, 40, 200)), path(input));
        } else if (input == u"clear.png") {
            QImage clear = filled({40, 30}, Qt::transparent, QImage::Format_ARGB32);
            QPainter(&clear).fillRect(20, 0, 20, 30, Qt::red);
            in = save(clear, path(input));
        } else {
            in = save(filled({40, 30}, QColor(20, 160, 90), QImage::Format_RGBA64), path(input));
            // Confirms the saved file decodes as RGBA64, so the input really is 16-bit with an
            // alpha channel.
            QCOMPARE(QImage(in).format(), QImage::Format_RGBA64);
        }
        ToolOptions options = ToolRunner::optionsFor(tool); // the width, for the tools that take one
        options.set(QStringLiteral("resizeWidth"), 20);
        const ToolResult r = run(tool, {in}, options);
        QCOMPARE(r.outputs.size(), 1);
        QFile out(r.outputs.first().toLocalFile());
        QVERIFY(out.fileName().endsWith(u".png"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // 26 bytes reach the colour type: 8-byte signature, 4-byte length, "IHDR" at 12, width
        // 16–19, height 20–23, depth 24, colour type 25.
        const QByteArray head = out.read(26);
        QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
        // Casting through uchar keeps bytes above 127 from turning negative.
        QCOMPARE(int(uchar(head[24])), depth);
        QCOMPARE(int(uchar(head[25])), colourType);
    }

    // The chunks of a PNG file but its pixel data, in order: what tells the layout and metadata.
    static QList<QByteArray> chunksBesidePixels(const QByteArray &png) {
        QList<QByteArray> chunks;
        // Starts after the 8-byte signature; a chunk is 4 length bytes, 4 type bytes, the data and
        // a 4-byte CRC, so fewer than 12 bytes left means no whole chunk remains.
        for (qsizetype at = 8; at + 12 <= png.size();) {
            // The length is big-endian in the file, read here as an unsigned 32-bit value.
            const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
            // IDAT is left out because two encoders may compress the same pixels differently;
            // pixels are compared after decoding instead.
            if (png.mid(at + 4, 4) != "IDAT")
                chunks << png.mid(at + 4, length + 4);
            // Skips length, type, data and CRC; a length running past the end pushes `at` beyond
            // the size and ends the loop.
            at += length + 12;
        }
        return chunks;
    }

    // Pixels written in bands on every core come back exactly, with the chunks Qt's writer
    // gives the same image; layouts it does not handle are left to Qt.
    void pngWriterRoundTrips_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("handled");
        // 700 × 1500 and 500 × 2300 are tall enough to be split into several bands.
        QTest::newRow("RGBA in several bands") << QSize(700, 1500) << QImage::Format_ARGB32 << true;
        QTest::newRow("RGB in several bands") << QSize(500, 2300) << QImage::Format_RGB32 << true;
        QTest::newRow("premultiplied") << QSize(64, 48) << QImage::Format_ARGB32_Premultiplied << true;
        QTest::newRow("RGB bytes") << QSize(33, 17) << QImage::Format_RGB888 << true;
        QTest::newRow("RGBA bytes") << QSize(33, 17) << QImage::Format_RGBA8888 << true;
        QTest::newRow("grey") << QSize(301, 200) << QImage::Format_Grayscale8 << true;
        // One pixel and one 9000-pixel row cover the smallest band and a single very long row.
        QTest::newRow("one pixel") << QSize(1, 1) << QImage::Format_ARGB32 << true;
        QTest::newRow("one wide row") << QSize(9000, 1) << QImage::Format_RGB32 << true;
        // For 16-bit and palette images encode must return no value, leaving them to Qt.
        QTest::newRow("16 bits") << QSize(20, 20) << QImage::Format_RGBA64 << false;
        QTest::newRow("palette") << QSize(20, 20) << QImage::Format_Indexed8 << false;
    }
    void pngWriterRoundTrips() {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(bool, handled);
        QImage image(size, format);
        // Fill index 1 selects red from the two-entry table.
        if (format == QImage::Format_Indexed8) {
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
            image.fill(1);
        } else {
            // Noise with smooth stretches, so the filters and the compressor both have work.
            QRandomGenerator random(7);
            for (int y = 0; y < size.height(); ++y) {
                uchar *row = image.scanLine(y);
                // Byte positions with i % 97 below 40 follow a ramp of y + i / 4; the others are
                // random, e.g. i 0–39 ramp, 40–96 noise, then the pattern repeats.
                for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
                    row[i] = i % 97 < 40 ? uchar(y + i / 4) : uchar(random.bounded(256));
            }
            // Reading the noise as non-premultiplied ARGB32 and converting back premultiplies it,
            // so no colour value exceeds its alpha.
            if (format == QImage::Format_ARGB32_Premultiplied) // keep it valid: colour ≤ alpha
                image = image.convertToFormat(QImage::Format_ARGB32).convertToFormat(format);
        }
        // 5905 and 3937 dots per metre are about 150 and 100 dpi; different X and Y values make a
        // swap between them visible.
        image.setDotsPerMeterX(5905);
        image.setDotsPerMeterY(3937);
        // Accented text, compared after decoding at the end to show the text chunk keeps its
        // characters.
        image.setText(QStringLiteral("Title"), QStringLiteral("l'été à Québec"));
        // Display P3 is an RGB colour space, so it is set only on the colour formats.
        if (format != QImage::Format_Grayscale8)
            image.setColorSpace(QColorSpace::DisplayP3);

        // The optional is empty for layouts the writer does not take.
        const std::optional<QByteArray> ours = PngWriter::encode(image);
        QCOMPARE(ours.has_value(), handled);
        if (!handled)
            return;
        QImage back; // libpng checks every chunk's CRC and the stream's checksum
        QVERIFY(back.loadFromData(*ours, "PNG"));
        // Both images are compared in one plain format: ARGB32 with alpha, Grayscale8 for grey
        // input, RGB32 otherwise, so premultiplied or byte-ordered layouts compare as the same
        // pixels.
        const QImage::Format plain = image.hasAlphaChannel() ? QImage::Format_ARGB32
                                     : image.isGrayscale() && format == QImage::Format_Grayscale8
                                         ? QImage::Format_Grayscale8
                                         : QImage::Format_RGB32;
        QCOMPARE(back.convertToFormat(plain), image.convertToFormat(plain));

        // Qt's own PNG writer encodes the same image into memory as the reference for the chunk
        // list.
        QByteArray qt;
        QBuffer buffer(&qt);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "png").write(image));
        // Every chunk besides pixel data, header, density, text and colour space alike, must match
        // Qt's in content and order.
        QCOMPARE(chunksBesidePixels(*ours), chunksBesidePixels(qt));
        QCOMPARE(back.colorSpace(), image.colorSpace());
        QCOMPARE(back.text(QStringLiteral("Title")), QStringLiteral("l'été à Québec"));
    }

    void convertRefusesWebpBeforeWriting() {
        // Any valid input will do; the refusal depends only on the requested output format.
        const QString in = save(filled({8, 8}, Qt::red), path("a.png"));
        ToolOptions options;
        options.set(QStringLiteral("outputFormat"), QStringLiteral("webp"));
        try {
            run("image-convert", {in}, options);
            QFAIL("webp accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), QStringLiteral("Format non supporté : webp"));
        }
        // The refusal comes before any output is written: only the input is in the folder.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"a.png"});
    }

    void stripMetadataTurnsPhotosUpright() {
        // Orientation 6: the stored picture must be turned a quarter clockwise, so its left
        // (red) half ends up on top.
        const QString in = writeBytes(path("phone.jpeg"), jpegWithOrientation(halves({40, 20}, Qt::red, Qt::blue), 6));
        // Called with no options; the output takes " sans-méta" and the .jpg extension although
        // the input ends in .jpeg.
        const ToolResult r = run("image-metadata-cleaner", {in});
        QCOMPARE(localPaths(r.outputs), QStringList{path("phone sans-méta.jpg")});
        QCOMPARE(r.summary, QStringLiteral("Métadonnées (EXIF/GPS) retirées de 1 image(s)."));
        QFile out(path("phone sans-méta.jpg"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Searching the raw bytes for "Exif" shows the EXIF block is gone, not just the
        // orientation tag.
        QVERIFY(!out.readAll().contains("Exif"));
        QImageReader plain(path("phone sans-méta.jpg"));
        // Auto-transform is off, so the check sees stored pixels: a 40 × 20 input must now be
        // stored as 20 × 40.
        plain.setAutoTransform(false);
        const QImage upright = plain.read();
        // Red at y 5 and blue at y 35 show the quarter turn went clockwise, putting the left half
        // on top.
        QCOMPARE(upright.size(), QSize(20, 40));
        QVERIFY(near(upright.pixel(10, 5), Qt::red, 30));
        QVERIFY(near(upright.pixel(10, 35), Qt::blue, 30));
    }

    void stripMetadataKeepsWebpAndAvifReal() {
        QImage tagged = filled({24, 16}, QColor(20, 160, 90));
        tagged.setText(QStringLiteral("Comment"), QStringLiteral("secret place"));
        const QString png = save(tagged, path("tagged.png"));
        const QString webp = save(filled({24, 16}, QColor(20, 160, 90)), path("w.webp"));
        const QString avif = path("a.avif");
        // Quality 0.9 for the AVIF written through ImageCodec, since the plain saves here write
        // PNG and WebP.
        ImageCodec::write(filled({24, 16}, QColor(20, 160, 90)), avif, ImageCodec::ImageType::avif, 0.9);
        const ToolResult r = run("image-metadata-cleaner", {png, webp, avif});
        QCOMPARE(localPaths(r.outputs),
                 (QStringList{path("tagged sans-méta.png"), path("w sans-méta.webp"), path("a sans-méta.avif")}));
        QVERIFY(read(path("tagged sans-méta.png")).text(QStringLiteral("Comment")).isEmpty());
        // The cleaned WebP must still be WebP by its bytes, not re-encoded under a .webp name.
        QCOMPARE(QImageReader(path("w sans-méta.webp")).format(), QByteArray("webp"));
        QFile a(path("a sans-méta.avif"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        // Skips the 4-byte box size; the next 8 bytes must be the "ftyp" box with brand "avif".
        QCOMPARE(a.read(12).mid(4), QByteArray("ftypavif"));
        // The green of the AVIF survives within 12 levels through lossy decoding and encoding.
        QVERIFY(near(ImageCodec::load(a.fileName()).pixel(12, 8), QColor(20, 160, 90), 12));
    }

    void watermarkLandsWhereAsked_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("position");
        QTest::newRow("300 bottom-right") << 300 << "bottom-right";
        QTest::newRow("300 top-left") << 300 << "top-left";
        QTest::newRow("300 bottom-left") << 300 << "bottom-left";
        QTest::newRow("2400 top-right") << 2400 << "top-right";
        QTest::newRow("2400 center") << 2400 << "center";
    }
    void watermarkLandsWhereAsked() {
        QFETCH(int, width);
        QFETCH(QString, position);
        // Height is two thirds of the width: 300 gives 200 and 2400 gives 1600.
        const int height = width * 2 / 3;
        // A black image leaves only the watermark bright enough for brightBox at 150.
        const QString in = save(filled({width, height}, Qt::black), path("dark.png"));
        ToolOptions options;
        options.set(QStringLiteral("position"), position);
        options.set(QStringLiteral("text"), QStringLiteral("HHHH"));
        const ToolResult r = run("watermark", {in}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path("dark watermark.png")});
        QCOMPARE(r.summary, QStringLiteral("Filigrane ajouté à 1 image(s)."));
        const QImage out = read(r.outputs.first().toLocalFile());
        QCOMPARE(out.size(), QSize(width, height));
        // The ink box is the watermark's glyphs as drawn, not the text's layout box.
        const QRect ink = brightBox(out, 150);
        QVERIFY(!ink.isEmpty());
        // Capital H ink fills most of the font size in height, never more than it.
        const int font = ImageTools::watermarkFontSize(width);
        QVERIFY2(ink.height() > font * 0.55 && ink.height() <= font, qPrintable(QString::number(ink.height())));
        // For 300 px: margin 9.6 and slack 7.2, so a left edge must fall between 9.6 and 13.2.
        const double m = ImageTools::watermarkMargin(width);
        const double slack = font * 0.45; // space between the text box and its glyphs' ink
        const auto between = [&](double v, double lo, double hi) { return v >= lo && v <= hi; };
        // Sideways the ink may sit at most half the slack past the margin; vertically the full
        // slack is allowed.
        if (position.endsWith(u"left"))
            QVERIFY(between(ink.left(), m, m + slack * 0.5));
        // width − 1 − ink.right() is the gap from the last ink column to the image's right edge.
        if (position.endsWith(u"right"))
            QVERIFY(between(width - 1 - ink.right(), m, m + slack * 0.5));
        // height − 1 − ink.bottom() is the gap below the ink, measured the same way.
        if (position.startsWith(u"bottom"))
            QVERIFY(between(height - 1 - ink.bottom(), m, m + slack));
        if (position.startsWith(u"top"))
            QVERIFY(between(ink.top(), m, m + slack));
        // Centred ink must lie within a quarter font of the middle across and within half a font
        // up or down.
        if (position == u"center")
            QVERIFY(qAbs(ink.center().x() - width / 2) < font / 4 && qAbs(ink.center().y() - height / 2) < font / 2);
    }

    // A text wider than the image is made smaller so that all of it stays inside the margins.
    void watermarkShrinksLongTextToFit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("position");
        QTest::newRow("300 top-right") << 300 << "top-right";
        QTest::newRow("300 bottom-left") << 300 << "bottom-left";
        QTest::newRow("1200 bottom-right") << 1200 << "bottom-right";
        QTest::newRow("1200 center") << 1200 << "center";
    }
    void watermarkShrinksLongTextToFit() {
        QFETCH(int, width);
        QFETCH(QString, position);
        // Height is half the width; the 36 capital H letters are far wider than any of these
        // images at the normal font size.
        const QString in = save(filled({width, width / 2}, Qt::black), path("dark.png"));
        ToolOptions options;
        options.set(QStringLiteral("position"), position);
        options.set(QStringLiteral("text"), QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"));
        const ToolResult r = run("watermark", {in}, options);
        const QRect ink = brightBox(read(r.outputs.first().toLocalFile()), 150);
        // The margin is truncated to int and each side may be one pixel short: for 300 px, 9.6
        // becomes 9 and ink may start at 8.
        const int m = int(ImageTools::watermarkMargin(width));
        // Both the left gap and the right gap are checked, so text cut at either side fails.
        QVERIFY2(ink.left() >= m - 1 && width - 1 - ink.right() >= m - 1,
                 qPrintable(QStringLiteral("%1..%2").arg(ink.left()).arg(ink.right())));
        // Shrunk to fit, not to nothing: the text still spans most of the room between margins.
        QVERIFY2(ink.width() > (width - 2 * m) * 0.8, qPrintable(QString::number(ink.width())));
    }

    void beautifyFramesTheScreenshot() {
        // A near-white fill at 250 lets the card be told from the blue gradient and from the
        // shadow.
        const QString in = save(filled({1000, 500}, QColor(250, 250, 250)), path("shot.png"));
        const ToolResult r = run("screenshot-beautifier", {in});
        QCOMPARE(localPaths(r.outputs), QStringList{path("shot beau.png")});
        QCOMPARE(r.summary, QStringLiteral("1 capture(s) embellies."));
        QCOMPARE(r.secondsSaved, 60.0);
        const QImage out = read(r.outputs.first().toLocalFile());
        // The canvas is the 1200 × 700 from beautifyLayout for a 1000 × 500 image.
        QCOMPARE(out.size(), QSize(1200, 700));
        // Gradient from the top-left (0.42, 0.46, 0.90) to the bottom-right (0.30, 0.34, 0.81).
        QVERIFY(near(out.pixel(0, 0), QColor(107, 117, 230), 3));
        // 0.30, 0.34, 0.81 times 255 gives about 77, 87, 207; the top-left corner likewise gives
        // 107, 117, 230.
        QVERIFY(near(out.pixel(1199, 699), QColor(77, 87, 207), 3));
        // The screenshot sits 100 px in, its corners rounded (radius 20).
        QVERIFY(near(out.pixel(600, 350), QColor(250, 250, 250), 1));
        // (105, 105) is about 21.2 px from the corner arc's centre at (120, 120), outside radius
        // 20, so the background shows there.
        QVERIFY(near(out.pixel(105, 105), QColor(250, 250, 250), 1) == false);
        // (125, 125) lies inside the card past the rounded corner, so the screenshot's own colour
        // shows.
        QVERIFY(near(out.pixel(125, 125), QColor(250, 250, 250), 1));
        // The shadow falls below the card, not above it: compare with the bare gradient there.
        const auto shade = [&](int x, int y) {
            // Projects (x, y) onto the diagonal towards (1200, 700), scaled so t is 0 at the
            // top-left and 1 at the bottom-right.
            const double t = (double(x) * 1200 + double(y) * 700) / (1200.0 * 1200 + 700.0 * 700);
            // Interpolates the two corner colours: at t = 1 it gives 0.30, 0.34, 0.81, the
            // bottom-right values.
            const QColor bare = QColor::fromRgbF(0.42 - 0.12 * t, 0.46 - 0.12 * t, 0.90 - 0.09 * t);
            // A positive result means the output is darker than the bare gradient there, which is
            // the shadow.
            return qGray(bare.rgb()) - qGray(out.pixel(x, y));
        };
        // y 610 is 10 px below the card's bottom edge at 600, where the dropped shadow must darken
        // by more than 15 grey levels.
        QVERIFY2(shade(600, 610) > 15, qPrintable(QString::number(shade(600, 610))));
        // y 90 is 10 px above the card's top edge at 100, where the shadow must be nearly absent.
        QVERIFY2(shade(600, 90) < 5, qPrintable(QString::number(shade(600, 90))));
    }

    void whiteBackgroundAndCompress() {
        const QString in = save(filled({16, 16}, Qt::transparent, QImage::Format_ARGB32), path("clear.png"));
        // A fully transparent input must come out as a white JPEG named with " fond-blanc".
        const ToolResult white = run("add-white-bg", {in});
        QCOMPARE(localPaths(white.outputs), QStringList{path("clear fond-blanc.jpg")});
        QCOMPARE(white.summary, QStringLiteral("Fond blanc ajouté à 1 image(s)."));
        QVERIFY(near(read(path("clear fond-blanc.jpg")).pixel(8, 8), Qt::white, 2));

        // A 400 × 300 two-colour PNG, which the compress tool turns into a smaller JPG.
        const QString photo = save(halves({400, 300}, Qt::red, Qt::yellow), path("photo.png"));
        const ToolResult r = run("image-compress", {photo});
        QCOMPARE(localPaths(r.outputs), QStringList{path("photo compressé.jpg")});
        // The saving is measured from the two files on disk and must be positive.
        const qint64 saved = QFileInfo(photo).size() - QFileInfo(path("photo compressé.jpg")).size();
        QVERIFY(saved > 0);
        // The tool's own figure must equal the real difference in file sizes.
        QCOMPARE(r.bytesSaved, saved);
        // A PNG comes out as a JPG: the summary says so.
        QCOMPARE(
            r.summary,
            QStringLiteral("1 image(s) compressées · %1 gagnés. 1 enregistrée(s) en JPG.").arg(Formats::bytes(saved)));
    }

    // A flip mirrors the picture left-right by default, upside down when asked, as a PNG named
    // after the direction beside the input; a direction the tool lacks is refused before any file
    // is written.
    void flipMirrorsTheImage_data() {
        // An empty direction leaves the option unset so the tool's default applies.
        QTest::addColumn<QString>("direction"); // empty: the default
        QTest::addColumn<QString>("output");
        QTest::addColumn<QPoint>("red"); // where the red corner lands, in a 40x20 image
        // Default and horizontal share the " miroir" name; vertical uses " retournée".
        QTest::newRow("default") << ""
                                 << "corner miroir.png" << QPoint(35, 4);
        QTest::newRow("horizontal") << "horizontal"
                                    << "corner miroir.png" << QPoint(35, 4);
        // Vertical moves the top-left 10 × 10 red block to rows 10–19, so (4, 15) is red;
        // horizontal moves it to columns 30–39, so (35, 4) is red.
        QTest::newRow("vertical") << "vertical"
                                  << "corner retournée.png" << QPoint(4, 15);
    }
    void flipMirrorsTheImage() {
        QFETCH(QString, direction);
        QFETCH(QString, output);
        QFETCH(QPoint, red);
        // Blue 40 × 20 with a red block in the top-left 10 × 10 corner.
        QImage image = filled({40, 20}, Qt::blue);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                image.setPixelColor(x, y, Qt::red);
        const QString in = save(image, path("corner.jpg"));
        // Starts from the runner's options for this tool so a direction value is checked against
        // what it accepts.
        ToolOptions options = ToolRunner::optionsFor(QStringLiteral("image-flip"));
        // set's result is verified, so a direction the option does not take fails here, before any
        // run.
        if (!direction.isEmpty())
            QVERIFY(options.set(QStringLiteral("direction"), direction));
        const ToolResult r = run("image-flip", {in}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path(output)});
        QCOMPARE(r.summary, QStringLiteral("1 image(s) retournée(s)."));
        const QImage out = read(path(output));
        QCOMPARE(out.size(), QSize(40, 20));
        // Tolerance 40 allows for JPEG blur at the block's edges.
        QVERIFY2(near(out.pixel(red), Qt::red, 40), qPrintable(QColor(out.pixel(red)).name()));
        // Where the red corner was, and the far corner, are blue in either direction.
        for (const QPoint blue : {QPoint(4, 4), QPoint(35, 15)})
            QVERIFY2(near(out.pixel(blue), Qt::blue, 40), qPrintable(QColor(out.pixel(blue)).name()));
    }

    // A photo in Adobe RGB comes out of every tool with the colours it had: either converted to
    // sRGB or still tagged with its profile, never its raw numbers read as sRGB (up to tens of
    // levels off in greens).
    void wideGamutColoursSurviveEveryTool_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("inputType");
        QTest::addColumn<ToolOptions>("options");
        QTest::addColumn<QPointF>("where"); // where the output is sampled, as a share of its size
        QTest::addColumn<int>("tolerance");
        ToolOptions half;
        half.set(QStringLiteral("resizeWidth"), 60);
        ToolOptions toJpeg;
        toJpeg.set(QStringLiteral("outputFormat"), QStringLiteral("jpg"));
        ToolOptions toPng;
        toPng.set(QStringLiteral("outputFormat"), QStringLiteral("png"));
        // Most outputs are sampled at the centre, a point the tools keep as picture content.
        const QPointF centre(0.5, 0.5);
        QTest::newRow("image-resize") << "image-resize"
                                      << "jpg" << half << centre << 4;
        QTest::newRow("image-upscale") << "image-upscale"
                                       << "png" << ToolOptions() << centre << 2;
        QTest::newRow("image-flip") << "image-flip"
                                    << "jpg" << ToolOptions() << centre << 5;
        // The watermark output is sampled at a tenth of each side rather than at the centre.
        QTest::newRow("watermark") << "watermark"
                                   << "png" << ToolOptions() << QPointF(0.1, 0.1) << 2;
        QTest::newRow("screenshot-beautifier") << "screenshot-beautifier"
                                               << "png" << ToolOptions() << centre << 2;
        QTest::newRow("image-metadata-cleaner, JPEG") << "image-metadata-cleaner"
                                                      << "jpg" << ToolOptions() << centre << 5;
        QTest::newRow("image-metadata-cleaner, PNG") << "image-metadata-cleaner"
                                                     << "png" << ToolOptions() << centre << 2;
        QTest::newRow("add-white-bg") << "add-white-bg"
                                      << "png" << ToolOptions() << centre << 5;
        QTest::newRow("image-convert to JPEG") << "image-convert"
                                               << "png" << toJpeg << centre << 5;
        QTest::newRow("image-convert to PNG") << "image-convert"
                                              << "jpg" << toPng << centre << 4;
        // Compression gets the widest tolerance, 8, for JPEG loss.
        QTest::newRow("image-compress") << "image-compress"
                                        << "png" << ToolOptions() << centre << 8;
        QTest::newRow("app-icon-generator") << "app-icon-generator"
                                            << "png" << ToolOptions() << centre << 2;
        QTest::newRow("images-to-pdf, JPEG") << "images-to-pdf"
                                             << "jpg" << ToolOptions() << centre << 5;
        // Both PDF rows are turned back into images through pdf-to-images before sampling.
        QTest::newRow("image-to-pdf, PNG") << "image-to-pdf"
                                           << "png" << ToolOptions() << centre << 3;
    }
    void wideGamutColoursSurviveEveryTool() {
        QFETCH(QString, tool);
        QFETCH(QString, inputType);
        QFETCH(ToolOptions, options);
        QFETCH(QPointF, where);
        QFETCH(int, tolerance);

        // A green that sRGB can show, written in Adobe RGB's numbers.
        const QColor seen(40, 150, 60);
        // A flat 120 × 80 image of the target colour.
        QImage adobe = filled({120, 80}, seen);
        // Tagging sRGB first lets the conversion change the numbers while keeping how the colour
        // looks.
        adobe.setColorSpace(QColorSpace::SRgb);
        adobe.convertToColorSpace(QColorSpace::AdobeRgb);
        const QRgb raw = adobe.pixel(0, 0);
        QVERIFY2(qAbs(qRed(raw) - seen.red()) > 30, qPrintable(QColor(raw).name())); // the shift to catch
        const QString in = save(adobe, path(QStringLiteral("adobe.") + inputType));
        // Reads the saved input back to confirm its file carries a non-sRGB profile, so the test
        // starts from a truly tagged image.
        const QColorSpace stored = QImageReader(in).read().colorSpace();
        QVERIFY(stored.isValid() && stored != QColorSpace(QColorSpace::SRgb));

        const ToolResult r = run(tool, {in}, options);
        QVERIFY(!r.outputs.isEmpty());
        QString out = r.outputs.first().toLocalFile();
        // PDF outputs are rendered back to images and the first page image is sampled.
        if (tool.endsWith(u"-pdf")) {
            const ToolResult pages = run(QStringLiteral("pdf-to-images"), {out});
            out = pages.outputs.first().toLocalFile();
        }
        // Outputs that are folders, such as an icon set or page images, are sampled through their
        // last PNG by name.
        if (QFileInfo(out).isDir()) {
            const QStringList inside = QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
            QVERIFY(!inside.isEmpty());
            out += u'/' + inside.last();
        }
        QImage result = read(out);
        QVERIFY2(!result.isNull(), qPrintable(out));
        // A profile kept in the output is as good as a conversion: viewers apply it.
        if (result.colorSpace().isValid() && result.colorSpace() != QColorSpace(QColorSpace::SRgb))
            result.convertToColorSpace(QColorSpace::SRgb);
        // The sample point scales with the output size, so resized or framed results are sampled
        // at the same relative spot.
        const QRgb got = result.pixel(int(where.x() * result.width()), int(where.y() * result.height()));
        QVERIFY2(near(got, seen, tolerance),
                 qPrintable(QStringLiteral("%1 instead of %2").arg(QColor(got).name(), seen.name())));
    }

    void paletteOfOneColour() {
        // A flat colour saved as JPEG; tolerance 3 covers the small JPEG drift on a flat area.
        const QString in = save(filled({300, 200}, QColor(200, 100, 50)), path("flat.jpg"));
        const ToolResult r = run("color-extractor", {in});
        QCOMPARE(r.summary, QStringLiteral("Palette de 1 couleurs dominantes."));
        // The palette comes back as text; a one-colour image gives a single colour name.
        QVERIFY(r.text);
        QVERIFY2(near(QColor(*r.text).rgb(), QColor(200, 100, 50), 3), qPrintable(*r.text));
        QVERIFY(r.outputs.isEmpty());
        // No files are written and 40 seconds saved is reported.
        QCOMPARE(r.secondsSaved, 40.0);
    }

    // Fully transparent pixels are no colour at all, not black.
    void paletteSkipsTransparentPixels() {
        // Left half opaque blue, right half fully transparent.
        QImage half = filled({64, 64}, Qt::transparent, QImage::Format_ARGB32);
        QPainter(&half).fillRect(0, 0, 32, 64, QColor(0, 0, 255));
        const ToolResult r = run("color-extractor", {save(half, path("half.png"))});
        // Only blue appears, written in upper-case hex, so transparent pixels added no black
        // entry.
        QCOMPARE(r.text, std::optional<QString>("#0000FF"));
        QCOMPARE(r.summary, QStringLiteral("Palette de 1 couleurs dominantes."));
    }

    void paletteOrdersTiesTheSameWay() {
        // Four equal quarters: equal areas, so only the tie rule decides the order.
        QImage quarters = filled({64, 64}, Qt::red);
        // Painting over a red fill gives red top-left, green top-right, blue bottom-left and white
        // bottom-right, each 32 × 32.
        QPainter p(&quarters);
        p.fillRect(32, 0, 32, 32, Qt::green);
        p.fillRect(0, 32, 32, 32, Qt::blue);
        p.fillRect(32, 32, 32, 32, Qt::white);
        p.end();
        const QString in = save(quarters, path("quarters.png"));
        const ToolResult r = run("color-extractor", {in});
        // With equal areas the expected order is ascending by hex value: 0000FF, 00FF00, FF0000,
        // FFFFFF.
        QCOMPARE(r.text, std::optional<QString>("#0000FF\n#00FF00\n#FF0000\n#FFFFFF"));
    }

    // A photo's regions each get a colour of the palette, whatever their grain: a smooth dark area
    // (coffee) must not fill the palette with its shades while the grainy light ones (a cream cup,
    // wood) spread over many close shades. No two colours of the palette look alike.
    void paletteCoversTheRegions_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QColor>>("regions"); // drawn as bands, in order
        QTest::addColumn<QList<int>>("shares");     // percent of the width
        QTest::addColumn<QList<int>>("grain");      // noise amplitude per region
        QTest::newRow("coffee on light wood")
            << QSize(320, 240)
            << QList<QColor>{QColor(55, 35, 25), QColor(238, 228, 204), QColor(196, 152, 102), QColor(190, 40, 40)}
            << QList<int>{40, 25, 30, 5} << QList<int>{6, 30, 30, 30};
        // Sky takes half the width with little grain; sea and sand are smaller and grainier.
        QTest::newRow("sky, sea and sand")
            << QSize(200, 300) << QList<QColor>{QColor(120, 170, 230), QColor(20, 60, 120), QColor(225, 200, 150)}
            << QList<int>{50, 30, 20} << QList<int>{4, 25, 25};
    }
    void paletteCoversTheRegions() {
        QFETCH(QSize, size);
        QFETCH(QList<QColor>, regions);
        QFETCH(QList<int>, shares);
        QFETCH(QList<int>, grain);
        QImage photo(size, QImage::Format_RGB32);
        // A fixed seed makes the noise, and the palette, repeat from run to run.
        QRandomGenerator random(5);
        int x = 0;
        for (qsizetype i = 0; i < regions.size(); ++i) {
            // The last region runs to the full width, so rounding leaves no gap: 320 px splits
            // into 128, 80, 96 and the remaining 16.
            const int end = i + 1 == regions.size() ? size.width() : x + size.width() * shares[i] / 100;
            for (; x < end; ++x)
                for (int y = 0; y < size.height(); ++y) {
                    const auto noisy = [&](int c) {
                        // bounded(2g + 1) gives 0 to 2g, so subtracting g gives uniform noise in
                        // [−g, g]; the result is clamped to 0–255.
                        return std::clamp(c + int(random.bounded(2 * grain[i] + 1)) - grain[i], 0, 255);
                    };
                    photo.setPixel(x, y,
                                   qRgb(noisy(regions[i].red()), noisy(regions[i].green()), noisy(regions[i].blue())));
                }
        }
        // Columns are filled one after another with per-pixel noise before the image is saved as
        // PNG.
        const ToolResult r = run("color-extractor", {save(photo, path("photo.png"))});
        QVERIFY(r.text);
        const QStringList palette = r.text->split(u'\n');
        // The palette may hold at most six colours.
        QVERIFY2(palette.size() <= 6, qPrintable(*r.text));
        // Plain Euclidean distance in RGB, used both for finding regions and for telling palette
        // colours apart.
        const auto distance = [](QColor a, QColor b) {
            return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
        };
        // Each region needs some palette colour within distance 30, whatever its grain or size.
        for (const QColor &region : regions)
            QVERIFY2(std::any_of(palette.cbegin(), palette.cend(),
                                 [&](const QString &c) { return distance(QColor(c), region) < 30; }),
                     qPrintable(region.name() + QStringLiteral(" missing from ") + palette.join(u' ')));
        // Every pair of palette colours must be more than 20 apart, so no shade appears twice.
        for (qsizetype i = 0; i < palette.size(); ++i)
            for (qsizetype j = i + 1; j < palette.size(); ++j)
                QVERIFY2(distance(QColor(palette[i]), QColor(palette[j])) > 20, qPrintable(palette.join(u' ')));
        // The largest region comes first.
        QVERIFY2(distance(QColor(palette.first()), regions.first()) < 30, qPrintable(palette.join(u' ')));
    }

    void ocrReadsFrenchText() {
        // A wide white strip with black text at 56 px gives the recogniser clear input.
        QImage page = filled({1400, 200}, Qt::white);
        QPainter p(&page);
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        // The sentence holds ç, é, ê and à, which the checks below look for.
        p.drawText(QRect(40, 0, 1360, 200), Qt::AlignVCenter, QStringLiteral("Le garçon a mangé une crêpe à l'école."));
        p.end();
        const QString in = save(page, path("scan.png"));
        const ToolResult r = run("ocr-image", {in});
        QVERIFY(r.text);
        QVERIFY2(r.text->contains(QStringLiteral("garçon")) && r.text->contains(QStringLiteral("école")) &&
                     r.text->contains(QStringLiteral("crêpe")),
                 qPrintable(*r.text));
        // The summary counts lines; the drawn sentence is one line.
        QCOMPARE(r.summary, QStringLiteral("1 ligne(s) de texte extraites."));
        // The recognised text is also saved beside the image as " ocr.txt", with exactly the
        // returned text.
        QCOMPARE(localPaths(r.outputs), QStringList{path("scan ocr.txt")});
        QFile txt(path("scan ocr.txt"));
        QVERIFY(txt.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(txt.readAll()), *r.text);

        const QString blank = save(filled({200, 100}, Qt::white), path("blank.png"));
        const ToolResult none = run("ocr-image", {blank});
        // A blank page returns a placeholder text, while the text file is written empty.
        QCOMPARE(none.text, std::optional<QString>("(aucun texte détecté)"));
        QCOMPARE(none.summary, QStringLiteral("0 ligne(s) de texte extraites."));
        QCOMPARE(QFileInfo(path("blank ocr.txt")).size(), 0);

        // Tesseract asks the run between words whether to go on; a cancel stops the page and
        // writes no text file.
        std::atomic<int> polls{0};
        // cancelAt 0 never cancels: after the increment polls is at least 1 and the second term
        // needs a non-zero cancelAt.
        std::atomic<int> cancelAt{0};
        // Counts every poll and asks to cancel at the poll numbered cancelAt and at every later
        // one.
        const RunContext context({}, [&] { return ++polls == cancelAt.load() || (cancelAt && polls > cancelAt); });
        ImageTools::ocr({FileInspector::inspect(in)}, context);
        // More than two polls on a full run shows a cancel at poll 2 falls inside the page.
        QVERIFY2(polls.load() > 2, qPrintable(QString::number(polls.load())));
        // Removing the first run's text file lets the final check show the cancelled run wrote
        // none.
        QFile::remove(path("scan ocr.txt"));
        polls = 0;
        // The second run is cancelled at its second poll.
        cancelAt = 2;
        try {
            ImageTools::ocr({FileInspector::inspect(in)}, context);
            QFAIL("a cancelled recognition must throw");
        } catch (const ToolError &e) {
            // The error kind, not only the message, tells the caller this was a cancel.
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
        QVERIFY(!QFileInfo::exists(path("scan ocr.txt")));
    }

    // Screen captures (640 × 480, small interface text, a title bar, a sidebar, a dark theme) are
    // read at least as well as by the Tesseract command line with its default settings, and
    // nearly whole: the start of lines and whole lines are not lost.
    void ocrReadsScreenshotsAsWellAsTheCommandLine_data() {
        QTest::addColumn<int>("pixels"); // text height
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("sidebar");
        QTest::newRow("9 px, sidebar") << 9 << false << true;
        QTest::newRow("10 px, dark, sidebar") << 10 << true << true;
        QTest::newRow("11 px") << 11 << false << false;
        QTest::newRow("14 px, dark, sidebar") << 14 << true << true;
    }
    void ocrReadsScreenshotsAsWellAsTheCommandLine() {
        QFETCH(int, pixels);
        QFETCH(bool, dark);
        QFETCH(bool, sidebar);
        // The comparison needs the command line; without it the test is skipped, not failed.
        const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
        if (tesseract.isEmpty())
            QSKIP("the tesseract command is not installed");

        // A 640 × 480 capture with a title bar, optional sidebar and eight lines of body text.
        QImage shot(640, 480, QImage::Format_ARGB32);
        shot.fill(dark ? QColor(40, 42, 54) : Qt::white);
        QPainter p(&shot);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        p.setFont(font);
        p.setPen(dark ? QColor(230, 230, 230) : QColor(30, 30, 30));
        // `truth` collects every string drawn, so the score is taken against exactly what is on
        // the image.
        QStringList truth{QStringLiteral("Notes de réunion — Éditeur")};
        // The 28 px title bar is filled, then the title is centred inside it.
        p.fillRect(0, 0, 640, 28, dark ? QColor(25, 25, 30) : QColor(225, 225, 230));
        p.drawText(QRect(0, 0, 640, 28), Qt::AlignCenter, truth.first());
        int left = 8;
        if (sidebar) {
            p.fillRect(0, 28, 150, 452, dark ? QColor(55, 58, 72) : QColor(240, 240, 244));
            // Sidebar items are drawn at baselines 60, 90, 120 and 150 at x 16.
            int y = 60;
            for (const QString &item : {QStringLiteral("Accueil"), QStringLiteral("Documents"),
                                        QStringLiteral("Projets"), QStringLiteral("Paramètres")}) {
                p.drawText(16, y, item);
                truth << item;
                y += 30;
            }
            // Body text starts at x 165, past the 150 px sidebar.
            left = 165;
        }
        int y = 60;
        for (const QString &line : {QStringLiteral("Le rapport trimestriel montre une hausse."),
                                    QStringLiteral("Les équipes ont livré trois projets."),
                                    QStringLiteral("Budget total : 12 450 euros ce semestre."),
                                    QStringLiteral("Prochaine réunion le jeudi 14 mars."),
                                    QStringLiteral("Merci de confirmer votre présence."),
                                    QStringLiteral("Contact : service.client@example.fr"),
                                    QStringLiteral("Version 2.3 disponible dès demain."),
                                    QStringLiteral("Bonne journée à toutes et à tous.")}) {
            p.drawText(left, y, line);
            truth << line;
            // Lines are spaced at twice the text height: 18 px for 9 px text, 28 px for 14 px.
            y += 2 * pixels;
        }
        p.end();
        const QString in = save(shot, path("capture.png"));

        // How many of the words drawn a text gives back, each counted as often as it was drawn.
        const auto found = [&](const QString &text) {
            // A count per drawn word, so a word drawn twice can be found twice and no more.
            QMap<QString, int> left;
            for (const QString &w : truth.join(u' ').split(u' ', Qt::SkipEmptyParts))
                ++left[w];
            int n = 0;
            // simplified() folds newlines and runs of spaces into single spaces before splitting.
            for (const QString &w : text.simplified().split(u' ', Qt::SkipEmptyParts))
                if (left.value(w) > 0) {
                    --left[w];
                    ++n;
                }
            return n;
        };
        // Counting the truth against itself gives the total number of drawn words.
        const int words = found(truth.join(u' '));
        QProcess cli;
        cli.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Limits the command line's OpenMP threads to one.
            env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
            return env;
        }());
        // "stdout" as the output base makes tesseract print the text instead of writing a file.
        cli.start(tesseract, {in, QStringLiteral("stdout")});
        // Up to two minutes for the command line to finish.
        QVERIFY(cli.waitForFinished(120000));
        const int theirs = found(QString::fromUtf8(cli.readAllStandardOutput()));

        // The tool runs on the same capture.
        const ToolResult r = run("ocr-image", {in});
        QVERIFY(r.text);
        const int ours = found(*r.text);
        const QString score = QStringLiteral("%1 words of %2 found, %3 by the command line:\n%4")
                                  .arg(ours)
                                  .arg(words)
                                  .arg(theirs)
                                  .arg(*r.text);
        // The tool must find at least as many words as the command line.
        QVERIFY2(ours >= theirs, qPrintable(score));
        // And at least 95 % of all words, by integer division: 60 words need 57.
        QVERIFY2(ours >= words * 95 / 100, qPrintable(score));
    }

    // The Apple set and a freedesktop icon theme side by side; a vector picture is also the
    // theme's scalable icon and is drawn sharp at every size.
    void iconSetHasEverySize() {
        // The inner dot in "logo.v2" must stay part of the base name in every output name.
        const QString in = save(filled({300, 200}, Qt::cyan), path("logo.v2.png"));
        const ToolResult r = run("app-icon-generator", {in});
        // Two outputs: the macOS set folder and the Linux theme folder.
        QCOMPARE(localPaths(r.outputs), (QStringList{path("logo.v2.appiconset"), path("logo.v2-icons")}));
        QCOMPARE(r.summary, QStringLiteral("7 tailles d'icône générées : « logo.v2.appiconset » pour macOS et "
                                           "« logo.v2-icons » (thème hicolor, 10 tailles) pour Linux."));
        // The seven Apple sizes, each a square PNG of its side.
        for (int side : {16, 32, 64, 128, 256, 512, 1024})
            QCOMPARE(read(path("logo.v2.appiconset/icon_%1x%1.png").arg(side)).size(), QSize(side, side));
        // The ten hicolor sizes, each in its own WxH/apps folder under the base name.
        for (int side : {16, 22, 24, 32, 48, 64, 96, 128, 256, 512})
            QCOMPARE(read(path("logo.v2-icons/hicolor/%1x%1/apps/logo.v2.png").arg(side)).size(), QSize(side, side));
        // A raster input gets no scalable folder.
        QVERIFY(!QFileInfo::exists(path("logo.v2-icons/hicolor/scalable")));

        // A 10 × 10 SVG whose left half is red and right half blue.
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
                               "<rect width='5' height='10' fill='#ff0000'/><rect x='5' width='5' height='10' "
                               "fill='#0000ff'/></svg>";
        // The space in "mon appli" becomes a hyphen in the output folder and icon names.
        const QString vector = writeBytes(path("mon appli.svg"), svg);
        const ToolResult v = run("app-icon-generator", {vector});
        QVERIFY(v.summary.endsWith(QStringLiteral("(thème hicolor, 10 tailles et scalable) pour Linux.")));
        QFile copied(path("mon-appli-icons/hicolor/scalable/apps/mon-appli.svg"));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        // The scalable icon is the SVG copied byte for byte.
        QCOMPARE(copied.readAll(), svg);
        // Drawn at size, not a 10-pixel picture blown up: the edge between the halves is sharp.
        const QImage big = read(path("mon-appli-icons/hicolor/512x512/apps/mon-appli.png"));
        QCOMPARE(big.size(), QSize(512, 512));
        // At 512 px the edge sits at x 256; 6 px on each side must already be pure red and pure
        // blue, which a blown-up 10 px picture would blur.
        QCOMPARE(QColor(big.pixel(250, 256)).red(), 255);
        QCOMPARE(QColor(big.pixel(262, 256)).blue(), 255);
    }

    void appIconFromLauncherOrMimeType() {
        const QString picture = save(filled({64, 64}, Qt::magenta), path("pic.png"));
        // A "Desktop Action" group with its own Icon comes first; the tool must take the Icon from
        // [Desktop Entry], the picture's path.
        const QString launcher = writeBytes(path("Editeur.desktop"), "[Desktop Action x]\nIcon=nothing\n"
                                                                     "[Desktop Entry]\nName=Editeur\nIcon=" +
                                                                         picture.toUtf8() + "\n");
        const ToolResult r = run("icon-extractor", {launcher});
        // The extracted icon is always rendered at 1024 × 1024.
        QCOMPARE(r.summary, QStringLiteral("Icône extraite en 1024×1024."));
        QCOMPARE(localPaths(r.outputs), QStringList{path("Editeur icône.png")});
        const QImage icon = read(path("Editeur icône.png"));
        QCOMPARE(icon.size(), QSize(1024, 1024));
        QVERIFY(near(icon.pixel(512, 512), Qt::magenta, 2));

        // An icon name found nowhere fails with the conversion message.
        const QString missing = writeBytes(path("Ghost.desktop"), "[Desktop Entry]\nIcon=no-such-icon-anywhere\n");
        try {
            run("icon-extractor", {missing});
            QFAIL("an icon that resolves nowhere was accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), QStringLiteral("Conversion de l'icône échouée."));
        }

        // An icon path naming a FIFO is not opened: it would wait for a writer forever.
        const QString fifo = path("pipe.png");
        // mkfifo returns 0 on success; mode 0600 lets only the owner use it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The launcher names the FIFO directly as its icon path.
        const QString piped = writeBytes(path("Pipe.desktop"), "[Desktop Entry]\nIcon=" + fifo.toUtf8() + "\n");
        try {
            run("icon-extractor", {piped});
            QFAIL("a FIFO was taken for an icon");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), QStringLiteral("Conversion de l'icône échouée."));
        }

        // A plain text file has no icon of its own; the tool still returns a 1024 × 1024 image.
        const QString text = writeBytes(path("notes.txt"), "hello\n");
        const ToolResult mime = run("icon-extractor", {text});
        QCOMPARE(read(mime.outputs.first().toLocalFile()).size(), QSize(1024, 1024));
    }

    void batchRenameCopiesUnderNumberedNames() {
        const QString a = save(filled({20, 10}, Qt::red), path("a.png"));
        // An 8 × 6 JPEG written from encoded bytes; its numbered name would be trip_8x6_002.jpg.
        const QString b = writeBytes(path("b.jpg"), encoded(filled({8, 6}, Qt::blue), "jpeg"));
        // Another file already holds that name and must not be overwritten.
        const QString other = writeBytes(path("trip_8x6_002.jpg"), "somebody else's file");
        ToolOptions options;
        options.set(QStringLiteral("text"), QStringLiteral("trip"));
        // Names are prefix_W×H_index, numbered from 001 in input order; the taken name gets " 2".
        const QStringList expected{path("trip_20x10_001.png"), path("trip_8x6_002 2.jpg")};
        ToolResult r = run("batch-rename-images", {a, b}, options);
        QCOMPARE(localPaths(r.outputs), expected);
        QCOMPARE(r.summary, QStringLiteral("2 image(s) renommées (copies)."));
        // The file that kept its name is named in the text, with where the copy went instead.
        QCOMPARE(r.text.value_or(QString()),
                 QStringLiteral("Noms déjà pris par d'autres fichiers, laissés en place ; copies enregistrées sous le "
                                "nom libre suivant :\n\n  • b.jpg → trip_8x6_002 2.jpg (« trip_8x6_002.jpg » existe "
                                "déjà)"));
        // Both inputs remain: the tool makes copies.
        QVERIFY(QFile::exists(a) && QFile::exists(b));
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("somebody else's file"));
        // A second run replaces its own earlier copy in place.
        r = run("batch-rename-images", {a}, options);
        // Rerunning with a alone reuses trip_20x10_001.png and reports no conflict.
        QCOMPARE(localPaths(r.outputs), QStringList{path("trip_20x10_001.png")});
        QVERIFY(!r.text);
        // Five files: a.png, b.jpg, the foreign trip_8x6_002.jpg and the two copies.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files).size(), 5);
        // A slash in the prefix stays inside the folder.
        options.set(QStringLiteral("text"), QStringLiteral("../up"));
        // The slash in "../up" becomes a hyphen, so the copy stays in the folder.
        r = run("batch-rename-images", {a}, options);
        QCOMPARE(localPaths(r.outputs), QStringList{path("..-up_20x10_001.png")});
        // A NUL or another control character never reaches a file name (a NUL cut it).
        const int before = QDir(m_dir).entryList(QDir::Files).size();
        // A trailing NUL and an embedded newline, both control characters.
        for (const QString &bad : QStringList{QStringLiteral("evil") + QChar(0), QStringLiteral("a\nb")}) {
            options.set(QStringLiteral("text"), bad);
            try {
                run("batch-rename-images", {a}, options);
                QFAIL("accepted");
            } catch (const ToolError &e) {
                QCOMPARE(e.description(),
                         QStringLiteral("Préfixe invalide : il ne peut pas contenir de caractère de contrôle."));
            }
        }
        // Refused prefixes add no file to the folder.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files).size(), before);
    }

    void batchNamesAndOrderMatchOneByOne() {
        // Six images that all want the same output name; heights tell them apart.
        QStringList inputs;
        // Six formats sharing the base "same"; heights 10, 20, … 60 tell the inputs apart.
        const QStringList exts{"png", "jpg", "bmp", "tiff", "gif", "webp"};
        for (int i = 0; i < exts.size(); ++i) {
            const QString file = path(QStringLiteral("same.") + exts[i]);
            // The GIF goes through ImageCodec::write since Qt's image plugins read GIF but do not
            // write it.
            if (exts[i] == u"gif")
                ImageCodec::write(filled({100, 10 * (i + 1)}, Qt::gray), file, ImageCodec::ImageType::gif, 1);
            else
                save(filled({100, 10 * (i + 1)}, Qt::gray), file);
            inputs << file;
        }
        ToolOptions options;
        options.set(QStringLiteral("resizeWidth"), 50);
        // Width 50 halves each 100 px wide input, so heights become 5, 10, … 30.
        const ToolResult r = run("image-resize", inputs, options);
        QCOMPARE(r.outputs.size(), 6);
        for (int i = 0; i < 6; ++i) {
            // The first output takes the plain name and the next ones " 2" to " 6", in input
            // order.
            const QString expected =
                path(i == 0 ? QStringLiteral("same 50px.png") : QStringLiteral("same 50px %1.png").arg(i + 1));
            QCOMPARE(r.outputs[i].toLocalFile(), expected);
            // Heights confirm each output came from the input at the same position.
            QCOMPARE(read(expected).height(), 5 * (i + 1));
        }
    }

    void batchStopsAtTheFirstBadImage() {
        const QString good1 = save(filled({10, 10}, Qt::red), path("1.png"));
        // An unreadable file placed second among four inputs.
        const QString bad = writeBytes(path("2.png"), "not an image");
        const QString good2 = save(filled({10, 10}, Qt::red), path("3.png"));
        const QString good3 = save(filled({10, 10}, Qt::red), path("4.png"));
        try {
            run("image-upscale", {good1, bad, good2, good3});
            QFAIL("a broken image went through");
        } catch (const ToolError &e) {
            // The message names the unreadable file.
            QCOMPARE(e.description(), QStringLiteral("Image illisible : 2.png"));
        }
        // The first image was already written before the failure, and the images after it are not
        // processed.
        QVERIFY(QFile::exists(path("1 x2.png")));
        QVERIFY(!QFile::exists(path("3 x2.png")));
        QVERIFY(!QFile::exists(path("4 x2.png")));
    }

    void noImages() {
        // A text file is the only input, so no image remains to work on.
        const QString text = writeBytes(path("notes.txt"), "hello");
        try {
            run("image-resize", {text});
            QFAIL("accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), QStringLiteral("Aucune image valide."));
        }
        // With an empty input list each of these tools fails with the noInput kind.
        for (const char *id :
             {"image-resize", "ocr-image", "color-extractor", "icon-extractor", "app-icon-generator"}) {
            try {
                run(QLatin1String(id), {});
                QFAIL(id);
            } catch (const ToolError &e) {
                QCOMPARE(e.kind(), ToolError::Kind::noInput);
            }
        }
    }
};

// Defines main, which builds the Qt application object and runs every private slot in declaration
// order.
QTEST_MAIN(TestImageTools)
#include "tst_imagetools.moc"
