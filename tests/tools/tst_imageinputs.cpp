// Unusual and broken image files, run end to end through `tobrix run`.

#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/imagecodec.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <gif_lib.h>

using namespace ImageFixtures;

namespace {

// Two frames, red then blue.
bool writeAnimatedGif(const QString &path) {
    // Builds a 12 by 8 GIF whose two frames each cover the whole canvas, using a two-entry global
    // colour map, so frame one is index 0 (red) and frame two is index 1 (blue).
    int error = 0;
    GifFileType *gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif)
        return false;
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject *map = GifMakeMapObject(2, colours);
    // The screen descriptor sets the canvas size, a colour resolution of 1, background index 0 and
    // the global map that both frames use.
    bool ok = EGifPutScreenDesc(gif, 12, 8, 1, 0, map) == GIF_OK;
    for (GifPixelType index : {GifPixelType(0), GifPixelType(1)}) {
        // Each frame gets a graphics control extension with a delay of 10 and no transparent
        // index; giflib packs it into the four bytes written next.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
        // The null colour map makes the frame fall back on the global map, so the pixel values 0
        // and 1 pick red and blue.
        ok = ok && EGifPutImageDesc(gif, 0, 0, 12, 8, false, nullptr) == GIF_OK;
        GifPixelType row[12];
        std::fill(std::begin(row), std::end(row), index);
        // Eight rows of twelve identical indices fill the frame; the loop stops at the first
        // failed write.
        for (int y = 0; ok && y < 8; ++y)
            ok = EGifPutLine(gif, row, 12) == GIF_OK;
    }
    // The close call comes first in the expression so it runs even after an earlier failure; the
    // map is freed only after that.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

// Noise compresses badly, so half of the file cuts well into the picture's data.
QByteArray noisyJpeg() {
    QImage noise(300, 200, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // A fixed-seed linear congruential step makes the noise the same on every run;
            // shifting right by 8 leaves 24 bits for RGB.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    return encoded(noise, "jpeg");
}

} // namespace

class TestImageInputs : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Folder of the current test row, set by init.
    QString m_dir;

private Q_SLOTS:
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    void init() {
        // The counter gives every test function and data row a fresh folder (inputs1, inputs2,
        // ...), so files left by one row never show up in another row's folder listing.
        static int n = 0;
        m_dir = m_home.path() + QStringLiteral("/inputs%1").arg(++n);
        QVERIFY(QDir().mkpath(m_dir));
    }

