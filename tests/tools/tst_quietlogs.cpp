/*
 * Checks that the tobrix command line keeps standard error free of Qt and decoder chatter while
 * its own French messages still get through. In-process cases compare the declared logging
 * categories with the installed categories file, and drive Logging::isLibraryNoise with sample
 * messages and with a warning Qt really emits. Out-of-process cases start TOBRIX_BINARY through
 * tobrix() and inspect its exit code and output. g_captured is filled only while capture is the
 * installed handler, so it is cleared before installing it and the previous handler is restored
 * before any comparison.
 */
#include "core/logging.h"
#include "imagefixtures.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Builds one PNG chunk: a 4-byte big-endian length of the data alone, the type, the data, then a
// CRC over type plus data but not the length. For type "iCCP" with 10 data bytes the chunk is 4 +
// 4 + 10 + 4 = 22 bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += type + data;
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(ImageFixtures::crc32(body), crc.data());
    return out + crc;
}

// A small PNG whose iCCP chunk carries a broken "sRGB" colour profile: the header's length
// disagrees with the data and its signature is wrong, which libpng reports as a warning while
// still decoding the pixels.
QByteArray pngWithBadProfile() {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    image.save(&buffer, "png");

    // Offsets 12, 16, 20 and 36 are the ICC header's device class, colour space, connection space
    // and file signature fields; everything else stays zero.
    QByteArray profile(132 + 4, '\0');
    qToBigEndian(quint32(4000), profile.data()); // claims far more bytes than it has
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "nope");                      // not "acsp"
    const QByteArray packed = qCompress(profile).mid(4); // a zlib stream without Qt's length prefix
    // QByteArray("sRGB", 5) keeps the terminating null as the name separator, so the extra zero
    // byte is the compression-method byte, where 0 means deflate.
    const QByteArray iccp = pngChunk("iCCP", QByteArray("sRGB", 5) + QByteArray(1, '\0') + packed);
    // Right after the signature (8 bytes) and IHDR (25 bytes).
    return png.left(33) + iccp + png.mid(33);
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// A crash is reported as exit code -1, so it can never pass as the 0 or 1 a case expects. Both
// streams are decoded as UTF-8 because the messages contain accented text such as "coupé".
Run tobrix(const QStringList &args, const QProcessEnvironment &env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOBRIX_BINARY), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Global because a QtMessageHandler is a plain function pointer and cannot carry state of its own.
QStringList g_captured;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
    g_captured << message;
}

} // namespace

