#include "imagefixtures.h"
#include "support/testsupport.h"
#include "tools/backgroundremoval.h"

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace ImageFixtures;

namespace {

// A product shot: a textured, shaded bottle on a backdrop, and where the bottle truly is.
struct Photo {
    QImage image;
    QImage truth; // Grayscale8: 255 on the subject, 0 elsewhere
};

QPainterPath bottle(QSize size) {
    const double w = size.width();
    const double h = size.height();
    const double side = std::min(w, h);
    QPainterPath path;
    const QRectF body(w / 2 - 0.22 * side, h * 0.38, 0.44 * side, h * 0.52);
    path.addRoundedRect(body, 0.08 * side, 0.08 * side);
    QPainterPath neck;
    neck.addRoundedRect(QRectF(w / 2 - 0.07 * side, h * 0.12, 0.14 * side, h * 0.3), 0.03 * side, 0.03 * side);
    return path.united(neck);
}

Photo productPhoto(QSize size, bool gradient) {
    Photo photo{QImage(size, QImage::Format_RGB32), QImage(size, QImage::Format_Grayscale8)};
    QPainter p(&photo.image);
    if (gradient) {
        QLinearGradient backdrop(0, 0, 0, size.height());
        backdrop.setColorAt(0, QColor(236, 240, 246));
        backdrop.setColorAt(1, QColor(178, 190, 206));
        p.fillRect(photo.image.rect(), backdrop);
    } else {
        p.fillRect(photo.image.rect(), QColor(232, 232, 228));
    }
    const QPainterPath shape = bottle(size);
    // Glass lit from the left, with a printed label and some grain so the subject looks photographed.
    const QRectF box = shape.boundingRect();
    QLinearGradient light(box.left(), 0, box.right(), 0);
    light.setColorAt(0, QColor(40, 120, 70));
    light.setColorAt(0.3, QColor(90, 190, 120));
    light.setColorAt(1, QColor(15, 60, 35));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(shape, light);
    p.setClipPath(shape);
    p.fillRect(QRectF(box.left(), box.top() + box.height() * 0.55, box.width(), box.height() * 0.22),
               QColor(200, 40, 40));
    for (int i = 1; i < 6; ++i) // the label's print
        p.fillRect(QRectF(box.left() + box.width() * i / 6.5, box.top() + box.height() * 0.6, box.width() / 20,
                          box.height() * 0.12),
                   QColor(250, 230, 120));
    p.end();
    // Sensor grain everywhere, coarser on the glass.
    QRandomGenerator grain(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int spread = shape.contains(QPointF(x + 0.5, y + 0.5)) ? 10 : 3;
            const int d = int(grain.bounded(2 * spread + 1)) - spread;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                          std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    photo.truth.fill(0);
    QPainter t(&photo.truth);
    t.fillPath(shape, Qt::white);
    return photo;
}

QImage read(const QString &file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    return reader.read();
}

// Intersection over union of the cut-out's opaque half (alpha ≥ 128) and the true subject.
double iou(const QImage &cut, const QImage &truth) {
    qint64 both = 0;
    qint64 either = 0;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const bool kept = qAlpha(cut.pixel(x, y)) >= 128;
            const bool subject = qGray(truth.pixel(x, y)) >= 128;
            both += kept && subject;
            either += kept || subject;
        }
    return either ? double(both) / double(either) : 0.0;
}

// The share of the background, `margin` pixels or more away from the subject, that stays visible
// (alpha above 10 %).
double visibleBackground(const QImage &cut, const QImage &truth, int margin) {
    qint64 total = 0;
    qint64 visible = 0;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            bool near = false;
            for (int dy = -margin; dy <= margin && !near; dy += margin)
                for (int dx = -margin; dx <= margin && !near; dx += margin) {
                    const QPoint q(std::clamp(x + dx, 0, cut.width() - 1), std::clamp(y + dy, 0, cut.height() - 1));
                    near = qGray(truth.pixel(q)) >= 128;
                }
            if (near)
                continue;
            ++total;
            visible += qAlpha(cut.pixel(x, y)) > 25;
        }
    return total ? double(visible) / double(total) : 1.0;
}

