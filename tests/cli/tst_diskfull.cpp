/*
 * Checks that every family of output writers fails cleanly when the disk fills up during a run.
 * For each row, it builds the tool's inputs in a scratch folder and mounts a small disk sized to
 * hold those inputs plus the row's room. It then copies the inputs onto that disk and runs the
 * tool there through the binary. A row passes when the run exits non-zero, prints the French
 * disk-space message naming the mount path, leaves the disk's listing exactly as before and adds
 * nothing to the history. Fixtures are std::function values carried through the QTest data table.
 * A row is skipped when the small disk cannot be mounted.
 */
#include "support/smalldisk.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using TestSupport::runTobrix;

namespace {

// An image of random pixels: no codec can make it much smaller than its pixels.
QImage noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        // In RGB32 each pixel is one 32-bit word, so a scanline is cast to quint32. Each word gets
        // 24 random colour bits under a forced 0xff top byte. The same seed always gives the same
        // picture.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QString noiseJpeg(const QString &path, int size, quint32 seed) {
    // Quality 95 keeps the noise from compressing away, so the JPEG stays close to its pixel size.
    // A failed save aborts the whole test program, not just this row.
    if (!noise(size, size, seed).save(path, "JPEG", 95))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A PDF of `pages` pages; with `photo` each page carries a picture of noise, so that the file is
// large; `lines` lines of text per page otherwise.
QString pdf(const QString &path, int pages, bool photo, int lines = 1) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, so an A4 page measures about 595 by 842.
    // The 500-unit picture fits on it, and so do 80 text rows: the last baseline falls at 20 +
    // 9·79 = 731.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(u"DejaVu Sans"_s, 8));
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        if (photo)
            painter.drawImage(QRectF(40, 40, 500, 500), noise(400, 400, quint32(i)));
        for (int l = 0; l < lines; ++l)
            painter.drawText(QPointF(40, 20 + 9 * l),
                             u"Page %1, ligne %2 : le renard brun saute par-dessus le chien."_s.arg(i).arg(l));
    }
    // Ending the painter completes the PDF, so the file is whole before its path is returned.
    painter.end();
    return path;
}

QString noiseVideo(const QString &path) {
    QProcess ffmpeg;
    // Asks ffmpeg for four seconds of 320x240 frames at 25 per second, where every pixel takes a
    // random luma value, encoded as MJPEG at quality 3. The clip therefore stays large. A missing
    // ffmpeg, a timeout or a failure aborts the test program.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"nullsrc=s=320x240:r=25:d=4,geq=random(1)*255:128:128"_s, u"-c:v"_s, u"mjpeg"_s,
                               u"-q:v"_s, u"3"_s, path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s", qPrintable(path));
    return path;
}

// Sums the sizes in bytes of the given files to size the small disk. A path that does not exist
// adds 0.
qint64 sizeOf(const QStringList &paths) {
    qint64 total = 0;
    for (const QString &p : paths)
        total += QFileInfo(p).size();
    return total;
}

// Makes the inputs of one case in `dir` and returns their paths.
using Fixture = std::function<QStringList(const QString &dir)>;

} // namespace

// Registers Fixture so that it can sit in a QTest data column and come back out through QFETCH.
Q_DECLARE_METATYPE(Fixture)

// Every family's writers on a disk that fills up during the run: the run fails with the French
// reason, leaves nothing of its own behind and records no success in the history.
class TestDiskFull : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QJsonArray history() {
        const auto p = runTobrix({u"history"_s, u"--json"_s});
        return QJsonDocument::fromJson(p.out.toUtf8()).object().value(u"items"_s).toArray();
    }

