#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/imagetools.h"
#include "tools/upscaler.h"

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace ImageFixtures;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(QImage::Format)

// Upscaling by the network: tiles put together without seams, the inputs it must not trip on,
// progress and cancellation per tile, and the network missing or damaged.
class TestUpscale : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_dir;

    QString path(const QString &name) const { return m_dir + u'/' + name; }

    static ToolOptions method(const QString &value, int scale = 200) {
        ToolOptions options;
        options.set(QStringLiteral("method"), value);
        options.set(QStringLiteral("scalePercent"), scale);
        return options;
    }

    static int distance(QRgb a, QColor b) {
        return std::max({qAbs(qRed(a) - b.red()), qAbs(qGreen(a) - b.green()), qAbs(qBlue(a) - b.blue())});
    }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        if (!Upscaler::modelPresent(2) || !Upscaler::modelPresent(4))
            QSKIP("the upscaler's networks are not installed (scripts/setup.sh)");
    }

    void init() {
        static int n = 0;
        m_dir = m_home.path() + QStringLiteral("/case%1").arg(++n);
        QVERIFY(QDir().mkpath(m_dir));
    }

    // Four flat quarters over several tiles in both directions, at both factors: every tile lands
    // in its place, the overlaps blend to the flat colour (no seam, no dark line where a band of
    // tiles ends), and the colour space stays the image's.
    void tilesFitTogether_data() {
        QTest::addColumn<int>("factor");
        QTest::newRow("×2") << 2;
        QTest::newRow("×4") << 4;
    }
    void tilesFitTogether() {
        QFETCH(int, factor);
        const QColor colours[4] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(50, 70, 200), QColor(230, 210, 90)};
        QImage image(290, 250, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int q = 0; q < 4; ++q)
            painter.fillRect(QRect(q % 2 ? 145 : 0, q / 2 ? 125 : 0, 145, 125), colours[q]);
        painter.end();
        image.setColorSpace(QColorSpace::DisplayP3);
        QCOMPARE(Upscaler::tileCount(image.size()), 3 * 3);

        const QImage out = Upscaler::upscaled(image, factor, {});
        QCOMPARE(out.size(), image.size() * factor);
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        const int margin = 6 * factor; // the step between quarters rings a little
        int worst = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const int qx = x < 145 * factor ? 0 : 1;
                const int qy = y < 125 * factor ? 0 : 1;
                if (qAbs(x - 145 * factor) < margin || qAbs(y - 125 * factor) < margin)
                    continue;
                worst = std::max(worst, distance(out.pixel(x, y), colours[qy * 2 + qx]));
            }
        QVERIFY2(worst <= 8, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    // Inputs that must come out at twice their size through the network, in the form they came in:
    // grey stays grey, transparency stays where it was (its alpha enlarged apart), 16 bits become 8.
    void awkwardInputs_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("1 × 1") << filled({1, 1}, QColor(180, 60, 30)) << false << false;
        QImage deep(40, 30, QImage::Format_RGBX64);
        deep.fill(QColor::fromRgba64(qRgba64(40000, 20000, 60000, 65535)));
        QTest::newRow("16-bit PNG") << deep << false << false;
        QImage grey(40, 30, QImage::Format_Grayscale8);
        grey.fill(150);
        QTest::newRow("grey") << grey << true << false;
        QImage clear(40, 30, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QPainter(&clear).fillRect(QRect(20, 0, 20, 30), QColor(40, 80, 220));
        QTest::newRow("transparency") << clear << false << true;
    }
    void awkwardInputs() {
        QFETCH(QImage, image);
        QFETCH(bool, grey);
        QFETCH(bool, alpha);
        const QString in = save(image, path("in.png"));
        const ToolResult r = run("image-upscale", {in}, method(u"ia"_s));
        QCOMPARE(r.summary, QStringLiteral("1 image(s) agrandies ×2 (IA)."));
        QImageReader reader(path("in x2.png"));
        const QImage out = reader.read();
        QCOMPARE(out.size(), image.size() * 2);
        QCOMPARE(out.depth() <= 32, true);
        QCOMPARE(out.isGrayscale(), grey);
        QCOMPARE(out.hasAlphaChannel(), alpha);
        // A point well inside the image (the right half, which is opaque in every row).
        const QPoint at(out.width() * 3 / 4, out.height() / 2);
        const QColor expected = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
        QVERIFY2(distance(out.pixel(at), expected) <= 8,
                 qPrintable(QColor(out.pixel(at)).name() + u" for "_s + expected.name()));
        if (alpha) {
            QCOMPARE(qAlpha(out.pixel(4, out.height() / 2)), 0);
            QCOMPARE(qAlpha(out.pixel(at)), 255);
        }
    }

    // Progress goes up one tile at a time to the end; a run cancelled after its first tile stops
    // before the next ones and leaves no file.
    void progressAndCancelPerTile() {
        const QString in = save(filled({250, 130}, QColor(90, 120, 150)), path("wide.png"));
        const int tiles = Upscaler::tileCount({250, 130});
        QCOMPARE(tiles, 3 * 2);
        QList<double> reports;
        const RunContext watched([&](double f) { reports << f; }, {});
        ImageTools::upscale(inspected({in}), method(u"ia"_s), watched);
        QVERIFY(reports.size() >= tiles);
        for (int i = 0; i < tiles; ++i)
            QCOMPARE(reports[i], double(i + 1) / tiles);

        std::atomic<int> seen{0};
        const RunContext cancelling([&](double) { ++seen; }, [&] { return seen.load() > 0; });
        try {
            ImageTools::upscale(inspected({in}), method(u"ia"_s), cancelling);
            QFAIL("not cancelled");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
        // The tiles under way when the cancel came end; no later one starts.
        QVERIFY2(seen.load() <= 2, qPrintable(QString::number(seen.load())));
        // Only the first run's output remains.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), (QStringList{u"wide x2.png"_s, u"wide.png"_s}));
    }

    // A network file that is missing or not a network says so and offers Lanczos.
    void missingOrDamagedModel_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("damaged") << QByteArray("\x08\x08\x12\x04junk-not-a-network", 22);
        QTest::newRow("truncated") << QByteArray("\x08\x08\x3a\xff\xff\x01", 6);
    }
    void missingOrDamagedModel() {
        QFETCH(QByteArray, content);
        const QString model = path("esrgan.onnx");
        if (!content.isEmpty())
            writeBytes(model, content);
        try {
            Upscaler::upscaledWith(model, filled({8, 8}, Qt::red), 2, {});
            QFAIL("accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::failed);
            QCOMPARE(e.description(), Upscaler::modelMissingMessage());
        }
        QVERIFY(Upscaler::modelMissingMessage().startsWith(u"Modèle d'agrandissement absent ou endommagé"_s));
        QVERIFY(Upscaler::modelMissingMessage().contains(u"« Lanczos (rapide) »"_s));
    }

    // A result above the pixel bound is refused from the header alone, before any tile.
    void tooLargeResultIsRefusedFirst() {
        const QString in = writeBytes(path("in.png"), pngClaiming(4000, 4000));
        try {
            run("image-upscale", {in}, method(u"ia"_s, 400));
            QFAIL("accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(),
                     QStringLiteral("Image trop grande : in.png (16000 × 16000 pixels ; 250 mégapixels au plus)."));
        }
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{u"in.png"_s});
    }
};

QTEST_MAIN(TestUpscale)
#include "tst_upscale.moc"
