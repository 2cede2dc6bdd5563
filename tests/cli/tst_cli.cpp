#include "support/testsupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::runTobrix;

class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheCatalogInOrder() {
        const auto p = runTobrix({QStringLiteral("list")});
        QCOMPARE(p.exitCode, 0);
        const QStringList lines = p.out.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 113);
        QVERIFY(lines.first().startsWith(QStringLiteral("speak-to-text ")));
        QVERIFY(lines.last().startsWith(QStringLiteral("clipboard-summarizer ")));

        const auto json = runTobrix({QStringLiteral("list"), QStringLiteral("--category"), QStringLiteral("developer"),
                                     QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray tools = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(tools.size(), 10);
        QCOMPARE(tools.first()[QStringLiteral("id")].toString(), QStringLiteral("json-formatter"));
        QCOMPARE(tools.first()[QStringLiteral("category")].toString(), QStringLiteral("developer"));
    }

    void runPrintsSummaryThenText() {
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("csv-cleaner"), QStringLiteral("--text"),
                                  QStringLiteral(" a , b \n1,2")});
        QCOMPARE(p.exitCode, 0);
        QCOMPARE(p.out, QStringLiteral("2 ligne(s) nettoyées.\na,b\n1,2\n"));
    }

    void textFromStandardInput() {
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("base64"), QStringLiteral("--decode"),
                                  QStringLiteral("--text"), QStringLiteral("-"), QStringLiteral("--json")},
                                 "w6l0w6k=\n");
        QCOMPARE(p.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(p.out.toUtf8()).object();
        QCOMPARE(o[QStringLiteral("text")].toString(), QStringLiteral("été"));
        QCOMPARE(o[QStringLiteral("summary")].toString(), QStringLiteral("Décodé depuis Base64."));
        QCOMPARE(o[QStringLiteral("secondsSaved")].toDouble(), 10.0);
        QCOMPARE(o[QStringLiteral("bytesSaved")].toDouble(), 0.0);
        QVERIFY(o[QStringLiteral("outputs")].toArray().isEmpty());
    }

    void failuresAndUsageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("tool refuses") << QStringList{"run", "json-formatter", "--text", "{"} << QByteArray() << 1
                                      << "JSON invalide : ";
        QTest::newRow("soon tool") << QStringList{"run", "pdf-sign"} << QByteArray() << 1
                                   << "« PDF Sign » arrive bientôt.";
        QTest::newRow("missing file") << QStringList{"run", "hash-generator", "/nonexistent/x.bin"} << QByteArray() << 1
                                      << "Fichier introuvable : /nonexistent/x.bin";
        QTest::newRow("unknown tool") << QStringList{"run", "make-coffee"} << QByteArray() << 2
                                      << "Outil inconnu : make-coffee";
        QTest::newRow("unknown option") << QStringList{"run", "uuid-generator", "--colour", "x"} << QByteArray() << 2
                                        << "Option inconnue : --colour";
        QTest::newRow("missing value") << QStringList{"run", "uuid-generator", "--secondary"} << QByteArray() << 2
                                       << "L'option --secondary attend une valeur.";
        QTest::newRow("bad number") << QStringList{"run", "image-resize", "--width", "wide"} << QByteArray() << 2
                                    << "L'option --width attend un nombre entier.";
        QTest::newRow("value outside the choices")
            << QStringList{"run", "image-compress", "--level", "extreme"} << QByteArray() << 2
            << "Valeur « extreme » invalide pour --level (choix : light, medium, strong).";
        QTest::newRow("format the tool does not make")
            << QStringList{"run", "image-convert", "--format", "webp"} << QByteArray() << 2
            << "Valeur « webp » invalide pour --format (choix : png, jpg, tiff, heic).";
        QTest::newRow("option without its value at the end")
            << QStringList{"run", "image-convert", "x.png", "--format"} << QByteArray() << 2
            << "L'option --format attend une valeur.";
        QTest::newRow("run without a tool")
            << QStringList{"run", "--json"} << QByteArray() << 2 << "Indiquez l'identifiant de l'outil";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray() << 2
                                         << "Commande inconnue ou fichier introuvable : frobnicate";
        QTest::newRow("unknown category")
            << QStringList{"list", "--category", "Audio"} << QByteArray() << 2 << "Catégorie inconnue : Audio";
        QTest::newRow("invalid utf-8 on stdin")
            << QStringList{"run", "base64", "--text", "-"} << QByteArray("\xff\xfe abc") << 2
            << "Le texte lu sur l'entrée standard n'est pas de l'UTF-8 valide.";
        QTest::newRow("nul in a folder name")
            << QStringList{"run", "project-folder-generator", "--text", "-"} << QByteArray("proj\0et", 7) << 1
            << "Nom de projet invalide : il ne peut pas contenir de caractère de contrôle.";
        QTest::newRow("empty text") << QStringList{"run", "markdown-cleaner", "--text", ""} << QByteArray() << 1
                                    << "Collez du Markdown.";
    }

    void failuresAndUsageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto p = runTobrix(args, input);
        QCOMPARE(p.exitCode, status);
        QVERIFY2(p.err.startsWith(message), qPrintable(p.err));
        QVERIFY(p.out.isEmpty());
    }

    // A preview's "activez « … »" names a window toggle: the command line names its flag on the
    // error stream, and says nothing once the flag is given.
    void previewNamesTheApplyFlag_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("label");
        QTest::newRow("cleaner") << "file-cleaner"
                                 << "1 fichier(s) inutiles trouvés."
                                 << "Confirmer la suppression";
        QTest::newRow("organizer") << "smart-folder-organizer"
                                   << "Aperçu prêt (1 fichiers)."
                                   << "Confirmer le rangement";
    }
    void previewNamesTheApplyFlag() {
        QFETCH(QString, tool);
        QFETCH(QString, summary);
        QFETCH(QString, label);
        QTemporaryDir tmp;
        TestSupport::writeFile(tmp.path() + QStringLiteral("/brouillon.tmp"), "x");
        const auto preview = runTobrix({QStringLiteral("run"), tool, tmp.path()});
        QCOMPARE(preview.exitCode, 0);
        QVERIFY2(preview.out.startsWith(summary + u'\n'), qPrintable(preview.out));
        QVERIFY2(preview.out.contains(QStringLiteral("(activez « ")), qPrintable(preview.out));
        QCOMPARE(preview.err, QStringLiteral("En ligne de commande, « %1 » se dit --apply : relancez avec --apply pour "
                                             "appliquer.\n")
                                  .arg(label));
        const auto applied = runTobrix({QStringLiteral("run"), tool, tmp.path(), QStringLiteral("--apply")});
        QCOMPARE(applied.exitCode, 0);
        QCOMPARE(applied.err, QString());
    }

    // A tool's own help: its summary, the files it takes and the options it reads, with their
    // labels and choices, and nothing it does not read.
    void toolHelp_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("file tool") << "image-convert"
                                   << QStringList{"Image Convert (image-convert) — PNG, JPG, WEBP, TIFF, HEIC",
                                                  "Fichiers acceptés : png, jpg, jpeg, webp",
                                                  "tobrix run image-convert FICHIER…",
                                                  "--format F",
                                                  "Format (choix : png, jpg, tiff, heic)",
                                                  "--quality Q"}
                                   << QStringList{"--text", "--decode", "--apply"};
        QTest::newRow("text tool") << "regex-tester"
                                   << QStringList{"Fichiers acceptés : aucun", "--text T", "Texte à tester",
                                                  "--secondary S", "Motif (ex. [a-z]+)"}
                                   << QStringList{"FICHIER", "--format", "--level"};
        QTest::newRow("toggle") << "base64" << QStringList{"--decode", "Mode décodage"} << QStringList{"--secondary"};
        QTest::newRow("not built yet") << "pdf-sign" << QStringList{"« PDF Sign » arrive bientôt.", "(aucune)"}
                                       << QStringList{"--text"};
    }

    void toolHelp() {
        QFETCH(QString, tool);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const auto p = runTobrix({QStringLiteral("run"), tool, QStringLiteral("--help")});
        QCOMPARE(p.exitCode, 0);
        QVERIFY(p.err.isEmpty());
        for (const QString &text : expected)
            QVERIFY2(p.out.contains(text), qPrintable(text + QStringLiteral("\n---\n") + p.out));
        for (const QString &text : absent)
            QVERIFY2(!p.out.contains(text), qPrintable(text + QStringLiteral("\n---\n") + p.out));
    }

    // An option the tool does not read is ignored with a warning; the run goes on.
    void unusedOptionIsAWarning() {
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("uuid-generator"), QStringLiteral("--level"),
                                  QStringLiteral("strong"), QStringLiteral("--secondary"), QStringLiteral("2")});
        QCOMPARE(p.exitCode, 0);
        QCOMPARE(p.err.trimmed(),
                 QStringLiteral("Attention : « UUID Generator » ne lit pas l'option --level ; elle est ignorée."));
        QCOMPARE(p.out.count(u'\n'), 3); // the summary and two ids
    }

    void helpIsFrench() {
        const auto p = runTobrix({QStringLiteral("--help")});
        QCOMPARE(p.exitCode, 0);
        QVERIFY(p.out.contains(QStringLiteral("Utilisation :")));
        QVERIFY(p.out.contains(QStringLiteral("tobrix run OUTIL")));
    }

    // Without a command the window opens, in the window program: the command line itself never
    // loads Qt Quick. (The self test, decided before this, is tested on its own.)
    void entryHandsOverToTheWindow() {
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QStringLiteral(TOBRIX_BINARY), {});
        QVERIFY(window.waitForStarted());
        const QString exe = QStringLiteral("/proc/%1/exe").arg(window.processId());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QFileInfo(exe).symLinkTarget()).fileName(), QStringLiteral("tobrix-window"),
                                  10000);
        QCOMPARE(window.state(), QProcess::Running);
        window.kill();
        window.waitForFinished();

        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(TOBRIX_BINARY)});
        QVERIFY(ldd.waitForFinished(10000));
        const QString maps = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY(maps.contains(QStringLiteral("libQt6Core")));
        QVERIFY(!maps.contains(QStringLiteral("libQt6Quick")));
    }

    // The commands that need neither Qt GUI nor the heavier families load neither: no library of
    // theirs is linked, and none is opened at run time (the tools module included).
    void lightCommandsLoadNoHeavyLibrary_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list") << QStringList{QStringLiteral("list")} << QStringLiteral("uuid-generator");
        QTest::newRow("developer tool") << QStringList{QStringLiteral("run"), QStringLiteral("base64"),
                                                       QStringLiteral("--text"), QStringLiteral("Tobrix")}
                                        << QStringLiteral("VG9icml4");
        // Options of a family that lives in the module are explained from the catalogue.
        QTest::newRow("help of an image tool")
            << QStringList{QStringLiteral("run"), QStringLiteral("image-resize"), QStringLiteral("--help")}
            << QStringLiteral("Largeur (px) (ex. 1920)");
    }

    void lightCommandsLoadNoHeavyLibrary() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        qputenv("LD_DEBUG", "files");
        const auto p = runTobrix(args);
        qunsetenv("LD_DEBUG");
        QCOMPARE(p.exitCode, 0);
        QVERIFY2(p.out.contains(expected), qPrintable(p.out));
        for (const char *heavy :
             {"libQt6Gui", "libQt6Multimedia", "libarchive", "libZXing", "libqt6keychain", "libgif", "tobrix_tools.so"})
            QVERIFY2(!p.err.contains(QLatin1String(heavy)), heavy);
        QVERIFY(p.err.contains(QStringLiteral("libQt6Core")));
    }

    void unreadableFileIsReported() {
        QTemporaryDir dir;
        const QString path = TestSupport::writeFile(dir.filePath(QStringLiteral("secret.bin")), "x");
        QFile::setPermissions(path, QFileDevice::Permissions());
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("hash-generator"), path});
        if (QFileInfo(path).isReadable())
            QSKIP("running as root: every file is readable");
        QCOMPARE(p.exitCode, 1);
        QVERIFY(p.err.startsWith(QStringLiteral("Fichier illisible")));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