private Q_SLOTS:
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    void aFullDiskFailsTheRunAndLeavesNothing_data() {
        QTest::addColumn<QStringList>("tool");
        QTest::addColumn<Fixture>("fixture");
        // Room left on the disk once the inputs are on it: less than the output needs.
        QTest::addColumn<qint64>("room");

        // Builds a fixture that writes one doc.pdf with the given pages, photo choice and lines
        // per page. The values are captured by copy because the lambda only runs later, inside the
        // test slot.
        const auto onePdf = [](int pages, bool photo, int lines = 1) {
            return Fixture(
                [=](const QString &dir) { return QStringList{pdf(dir + u"/doc.pdf"_s, pages, photo, lines)}; });
        };
        QTest::newRow("pdf-protect") << QStringList{u"pdf-protect"_s, u"--text"_s, u"secret"_s} << onePdf(3, true)
                                     << qint64(256 * 1024);
        QTest::newRow("pdf-sign") << QStringList{u"pdf-sign"_s, u"--name"_s, u"Jeanne"_s} << onePdf(3, true)
                                  << qint64(256 * 1024);
        QTest::newRow("pdf-reorder") << QStringList{u"pdf-reorder"_s, u"--text"_s, u"3,2,1"_s} << onePdf(3, true)
                                     << qint64(256 * 1024);
        QTest::newRow("pdf-merge") << QStringList{u"pdf-merge"_s} << Fixture([](const QString &dir) {
            return QStringList{pdf(dir + u"/a.pdf"_s, 2, true), pdf(dir + u"/b.pdf"_s, 2, true)};
        }) << qint64(256 * 1024);
        QTest::newRow("images-to-pdf") << QStringList{u"images-to-pdf"_s} << Fixture([](const QString &dir) {
            return QStringList{noiseJpeg(dir + u"/a.jpg"_s, 500, 1), noiseJpeg(dir + u"/b.jpg"_s, 500, 2)};
        }) << qint64(128 * 1024);
        // Four hundred text-only pages keep the input small while giving the split a large page
        // count.
        QTest::newRow("pdf-split") << QStringList{u"pdf-split"_s} << onePdf(400, false) << qint64(256 * 1024);
        QTest::newRow("pdf-extract-images")
            << QStringList{u"pdf-extract-images"_s} << onePdf(3, true) << qint64(256 * 1024);
        QTest::newRow("pdf-compress") << QStringList{u"pdf-compress"_s, u"--level"_s, u"light"_s} << onePdf(6, true)
                                      << qint64(32 * 1024);
        // 120 pages of 80 lines each, so the text output is long although the PDF carries no
        // pictures.
        QTest::newRow("pdf-extract-text")
            << QStringList{u"pdf-extract-text"_s} << onePdf(120, false, 80) << qint64(64 * 1024);
        QTest::newRow("video-convert") << QStringList{u"video-convert"_s, u"--format"_s, u"mp4"_s}
                                       << Fixture([](const QString &dir) {
                                              return QStringList{noiseVideo(dir + u"/clip.avi"_s)};
                                          })
                                       << qint64(96 * 1024);
        QTest::newRow("image-convert tiff")
            << QStringList{u"image-convert"_s, u"--format"_s, u"tiff"_s}
            << Fixture([](const QString &dir) { return QStringList{noiseJpeg(dir + u"/photo.jpg"_s, 800, 3)}; })
            << qint64(256 * 1024);
    }

    void aFullDiskFailsTheRunAndLeavesNothing() {
        QFETCH(QStringList, tool);
        QFETCH(Fixture, fixture);
        QFETCH(qint64, room);

        // The inputs are made elsewhere first, to know how large the small disk must be.
        QTemporaryDir scratch;
        // The inputs are made off the small disk first, because their total size decides how large
        // that disk must be.
        const QStringList made = fixture(scratch.path());
        // Disk size = inputs + room + 64 KB. For example, 1024 KB of inputs with 256 KB of room
        // asks for a 1344 KB disk.
        TestSupport::SmallDisk disk(sizeOf(made) + room + 64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        QStringList inputs;
        for (const QString &p : made) {
            const QString there = disk.path() + u'/' + QFileInfo(p).fileName();
            // Inputs keep their file names on the small disk. A copy that does not fit fails the
            // row before the tool runs.
            QVERIFY(QFile::copy(p, there));
            inputs << there;
        }
        // Hidden entries are listed too, so the comparison after the run also catches hidden files
        // the run leaves behind.
        const QStringList before = QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // History size before the run: a failed run must leave this count unchanged.
        const qsizetype runsBefore = history().size();

        // The tool id comes first, then the inputs, then the rest of the row's list as options.
        // For example, the pdf-protect row runs: run pdf-protect <disk>/doc.pdf --text secret.
        QStringList args{u"run"_s, tool.first()};
        args << inputs << tool.mid(1);
        const auto p = runTobrix(args);

        QVERIFY2(p.exitCode != 0, qPrintable(p.out));
        // The reason must name the small disk's mount path exactly, between French quotation
        // marks.
        QVERIFY2(p.err.contains(u"Espace disque insuffisant dans « %1 »."_s.arg(disk.path())), qPrintable(p.err));
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        QCOMPARE(history().size(), runsBefore);
    }
};

QTEST_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
