#include "core/toolregistry.h"
#include "services/ffmpegservice.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

namespace {

// What a check reads: nothing (its text is built in), the sample image, or the sample as a
// plain file (the folder and duplicate tools, which also answer for a missing one).
enum class Reads { text, image, file };

// The check names, in the order they run.
const QList<QPair<QString, Reads>> kChecks = {
    {QStringLiteral("FileInspector détecte image"), Reads::image},
    {QStringLiteral("Image Convert → JPG"), Reads::image},
    {QStringLiteral("Image Compress"), Reads::image},
    {QStringLiteral("Image Resize 60px"), Reads::image},
    {QStringLiteral("Images → PDF"), Reads::image},
    {QStringLiteral("Hash"), Reads::image},
    {QStringLiteral("JSON Formatter"), Reads::text},
    {QStringLiteral("Base64 roundtrip"), Reads::text},
    {QStringLiteral("Color Converter"), Reads::text},
    {QStringLiteral("QR Generator"), Reads::text},
    {QStringLiteral("Link Cleaner"), Reads::text},
    {QStringLiteral("Image Upscale ×2"), Reads::image},
    {QStringLiteral("Watermark"), Reads::image},
    {QStringLiteral("Screenshot Beautifier"), Reads::image},
    {QStringLiteral("CSV Cleaner"), Reads::text},
    {QStringLiteral("Markdown Cleaner"), Reads::text},
    {QStringLiteral("PDF Compress"), Reads::image},
    {QStringLiteral("Folder size analyzer"), Reads::file},
    {QStringLiteral("Duplicate finder"), Reads::file},
    {QStringLiteral("Catalogue"), Reads::text},
};

struct Outcome {
    int status = -1;
    QStringList lines; // standard output, split at line feeds (the last, empty piece dropped)
};

// Runs `program` with `args`, the temporary folder `tmp`, the home folder `home` (no desktop
// folder: what lands on the desktop lands there) and no display at all.
Outcome selfTest(const QString &program, const QStringList &args, const QString &tmp, const QString &home,
                 bool viaEnvironment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("TOBRIX_SELFTEST"));
    if (viaEnvironment)
        env.insert(QStringLiteral("TOBRIX_SELFTEST"), QString()); // empty still counts
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DESKTOP_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return {};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, lines};
}

QString windowProgram() {
    return QFileInfo(QStringLiteral(TOBRIX_BINARY)).absoluteDir().filePath(QStringLiteral("tobrix-window"));
}

} // namespace

class TestSelfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every way in gives the same 20 passing lines, then an empty line and the summary; nothing
    // is left behind, neither the work folder nor the QR code the generator put on the desktop.
    void allChecksPass_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("viaEnvironment");
        QTest::newRow("TOBRIX_SELFTEST") << QStringLiteral(TOBRIX_BINARY) << QStringList{} << true;
        QTest::newRow("tobrix selftest") << QStringLiteral(TOBRIX_BINARY) << QStringList{QStringLiteral("selftest")}
                                         << false;
        QTest::newRow("window program") << windowProgram() << QStringList{} << true;
    }

    void allChecksPass() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, viaEnvironment);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());

        const Outcome o = selfTest(program, args, tmp.path(), tmp.path(), viaEnvironment);
        QCOMPARE(o.lines.size(), kChecks.size() + 2);
        for (qsizetype i = 0; i < kChecks.size(); ++i)
            QVERIFY2(o.lines.at(i).startsWith(QStringLiteral("✅ ") + kChecks.at(i).first + QStringLiteral(": ")),
                     qPrintable(o.lines.at(i)));
        QVERIFY(o.lines.at(0).startsWith(QStringLiteral("✅ FileInspector détecte image: kind=image ext=png ")));
        QCOMPARE(o.lines.at(7), QStringLiteral("✅ Base64 roundtrip: VG9icml4 → Tobrix"));
        QCOMPARE(o.lines.at(10), QStringLiteral("✅ Link Cleaner: https://exemple.fr/p?id=7"));
        const auto &all = ToolRegistry::all();
        const auto ready = std::count_if(all.cbegin(), all.cend(),
                                         [](const ToolDefinition &t) { return t.status == ToolStatus::ready; });
        QCOMPARE(o.lines.at(19), QStringLiteral("✅ Catalogue: %1 outils, %2 actifs, ffmpeg=%3")
                                     .arg(all.size())
                                     .arg(ready)
                                     .arg(FFmpegService::locate() ? QStringLiteral("true") : QStringLiteral("false")));
        QCOMPARE(o.lines.at(20), QString());
        QCOMPARE(o.lines.at(21), QStringLiteral("— Résultat : 20 OK, 0 KO —"));
        QCOMPARE(o.status, 0);
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    // A temporary folder that cannot hold the sample: the image checks fail with their tools'
    // messages, the text checks still pass, and the status says so.
    void unwritableSampleFails() {
        QTemporaryFile notAFolder;
        QVERIFY(notAFolder.open());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        const Outcome o = selfTest(QStringLiteral(TOBRIX_BINARY), {}, notAFolder.fileName(), home.path(), true);
        QCOMPARE(o.lines.size(), kChecks.size() + 2);
        QCOMPARE(o.lines.at(0), QStringLiteral("❌ FileInspector détecte image: kind=other"));
        int passing = 0;
        for (qsizetype i = 0; i < kChecks.size(); ++i) {
            const QString &line = o.lines.at(i);
            const QString name = kChecks.at(i).first + QStringLiteral(": ");
            const bool passed = line.startsWith(QStringLiteral("✅ ") + name);
            QVERIFY2(passed || line.startsWith(QStringLiteral("❌ ") + name), qPrintable(line));
            if (kChecks.at(i).second != Reads::file)
                QVERIFY2(passed == (kChecks.at(i).second == Reads::text), qPrintable(line));
            QVERIFY2(line.size() > name.size() + 2, qPrintable(line)); // a detail or a message follows
            passing += passed;
        }
        QCOMPARE(o.lines.at(21),
                 QStringLiteral("— Résultat : %1 OK, %2 KO —").arg(passing).arg(kChecks.size() - passing));
        QCOMPARE(o.status, 1);
    }
};

QTEST_GUILESS_MAIN(TestSelfTest)
#include "tst_selftest.moc"