    void oddFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // how the test makes the file
        QTest::addColumn<QString>("error"); // expected message; empty when the run succeeds
        QTest::addColumn<QSize>("size");    // size of the cleaned image on success
        QTest::newRow("truncated JPEG") << "cut.jpg"
                                        << "truncated"
                                        << "Image illisible : cut.jpg" << QSize();
        QTest::newRow("PNG named .jpg") << "fake.jpg"
                                        << "png"
                                        << "" << QSize(12, 8);
        QTest::newRow("empty file") << "empty.png"
                                    << "empty"
                                    << "Image illisible : empty.png" << QSize();
        QTest::newRow("text named .png") << "notes.png"
                                         << "text"
                                         << "Image illisible : notes.png" << QSize();
        // The message is compared exactly, including the pixel count and the limit.
        QTest::newRow("30000 x 30000 PNG")
            << "bomb.png"
            << "bomb"
            << "Image trop grande : bomb.png (30000 × 30000 pixels ; 250 mégapixels au plus)." << QSize();
        QTest::newRow("animated GIF") << "anim.gif"
                                      << "gif"
                                      << "" << QSize(12, 8);
        QTest::newRow("CMYK JPEG") << "print.jpg"
                                   << "cmyk"
                                   << "" << QSize(16, 8);
        QTest::newRow("16-bit PNG") << "deep.png"
                                    << "rgba64"
                                    << "" << QSize(12, 8);
        QTest::newRow("greyscale PNG") << "grey.png"
                                       << "grey"
                                       << "" << QSize(12, 8);
        // A name that begins with a dash only reaches the tool as a file because the run passes
        // "--" before it.
        QTest::newRow("quotes and leading dash") << "-\"it's\" --x.png"
                                                 << "png"
                                                 << "" << QSize(12, 8);
        // A folder is not reported as unreadable; the run finds no valid image at all.
        QTest::newRow("folder named .png") << "album.png"
                                           << "folder"
                                           << "Aucune image valide." << QSize();
    }
    void oddFiles() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(QSize, size);
        const QString file = m_dir + u'/' + name;
        // The reference picture that the png, rgba64 and grey cases encode; the colour check near
        // the end compares against it.
        const QImage picture = filled({12, 8}, QColor(200, 100, 50));
        if (kind == u"truncated") {
            const QByteArray whole = noisyJpeg();
            // Half of the noisy JPEG stops inside the compressed pixels rather than in its
            // headers.
            writeBytes(file, whole.left(whole.size() / 2));
        } else if (kind == u"png") {
            writeBytes(file, encoded(picture, "png"));
        } else if (kind == u"empty") {
            writeBytes(file, {});
        } else if (kind == u"text") {
            writeBytes(file, "just some words\n");
        } else if (kind == u"bomb") {
            writeBytes(file, pngClaiming(30000, 30000));
        } else if (kind == u"gif") {
            QVERIFY(writeAnimatedGif(file));
        } else if (kind == u"cmyk") {
            const QByteArray cmyk = cmykJpeg();
            QVERIFY(!cmyk.isEmpty());
            writeBytes(file, cmyk);
        } else if (kind == u"rgba64") {
            // Qt saves this format as a 16-bit-per-channel PNG.
            save(picture.convertToFormat(QImage::Format_RGBA64), file, "png");
        } else if (kind == u"grey") {
            save(picture.convertToFormat(QImage::Format_Grayscale8), file, "png");
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(file));
        }

        const auto run = TestSupport::runTobrix({QStringLiteral("run"), QStringLiteral("image-metadata-cleaner"),
                                                 QStringLiteral("--json"), QStringLiteral("--"), file});
        // Error rows check only the exit code and the trimmed standard error, then stop.
        if (!error.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err.trimmed(), error);
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // A missing "outputs" key yields an empty array, so the size check fails instead of the
        // test crashing.
        const QJsonArray outputs = QJsonDocument::fromJson(run.out.toUtf8()).object().value("outputs").toArray();
        QCOMPARE(outputs.size(), 1);
        const QString out = outputs.first().toString();
        // The output keeps the stem and the extension, with " sans-méta" inserted: "fake.jpg"
        // becomes "fake sans-méta.jpg".
        const QString stemName = name.left(name.lastIndexOf(u'.'));
        QCOMPARE(QFileInfo(out).fileName(), stemName + QStringLiteral(" sans-méta.") + QFileInfo(name).suffix());
        const QImage cleaned = ImageCodec::load(out);
        QCOMPARE(cleaned.size(), size);
        // The GIF must come out as its first frame, red at the centre rather than the blue of
        // frame two; the greyscale case skips the colour check because greyscale conversion does
        // not keep red and green apart.
        if (kind == u"gif")
            QCOMPARE(QColor(cleaned.pixel(6, 4)), QColor(Qt::red)); // the first frame
        else if (kind != u"grey")
            QVERIFY2(qAbs(qRed(cleaned.pixel(6, 4)) - 200) < 12 && qAbs(qGreen(cleaned.pixel(6, 4)) - 100) < 12,
                     qPrintable(QColor(cleaned.pixel(6, 4)).name()));
    }

    // A download or a copy cut short, in every format the tools read: each image tool answers
    // that the image is unreadable, writes nothing and does not crash. The first 300 bytes of a
    // photo stop inside its metadata, before the picture's header; half a file stops inside the
    // pixels.
    void truncatedFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Red follows x (0 to 239) and green follows y (0 to 159), both in byte range, while blue
        // is pseudo-random so the pixels do not compress to almost nothing.
        QImage photo(240, 160, QImage::Format_RGB32);
        quint32 seed = 99;
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                photo.setPixel(x, y, qRgb(x, y, int(seed >> 24)));
            }
        const auto encodedWithText = [&](const char *format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            // A camera's metadata block is several kilobytes long.
            writer.setText(QStringLiteral("Description"), QString(2000, u'x'));
            writer.write(photo);
            return bytes;
        };
        QMap<QString, QByteArray> files{{QStringLiteral("jpg"), encodedWithText("jpeg")},
                                        {QStringLiteral("png"), encodedWithText("png")},
                                        {QStringLiteral("tiff"), encoded(photo, "tiff")},
                                        {QStringLiteral("webp"), encoded(photo, "webp")}};
        // Qt writes neither GIF nor HEIC: the tools' own writers make them.
        QTemporaryDir scratch;
        // GIF and HEIC go through the tools' writer at quality 0.8; when it throws ToolError for a
        // format, that format gets no rows and only a warning.
        for (const auto &[ext, type] : {std::pair(QStringLiteral("gif"), ImageCodec::ImageType::gif),
                                        std::pair(QStringLiteral("heic"), ImageCodec::ImageType::heic)}) {
            const QString made = scratch.path() + QStringLiteral("/photo.") + ext;
            try {
                ImageCodec::write(photo, made, type, 0.8);
                files.insert(ext, TestSupport::readAll(made));
            } catch (const ToolError &) {
                qWarning("no %s encoder: that truncated case is left out", qPrintable(ext));
            }
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // Each encoded file must be over 1000 bytes, so that both the 300-byte cut and the
            // half cut lose real data.
            QVERIFY2(it.value().size() > 1000, qPrintable(it.key()));
            // Two rows per format, named head.<ext> and half.<ext>; the file name also appears in
            // the expected message.
            QTest::addRow("%s, first 300 bytes", qPrintable(it.key()))
                << QStringLiteral("head.") + it.key() << it.value().left(300);
            QTest::addRow("%s, first half", qPrintable(it.key()))
                << QStringLiteral("half.") + it.key() << it.value().left(it.value().size() / 2);
        }
    }
    void truncatedFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // writeBytes returns the path, which every tool below receives.
        const QString file = writeBytes(m_dir + u'/' + name, bytes);
        for (const char *tool : {"image-convert", "image-compress", "image-resize", "image-upscale", "watermark",
                                 "screenshot-beautifier", "image-metadata-cleaner", "add-white-bg", "ocr-image",
                                 "color-extractor", "app-icon-generator", "remove-background"}) {
            // No --json here, so errors come back as plain text on standard error.
            const auto run = TestSupport::runTobrix({QStringLiteral("run"), QLatin1String(tool), file});
            QVERIFY2(run.exitCode == 1,
                     qPrintable(QStringLiteral("%1: %2 %3").arg(tool).arg(run.exitCode).arg(run.err)));
            // Only the last line of standard error is checked, so a tool may print other lines
            // before the message.
            QCOMPARE(run.err.trimmed().split(u'\n').last(), QStringLiteral("Image illisible : ") + name);
            // After each tool the folder must still hold only the input, so no output, not even a
            // partial one, may be left behind.
            QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
        }
    }

    // The list holds fourteen ids, two more than truncatedFiles runs: icon-extractor and
    // batch-rename-images.
    void everyImageToolIsWired() {
        for (const char *id :
             {"image-convert", "image-compress", "image-resize", "image-upscale", "watermark", "screenshot-beautifier",
              "image-metadata-cleaner", "add-white-bg", "ocr-image", "color-extractor", "icon-extractor",
              "app-icon-generator", "batch-rename-images", "remove-background"})
            QVERIFY2(ToolRunner::isWired(QLatin1String(id)), id);
        // Only these two ids are checked for needing a GUI; the next test still runs watermark
        // from the command line.
        QVERIFY(ToolRunner::needsGui(QStringLiteral("watermark")));
        QVERIFY(ToolRunner::needsGui(QStringLiteral("icon-extractor")));
    }

    void watermarkFromTheCommandLine() {
        const QString file = save(filled({400, 300}, Qt::black), m_dir + QStringLiteral("/night.jpg"));
        const auto run = TestSupport::runTobrix({QStringLiteral("run"), QStringLiteral("watermark"), file,
                                                 QStringLiteral("--text"), QStringLiteral("Épreuve"),
                                                 QStringLiteral("--position"), QStringLiteral("top-left")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // A JPEG input produces a PNG named after the stem plus " watermark", listed after a count
        // line on standard output.
        QCOMPARE(run.out, QStringLiteral("Filigrane ajouté à 1 image(s).\n%1/night watermark.png\n").arg(m_dir));
    }
};

QTEST_MAIN(TestImageInputs)
#include "tst_imageinputs.moc"