// Standard error of the command line carries our French messages and nothing else.
class TestQuietLogs : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // m_home lives as long as the test object, so the isolated folders stay valid for every case.
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    // Every category is quiet below warnings, and the installed description lists exactly them.
    void categoriesAreQuietByDefault() {
        QFile described(QStringLiteral(TOBRIX_SOURCE_DIR "/src/tobrix.categories"));
        QVERIFY(described.open(QIODevice::ReadOnly));
        QSet<QByteArray> names;
        // Each non-empty, non-comment line must set the warning default, and its category name is
        // the text before the first space. A line starting "tobrix.archive " yields
        // tobrix.archive.
        for (const QByteArray &line : described.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith('#')) {
                QVERIFY2(line.contains("DEFAULT_SEVERITY [WARNING]"), line.constData());
                names.insert(line.left(line.indexOf(' ')));
            }
        QSet<QByteArray> declared;
        for (const QLoggingCategory *category : Logging::categories()) {
            QVERIFY(QByteArray(category->categoryName()).startsWith("tobrix."));
            // The runtime state must match the file's default: debug and info off, warnings on.
            QVERIFY(!category->isDebugEnabled());
            QVERIFY(!category->isInfoEnabled());
            QVERIFY(category->isWarningEnabled());
            declared.insert(category->categoryName());
        }
        // Comparing sets catches a category declared in code but missing from the file, and one
        // listed in the file that no code declares. Duplicates collapse on both sides.
        QCOMPARE(names, declared);
    }

    // Together the rows show the decision depends on message type, category and text: the same
    // QStandardPaths wording is kept when it comes from a tobrix category or at critical level.
    void libraryNoise_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        const int warning = QtWarningMsg;
        QTest::newRow("runtime dir unset")
            << warning << QByteArray("default")
            << QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'") << true;
        QTest::newRow("runtime dir permissions")
            << warning << QByteArray("default")
            << QStringLiteral(
                   "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700")
            << true;
        QTest::newRow("other category") << warning << QByteArray("tobrix.tools")
                                        << QStringLiteral("QStandardPaths: runtime directory") << false;
        QTest::newRow("our own warning") << warning << QByteArray("tobrix.archive")
                                         << QStringLiteral("Extraction arrêtée") << false;
        QTest::newRow("critical kept") << int(QtCriticalMsg) << QByteArray("default")
                                       << QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set") << false;
    }
    void libraryNoise() {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(Logging::isLibraryNoise(QtMsgType(type), category.constData(), message), dropped);
    }

    // What Qt itself says about a runtime folder with the wrong mode is what the filter drops.
    void qtRuntimeWarningIsRecognised() {
        QTemporaryDir runtime;
        // Mode 0755 instead of 0700 is what makes QStandardPaths warn about the runtime directory.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        // The variable is saved and put back so later cases and the rest of the process see the
        // original value.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        g_captured.clear();
        // The handler is swapped in around this one call only, so no other output lands in
        // g_captured. It is restored before QCOMPARE, so a failure message goes to the normal
        // handler.
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        qInstallMessageHandler(previous);
        qputenv("XDG_RUNTIME_DIR", saved);
        // Exactly one message is expected, so the filter is tested against the wording Qt actually
        // produces, not a guess.
        QCOMPARE(g_captured.size(), 1);
        QVERIFY(Logging::isLibraryNoise(QtWarningMsg, "default", g_captured.first()));
    }

    void badColourProfileIsSilent() {
        QTemporaryDir tmp;
        const QString png = TestSupport::writeFile(tmp.path() + QStringLiteral("/profil.png"), pngWithBadProfile());
        const QStringList args{QStringLiteral("run"), QStringLiteral("image-convert"), QStringLiteral("--format"),
                               QStringLiteral("jpg"), png};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A developer's own logging rules could switch messages on and make standard error
        // non-empty, so they are removed for the quiet run.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        const Run quiet = tobrix(args, env);
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(quiet.err, QString());
        QVERIFY(quiet.out.contains(QStringLiteral("profil.jpg")));

        // The fixture does make the image reader talk: asked for, its messages come back.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.gui.imageio.info=true"));
        // The verbose run proves the fixture really triggers a reader message; without it, the
        // empty standard error above would prove nothing.
        const Run verbose = tobrix(args, env);
        QCOMPARE(verbose.exitCode, 0);
        QVERIFY2(verbose.err.contains(QStringLiteral("iCCP")), qPrintable(verbose.err));
    }

    // A broken image is answered in French alone; what the decoders say about it (libpng's
    // "Read Error", written straight to standard error) comes back with --verbose.
    void brokenImageChatterIsOffStandardError() {
        QTemporaryDir tmp;
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
        const QString full = tmp.path() + QStringLiteral("/entier.png");
        QVERIFY(image.save(full));
        // The accented file name also checks that the path in the error message survives UTF-8
        // decoding.
        const QString cut =
            TestSupport::writeFile(tmp.path() + QStringLiteral("/coupé.png"), TestSupport::readAll(full).left(300));
        const QStringList args{QStringLiteral("run"), QStringLiteral("image-convert"), QStringLiteral("--format"),
                               QStringLiteral("jpg"), cut};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        const Run quiet = tobrix(args, env);
        QCOMPARE(quiet.exitCode, 1);
        // The whole of standard error is compared, so any extra line from a decoder fails the
        // case.
        QCOMPARE(quiet.err, QStringLiteral("Image illisible : coupé.png\n"));
        const Run verbose = tobrix(args + QStringList{QStringLiteral("--verbose")}, env);
        QCOMPARE(verbose.exitCode, 1);
        QVERIFY2(verbose.err.contains(QStringLiteral("libpng")), qPrintable(verbose.err));
        // The decoder's messages come first and the tool's own verdict is the last line.
        QVERIFY(verbose.err.endsWith(QStringLiteral("Image illisible : coupé.png\n")));
    }

    void runtimeFolderWarningsAreSilent_data() {
        QTest::addColumn<QString>("runtime"); // "": unset
        // The tools that need fonts start a GUI application, which looks the runtime folder up.
        QTest::newRow("unset") << QString();
        QTest::newRow("0755") << QStringLiteral("0755");
    }
    void runtimeFolderWarningsAreSilent() {
        QFETCH(QString, runtime);
        QTemporaryDir tmp;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString input = tmp.path() + QStringLiteral("/petit.png");
        QVERIFY(image.save(input));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        // An empty row value means the variable is removed entirely; otherwise a fresh folder with
        // the wrong mode is created and pointed at.
        if (runtime.isEmpty()) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            const QString dir = tmp.path() + QStringLiteral("/runtime");
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        }
        // watermark is the tool run here because, per the data comment, tools that need fonts
        // start a GUI application that looks up the runtime folder.
        const Run r = tobrix({QStringLiteral("run"), QStringLiteral("watermark"), input}, env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
    }
};

// The test process itself needs no GUI application; only the child process started by tobrix()
// creates one.
QTEST_GUILESS_MAIN(TestQuietLogs)
#include "tst_quietlogs.moc"