// Whether every pixel the cut-out keeps, fully or partly, has the photo's own colour: a
// premultiplication done wrong darkens or lightens the soft edge.
bool keepsOwnColours(const QImage &cut, const QImage &photo, int tolerance) {
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const QRgb c = cut.pixel(x, y);
            if (qAlpha(c) < 8) // 8-bit colour under a faint alpha is not worth comparing
                continue;
            const QRgb o = photo.pixel(x, y);
            if (qAbs(qRed(c) - qRed(o)) > tolerance || qAbs(qGreen(c) - qGreen(o)) > tolerance ||
                qAbs(qBlue(c) - qBlue(o)) > tolerance)
                return false;
        }
    return true;
}

} // namespace

class TestRemoveBackground : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_dir;

    QString path(const QString &name) const { return m_dir + u'/' + name; }

    void expectError(const QStringList &inputs, const QString &message) {
        try {
            run(QStringLiteral("remove-background"), inputs);
            QFAIL("the run went through");
        } catch (const ToolError &e) {
            QCOMPARE(e.description(), message);
        }
    }

private Q_SLOTS:
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    void init() {
        static int n = 0;
        m_dir = m_home.path() + QStringLiteral("/case%1").arg(++n);
        QVERIFY(QDir().mkpath(m_dir));
    }

    void keepsTheSubjectAndClearsTheBackground_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("gradient");
        // Smaller than the model's square (the mask is shrunk) and larger (it is stretched).
        QTest::newRow("gradient backdrop, 900 × 600") << QSize(900, 600) << true;
        QTest::newRow("plain backdrop, 1200 × 1600") << QSize(1200, 1600) << false;
    }
    void keepsTheSubjectAndClearsTheBackground() {
        QFETCH(QSize, size);
        QFETCH(bool, gradient);
        const Photo photo = productPhoto(size, gradient);
        const QString in = save(photo.image, path("bottle.png"));
        const ToolResult r = run(QStringLiteral("remove-background"), {in});
        QCOMPARE(localPaths(r.outputs), QStringList{path("bottle détouré.png")});
        QCOMPARE(r.summary, QStringLiteral("Arrière-plan retiré de 1 image(s)."));
        QCOMPARE(r.secondsSaved, 90.0);
        const QImage cut = read(r.outputs.first().toLocalFile());
        QCOMPARE(cut.size(), size);
        QVERIFY(cut.hasAlphaChannel());
        const QImage argb = cut.convertToFormat(QImage::Format_ARGB32);
        const double overlap = iou(argb, photo.truth);
        QVERIFY2(overlap >= 0.9, qPrintable(QString::number(overlap)));
        const double leftOver = visibleBackground(argb, photo.truth, size.width() / 50);
        QVERIFY2(leftOver <= 0.01, qPrintable(QString::number(leftOver)));
        QVERIFY(keepsOwnColours(argb, photo.image, 1));
    }

    // The mask is stretched with a smooth filter: a hard step in the mask becomes a ramp on the
    // photo, and the colours under it stay the photo's own.
    void maskEdgesAreSoft() {
        QImage mask(BackgroundRemoval::kModelSide, BackgroundRemoval::kModelSide, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter(&mask).fillRect(0, 0, BackgroundRemoval::kModelSide / 2, BackgroundRemoval::kModelSide, Qt::white);
        const QImage photo = filled({4096, 64}, QColor(10, 200, 90));
        const QImage cut = BackgroundRemoval::applyMask(photo, mask);
        QCOMPARE(cut.size(), photo.size());
        QCOMPARE(qAlpha(cut.pixel(100, 10)), 255);
        QCOMPARE(cut.pixel(4000, 10), 0u); // what is removed keeps no colour
        int partial = 0;
        for (int x = 0; x < cut.width(); ++x)
            partial += qAlpha(cut.pixel(x, 10)) > 0 && qAlpha(cut.pixel(x, 10)) < 255;
        QVERIFY2(partial >= 3, qPrintable(QString::number(partial)));
        QVERIFY(keepsOwnColours(cut, photo, 0));
        // An alpha the photo already has stays under the mask.
        const QImage faded =
            BackgroundRemoval::applyMask(filled({64, 64}, QColor(0, 0, 255, 128), QImage::Format_ARGB32), mask);
        QVERIFY(qAbs(qAlpha(faded.pixel(5, 5)) - 128) <= 1);
        QCOMPARE(qAlpha(faded.pixel(60, 5)), 0);
    }

    // What the model leaves on flat areas (unsure blotches, sure specks) goes; the subject's sure
    // core keeps its soft surroundings.
    void onlyTheSubjectIsKept() {
        const int side = BackgroundRemoval::kModelSide;
        QImage mask(side, side, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter p(&mask);
        p.fillRect(300, 300, 300, 300, QColor(60, 60, 60));    // a faint halo…
        p.fillRect(320, 320, 260, 260, QColor(255, 255, 255)); // …around the subject
        p.fillRect(50, 800, 200, 150, QColor(160, 160, 160));  // an unsure blotch
        p.fillRect(900, 50, 4, 4, QColor(255, 255, 255));      // a sure speck
        p.end();
        QVERIFY(BackgroundRemoval::holdsSubject(mask));
        const QImage kept = BackgroundRemoval::keepSubject(mask);
        QCOMPARE(qGray(kept.pixel(450, 450)), 255);
        QCOMPARE(qGray(kept.pixel(305, 305)), 60);
        QCOMPARE(qGray(kept.pixel(100, 850)), 0);
        QCOMPARE(qGray(kept.pixel(901, 51)), 0);

        // Blotches alone, or blotches with a few sure pixels, hold no subject.
        QImage blotches(side, side, QImage::Format_Grayscale8);
        blotches.fill(150);
        QVERIFY(!BackgroundRemoval::holdsSubject(blotches));
        QPainter(&blotches).fillRect(0, 0, 100, 100, Qt::white);
        QVERIFY(!BackgroundRemoval::holdsSubject(blotches));
    }

    void uniformImageHasNoSubject_data() {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("grey") << QColor(128, 128, 128);
        QTest::newRow("white") << QColor(Qt::white);
    }
    void uniformImageHasNoSubject() {
        QFETCH(QColor, colour);
        const QString in = save(filled({800, 600}, colour), path("plain.png"));
        expectError({in}, QStringLiteral("Aucun sujet détecté dans plain.png."));
        QVERIFY(!QFile::exists(path("plain détouré.png")));
    }

    void exifRotatedPhotoComesOutUpright() {
        const Photo photo = productPhoto({600, 800}, true);
        // Stored lying on its side; orientation 6 asks viewers to turn it a quarter clockwise.
        const QImage stored = photo.image.transformed(QTransform().rotate(-90));
        const QString in = writeBytes(path("sideways.jpg"), jpegWithOrientation(stored, 6));
        const ToolResult r = run(QStringLiteral("remove-background"), {in});
        const QImage cut = read(r.outputs.first().toLocalFile()).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(cut.size(), QSize(600, 800));
        const double overlap = iou(cut, photo.truth);
        QVERIFY2(overlap >= 0.9, qPrintable(QString::number(overlap)));
    }

    // Three photos in one run: outputs in input order, each named after its photo, one model load
    // for the whole process.
    void batchKeepsOrderAndLoadsTheModelOnce() {
        const QStringList names{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
        QStringList inputs;
        QStringList expected;
        for (int i = 0; i < names.size(); ++i) {
            inputs << save(productPhoto(QSize(500 + 100 * i, 500), i % 2).image, path(names[i] + u".png"));
            expected << path(names[i] + QStringLiteral(" détouré.png"));
        }
        const ToolResult r = run(QStringLiteral("remove-background"), inputs);
        QCOMPARE(localPaths(r.outputs), expected);
        QCOMPARE(r.summary, QStringLiteral("Arrière-plan retiré de 3 image(s)."));
        QCOMPARE(r.secondsSaved, 270.0);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(read(expected[i]).size(), QSize(500 + 100 * i, 500));
        QCOMPARE(BackgroundRemoval::sessionsCreated(), 1);
    }

    // The third photo is decoded while the first ones are cut out: its error still stops the
    // batch at its place, the photos before it written, none after it.
    void badPhotoDecodedAheadStopsTheBatchAtItsPlace() {
        const QByteArray jpeg = encoded(productPhoto({300, 200}, true).image, "jpeg");
        QStringList inputs;
        for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.png")})
            inputs << save(productPhoto({320, 240}, false).image, path(name));
        inputs << writeBytes(path(QStringLiteral("c.jpg")), jpeg.left(jpeg.size() / 2));
        inputs << save(productPhoto({320, 240}, true).image, path(QStringLiteral("d.png")));
        expectError(inputs, QStringLiteral("Image illisible : c.jpg"));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files),
                 (QStringList{QStringLiteral("a détouré.png"), QStringLiteral("a.png"), QStringLiteral("b détouré.png"),
                              QStringLiteral("b.png"), QStringLiteral("c.jpg"), QStringLiteral("d.png")}));
    }

    // The inference engine keeps nothing of its own on the machine (a device id, a queue of usage
    // events, a session file): a command-line cut-out in a fresh home and temporary folder leaves
    // only its output there, and Tobrix's own folders.
    void leavesNoFileOutsideItsFolders() {
        QTemporaryDir home, tmp, photos;
        const QString in = save(productPhoto({320, 240}, true).image, photos.path() + QStringLiteral("/photo.jpg"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        QProcess tobrix;
        tobrix.setProcessEnvironment(env);
        tobrix.start(QStringLiteral(TOBRIX_BINARY), {QStringLiteral("run"), QStringLiteral("remove-background"), in});
        QVERIFY(tobrix.waitForFinished(600000));
        QVERIFY2(tobrix.exitCode() == 0, tobrix.readAllStandardError().constData());

        const auto everything = [](const QString &root) {
            QStringList found;
            QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                found << QDir(root).relativeFilePath(it.next());
            found.sort();
            return found;
        };
        QStringList strayInHome;
        for (const QString &entry : everything(home.path())) {
            // Tobrix's own folders (settings, history, caches) and the folders leading to them.
            const bool ours =
                entry.contains(QStringLiteral("tobrix"), Qt::CaseInsensitive) ||
                QStringList{QStringLiteral(".config"), QStringLiteral(".local"), QStringLiteral(".local/share"),
                            QStringLiteral(".local/state"), QStringLiteral(".cache")}
                    .contains(entry);
            if (!ours)
                strayInHome << entry;
        }
        QCOMPARE(strayInHome, QStringList());
        QCOMPARE(everything(tmp.path()), QStringList());
        QCOMPARE(everything(photos.path()),
                 (QStringList{QStringLiteral("photo détouré.png"), QStringLiteral("photo.jpg")}));
    }

    void unreadableInputs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray jpeg = encoded(productPhoto({300, 200}, true).image, "jpeg");
        QTest::newRow("text named .png") << "notes.png" << QByteArray("just some words\n")
                                         << "Image illisible : notes.png";
        QTest::newRow("truncated JPEG") << "cut.jpg" << jpeg.left(jpeg.size() / 2) << "Image illisible : cut.jpg";
        QTest::newRow("not an image at all")
            << "notes.txt" << QByteArray("just some words\n") << "Aucune image valide.";
    }
    void unreadableInputs() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        expectError({writeBytes(path(name), bytes)}, error);
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{name});
    }
};

// Each cut-out is a few seconds of inference on every core; on a machine busy with other work the
// whole case takes minutes, which the default watchdog of five minutes would cut short.
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QCoreApplication app(argc, argv);
    TestRemoveBackground test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_removebackground.moc"
