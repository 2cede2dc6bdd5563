/*
 * Tests the tobrix command line by running the real binary as a child process and checking its
 * exit status, standard output and standard error. Most checks go through TestSupport::runTobrix;
 * the data-driven slots pair a _data table with a test that fetches one row at a time. The rest
 * watch the process from outside: the /proc exe link, ldd, the dynamic loader's LD_DEBUG reports,
 * readelf, script(1) for a pseudo-terminal, and kill for SIGTERM. The expected statuses are 0 for
 * success, 1 when a tool refuses its input, 2 for a usage error, 130 for a cancelled run and 124
 * from GNU timeout.
 */
#include "core/toolregistry.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using TestSupport::runTobrix;

// Has no fields, so tests share nothing but the process environment. The LD_DEBUG tests change it
// and must unset it right after their run, or every later child would write loader reports to
// standard error and break the stderr comparisons.
class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A plain list prints one line per registered tool. Its first and last lines pin the order to
    // the two ends of the catalogue, and the category filter with --json gives exactly the
    // developer tools.
    void listsTheCatalogInOrder() {
        const auto p = runTobrix({QStringLiteral("list")});
        QCOMPARE(p.exitCode, 0);
        // trimmed() drops the final newline; without it, split would yield an empty last element
        // and the count would exceed the registry size by one.
        const QStringList lines = p.out.trimmed().split(u'\n');
        QCOMPARE(lines.size(), ToolRegistry::all().size());
        // The trailing space makes the id a whole word, so a longer id that only starts with the
        // same text would not pass.
        QVERIFY(lines.first().startsWith(QStringLiteral("speak-to-text ")));
        QVERIFY(lines.last().startsWith(QStringLiteral("clipboard-summarizer ")));

        const auto json = runTobrix({QStringLiteral("list"), QStringLiteral("--category"), QStringLiteral("developer"),
                                     QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        // If the output is not a JSON array, fromJson gives a null document and array() is empty,
        // so the size check fails instead of crashing.
        const QJsonArray tools = QJsonDocument::fromJson(json.out.toUtf8()).array();
        // The developer category is fixed at 10 tools; adding or moving one changes this number.
        QCOMPARE(tools.size(), 10);
        QCOMPARE(tools.first()[QStringLiteral("id")].toString(), QStringLiteral("json-formatter"));
        QCOMPARE(tools.first()[QStringLiteral("category")].toString(), QStringLiteral("developer"));
    }

    // csv-cleaner trims the spaces around fields. Its output is the summary line and then the
    // cleaned text, and the 2 in the summary counts the two input lines.
    void runPrintsSummaryThenText() {
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("csv-cleaner"), QStringLiteral("--text"),
                                  QStringLiteral(" a , b \n1,2")});
        QCOMPARE(p.exitCode, 0);
        QCOMPARE(p.out, QStringLiteral("2 ligne(s) nettoyées.\na,b\n1,2\n"));
    }

    // A --text value of "-" reads the text from standard input. With --json the result is one
    // object with text, summary, secondsSaved, bytesSaved and outputs.
    void textFromStandardInput() {
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("base64"), QStringLiteral("--decode"),
                                  QStringLiteral("--text"), QStringLiteral("-"), QStringLiteral("--json")},
                                 "w6l0w6k=\n");
        QCOMPARE(p.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(p.out.toUtf8()).object();
        QCOMPARE(o[QStringLiteral("text")].toString(), QStringLiteral("été"));
        QCOMPARE(o[QStringLiteral("summary")].toString(), QStringLiteral("Décodé depuis Base64."));
        // JSON numbers come back as doubles; 10 and 0 are exact, so comparing them directly is
        // fine.
        QCOMPARE(o[QStringLiteral("secondsSaved")].toDouble(), 10.0);
        QCOMPARE(o[QStringLiteral("bytesSaved")].toDouble(), 0.0);
        // A text tool writes no files, so outputs stays an empty array.
        QVERIFY(o[QStringLiteral("outputs")].toArray().isEmpty());
    }

    // Status 1 means the command line was valid but the tool failed (bad input, missing file,
    // nothing to do). Status 2 means the command line was refused before any tool ran. Each
    // message is matched as a prefix, so detail after it, such as the parser's reason, may vary.
    void failuresAndUsageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("tool refuses") << QStringList{"run", "json-formatter", "--text", "{"} << QByteArray() << 1
                                      << "JSON invalide : ";
        // "--password -" reads the password from stdin; with no file given, the run still fails
        // with 1, not a usage error.
        QTest::newRow("signing nothing") << QStringList{"run", "pdf-sign", "--password", "-"} << QByteArray("secret\n")
                                         << 1 << "Aucun fichier à traiter.";
        // A path that does not exist is taken as an input file and fails at run time, with 1.
        QTest::newRow("missing file") << QStringList{"run", "hash-generator", "/nonexistent/x.bin"} << QByteArray() << 1
                                      << "Fichier introuvable : /nonexistent/x.bin";
        QTest::newRow("unknown tool") << QStringList{"run", "make-coffee"} << QByteArray() << 2
                                      << "Outil inconnu : make-coffee";
        QTest::newRow("unknown option") << QStringList{"run", "uuid-generator", "--colour", "x"} << QByteArray() << 2
                                        << "Option inconnue : --colour";
        // --secondary is the last argument, so no value follows it.
        QTest::newRow("missing value") << QStringList{"run", "uuid-generator", "--secondary"} << QByteArray() << 2
                                       << "L'option --secondary attend une valeur.";
        // The value is checked as an integer before the tool runs, so a non-number is a usage
        // error.
        QTest::newRow("bad number") << QStringList{"run", "image-resize", "--width", "wide"} << QByteArray() << 2
                                    << "L'option --width attend un nombre entier.";
        QTest::newRow("value outside the choices")
            << QStringList{"run", "image-compress", "--level", "extreme"} << QByteArray() << 2
            << "Valeur « extreme » invalide pour --level (choix : light, medium, strong).";
        // image-convert accepts webp as input (see toolHelp), but the --format choices list only
        // the formats it writes.
        QTest::newRow("format the tool does not make")
            << QStringList{"run", "image-convert", "--format", "webp"} << QByteArray() << 2
            << "Valeur « webp » invalide pour --format (choix : png, jpg, tiff, heic).";
        // The option comes after a file and is still the last argument; it must be reported as
        // lacking a value, not mistaken for a file.
        QTest::newRow("option without its value at the end")
            << QStringList{"run", "image-convert", "x.png", "--format"} << QByteArray() << 2
            << "L'option --format attend une valeur.";
        QTest::newRow("run without a tool")
            << QStringList{"run", "--json"} << QByteArray() << 2 << "Indiquez l'identifiant de l'outil";
        // An unknown first word is tried both as a command and as a file path, and the message
        // covers both.
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray() << 2
                                         << "Commande inconnue ou fichier introuvable : frobnicate";
        QTest::newRow("unknown category")
            << QStringList{"list", "--category", "Audio"} << QByteArray() << 2 << "Catégorie inconnue : Audio";
        // Bytes 0xff and 0xfe never occur in UTF-8, so the text read from stdin is refused with 2.
        QTest::newRow("invalid utf-8 on stdin")
            << QStringList{"run", "base64", "--text", "-"} << QByteArray("\xff\xfe abc") << 2
            << "Le texte lu sur l'entrée standard n'est pas de l'UTF-8 valide.";
        // The length 7 is given explicitly; without it, the constructor would stop at the NUL and
        // only "proj" would be sent.
        QTest::newRow("nul in a folder name")
            << QStringList{"run", "project-folder-generator", "--text", "-"} << QByteArray("proj\0et", 7) << 1
            << "Nom de projet invalide : il ne peut pas contenir de caractère de contrôle.";
        // The parser accepts an empty --text; it is the tool that refuses it, hence status 1.
        QTest::newRow("empty text") << QStringList{"run", "markdown-cleaner", "--text", ""} << QByteArray() << 1
                                    << "Collez du Markdown.";
    }

    // Besides the status and the message prefix, standard output must stay empty: without --json a
    // failure prints nothing there.
    void failuresAndUsageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto p = runTobrix(args, input);
        QCOMPARE(p.exitCode, status);
        // On failure, QVERIFY2 shows the whole standard error.
        QVERIFY2(p.err.startsWith(message), qPrintable(p.err));
        QVERIFY(p.out.isEmpty());
    }

    // A preview's "activez « … »" names a window toggle: the command line names its flag on the
    // error stream, and says nothing once the flag is given.
    void previewNamesTheApplyFlag_data() {
        // summary is the expected first line of the preview; label is the window's toggle name
        // that the stderr hint must quote.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("label");
        // The one brouillon.tmp file is what the cleaner counts as unneeded and what the organizer
        // counts as its single file.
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
        // Without --apply the tool only previews and changes nothing, yet it still exits with 0.
        const auto preview = runTobrix({QStringLiteral("run"), tool, tmp.path()});
        QCOMPARE(preview.exitCode, 0);
        QVERIFY2(preview.out.startsWith(summary + u'\n'), qPrintable(preview.out));
        QVERIFY2(preview.out.contains(QStringLiteral("(activez « ")), qPrintable(preview.out));
        // Standard error must hold exactly this hint, with the row's label put in place of %1.
        QCOMPARE(preview.err, QStringLiteral("En ligne de commande, « %1 » se dit --apply : relancez avec --apply pour "
                                             "appliquer.\n")
                                  .arg(label));
        // The same folder is run again with --apply; standard error must then be empty, so no hint
        // is printed.
        const auto applied = runTobrix({QStringLiteral("run"), tool, tmp.path(), QStringLiteral("--apply")});
        QCOMPARE(applied.exitCode, 0);
        QCOMPARE(applied.err, QString());
    }

    // A tool's own help: its summary, the files it takes and the options it reads, with their
    // labels and choices, and nothing it does not read.
    void toolHelp_data() {
        // expected holds text the help must contain and absent holds text it must not, so each row
        // also catches options of other tools leaking into a tool's help.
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
                                   << QStringList{"--text", "--decode", "--apply", "tobrix.ai.provider"};
        QTest::newRow("text tool") << "regex-tester"
                                   << QStringList{"Fichiers acceptés : aucun", "--text T", "Texte à tester",
                                                  "--pattern M", "Motif (ex. [a-z]+)"}
                                   << QStringList{"FICHIER", "--format", "--level", "--secondary"};
        // image-flip must show its own --direction choices and none of the text or format options.
        QTest::newRow("added image tool")
            << "image-flip"
            << QStringList{"tobrix run image-flip FICHIER…", "--direction D", "Sens (choix : horizontal, vertical)"}
            << QStringList{"--text", "--format"};
        // --decode is a toggle and takes no value, and base64 does not read --secondary.
        QTest::newRow("toggle") << "base64" << QStringList{"--decode", "Mode décodage"} << QStringList{"--secondary"};
        // Folder tools show DOSSIER in their usage line and have no "Fichiers acceptés" line.
        QTest::newRow("folder tool") << "folder-size-analyzer"
                                     << QStringList{"tobrix run folder-size-analyzer DOSSIER [options]",
                                                    "Entrée : un DOSSIER"}
                                     << QStringList{"FICHIER", "Fichiers acceptés"};
        QTest::newRow("folder tool of the module")
            << "archive-creator" << QStringList{"tobrix run archive-creator DOSSIER [options]"}
            << QStringList{"FICHIER"};
        // The dictation tool's help describes how recording stops, with no "not yet available"
        // text.
        QTest::newRow("dictation") << "speak-to-text"
                                   << QStringList{"Dictée : enregistre le micro par défaut jusqu'à Entrée ou Ctrl+C"}
                                   << QStringList{"arrive bientôt", "Pas encore disponible"};
        // An AI tool says how its provider is chosen; a local tool does not.
        QTest::newRow("AI tool") << "summarize-text"
                                 << QStringList{"IA : le fournisseur est la clé tobrix.ai.provider",
                                                "ollama (par défaut, local, sans compte)",
                                                "tobrix.ai.ollama.model",
                                                "OLLAMA_HOST",
                                                "tobrix.ai.cloud.base, tobrix.ai.cloud.model",
                                                "TOBRIX_API_BASE",
                                                "Tobrix/Tobrix.conf"}
                                 << QStringList{"Compte"};
        QTest::newRow("pdf-sign") << "pdf-sign"
                                  << QStringList{"--certificate F", "--password MDP", "Mot de passe du certificat",
                                                 "--invisible", "--page N"}
                                  << QStringList{"arrive bientôt", "--text"};
    }

    // Help after a tool id goes to standard output with status 0 and nothing on standard error.
    // Each failed check prints the text it looked for, a separator and the whole help.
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

    // An option the tool does not read is ignored with a warning; the run goes on. The tool's own
    // option is taken under its name and under its former spelling (--secondary).
    void unusedOptionIsAWarning_data() {
        // Each row gives the count flag under one of its two spellings.
        QTest::addColumn<QString>("flag");
        QTest::newRow("named flag") << "--count";
        QTest::newRow("former spelling") << "--secondary";
    }
    // uuid-generator does not read --level: standard error must hold exactly one warning about it,
    // and the run still asks for 2 ids through the row's flag.
    void unusedOptionIsAWarning() {
        QFETCH(QString, flag);
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("uuid-generator"), QStringLiteral("--level"),
                                  QStringLiteral("strong"), flag, QStringLiteral("2")});
        QCOMPARE(p.exitCode, 0);
        QCOMPARE(p.err.trimmed(),
                 QStringLiteral("Attention : « UUID Generator » ne lit pas l'option --level ; elle est ignorée."));
        // Three newlines, the summary and two ids, show that the value 2 was read under both
        // spellings.
        QCOMPARE(p.out.count(u'\n'), 3); // the summary and two ids
    }

    // Every tool that had a second field takes it under a name of its own; the general help lists
    // the new names, not the former one.
    void namedFlagsReplaceTheSecondField() {
        // The general help must list every tool's named flags.
        const auto help = runTobrix({QStringLiteral("--help")});
        for (const char *flag : {"--pattern", "--count", "--language", "--expected", "--style", "--network"})
            QVERIFY2(help.out.contains(QLatin1String(flag)), flag);
        // --secondary is still accepted by unusedOptionIsAWarning, but it must not appear in the
        // help.
        QVERIFY(!help.out.contains(QStringLiteral("--secondary")));
        // [0-9]+ on "a1b22" matches "1" and then "22", printed one per line after the summary.
        const auto regex = runTobrix({QStringLiteral("run"), QStringLiteral("regex-tester"), QStringLiteral("--text"),
                                      QStringLiteral("a1b22"), QStringLiteral("--pattern"), QStringLiteral("[0-9]+")});
        QCOMPARE(regex.exitCode, 0);
        QVERIFY2(regex.out.trimmed().endsWith(QStringLiteral("\n1\n22")), qPrintable(regex.out));
        // A --network value outside its choices is a usage error, and the message lists the
        // allowed choices.
        const auto network = runTobrix({QStringLiteral("run"), QStringLiteral("social-post"), QStringLiteral("--text"),
                                        QStringLiteral("x"), QStringLiteral("--network"), QStringLiteral("Myspace")});
        QCOMPARE(network.exitCode, 2);
        QVERIFY2(network.err.startsWith(QStringLiteral(
                     "Valeur « Myspace » invalide pour --network (choix : LinkedIn, X, Instagram, Facebook).\n")),
                 qPrintable(network.err));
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
        // Starts the binary with no arguments. The /proc exe link of the same process id is polled
        // until it names tobrix-window, so the process itself now runs the window program; this
        // check needs Linux /proc.
        QProcess window;
        // The child's standard error goes straight to the test's own; its standard output stays
        // captured and unread.
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QStringLiteral(TOBRIX_BINARY), {});
        QVERIFY(window.waitForStarted());
        const QString exe = QStringLiteral("/proc/%1/exe").arg(window.processId());
        // QTRY retries for up to 10 s, because the handover to the window program takes some time.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QFileInfo(exe).symLinkTarget()).fileName(), QStringLiteral("tobrix-window"),
                                  10000);
        // The window program must still be running, not have started and exited at once. It is
        // killed and waited for so that no process outlives the test.
        QCOMPARE(window.state(), QProcess::Running);
        window.kill();
        window.waitForFinished();

        // ldd lists the libraries the entry binary links: Qt Core must be there, Qt Quick must
        // not.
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
        // expected is text the command's standard output must contain, which shows the command
        // really ran.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list") << QStringList{QStringLiteral("list")} << QStringLiteral("uuid-generator");
        QTest::newRow("developer tool") << QStringList{QStringLiteral("run"), QStringLiteral("base64"),
                                                       QStringLiteral("--text"), QStringLiteral("Tobrix")}
                                        << QStringLiteral("VG9icml4");
        // Options of a family that lives in the module are explained from the catalogue.
        // Without a window on the bus there is nothing queued; D-Bus is all it loads.
        QTest::newRow("runs") << QStringList{QStringLiteral("runs")} << QStringLiteral("Aucun traitement");
        QTest::newRow("help of an image tool")
            << QStringList{QStringLiteral("run"), QStringLiteral("image-resize"), QStringLiteral("--help")}
            << QStringLiteral("Largeur (px) (ex. 1920)");
    }

    // With LD_DEBUG=files, the dynamic loader reports every file it opens on the child's standard
    // error, both linked and opened at run time. The absence of each heavy name proves neither
    // kind of load happened. The libQt6Core check proves a report was written at all; otherwise an
    // empty standard error would pass.
    void lightCommandsLoadNoHeavyLibrary() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // Set in the test's own environment so the child inherits it, and removed at once after
        // the run.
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

    // A command that opens the tools module loads each of our shared libraries once: the module
    // uses the program's copy (one copy of their state per process) instead of carrying its own.
    void moduleSharesTheProgramsLibraries() {
        // The loader's report goes to a file: standard error is closed to libraries during a run.
        QTemporaryDir reports;
        // The moduleSharesTheProgramsLibraries test sends the loader's report to files instead of
        // standard error.
        qputenv("LD_DEBUG", "files");
        // glibc writes one report per process, named with this prefix plus the process id, so
        // every file in the folder is read and joined.
        qputenv("LD_DEBUG_OUTPUT", QFile::encodeName(reports.filePath(QStringLiteral("ld"))));
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("link-cleaner"), QStringLiteral("--text"),
                                  QStringLiteral("https://exemple.fr/p?utm_source=a&id=7")});
        // Both variables are removed at once so that later runs write no reports.
        qunsetenv("LD_DEBUG");
        qunsetenv("LD_DEBUG_OUTPUT");
        QCOMPARE(p.exitCode, 0);
        QVERIFY2(p.out.contains(QLatin1String("https://exemple.fr/p?id=7")), qPrintable(p.out));
        QString loaded;
        for (const QFileInfo &report : QDir(reports.path()).entryInfoList(QDir::Files)) {
            QFile f(report.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            loaded += QString::fromUtf8(f.readAll());
        }
        // The module must really have been opened; otherwise the single-load counts below would
        // prove nothing.
        QVERIFY2(loaded.contains(QLatin1String("tobrix_tools.so")), "the module was not opened");
        QProcess readelf;
        // readelf -d prints the module's dynamic section, where each linked library appears as
        // "Shared library: [name]".
        readelf.start(QStringLiteral("readelf"),
                      {QStringLiteral("-d"),
                       QFileInfo(QStringLiteral(TOBRIX_BINARY)).dir().filePath(QStringLiteral("tobrix_tools.so"))});
        QVERIFY(readelf.waitForFinished(30000));
        const QString needed = QString::fromUtf8(readelf.readAllStandardOutput());
        // For each of the library names: exactly one "generating link map" line in loader
        // namespace [0] shows it was loaded once in the process, and its listing in the module
        // shows the module links to the program's copy.
        for (const char *library : {"libtobrix_base.so", "libtobrix_desktop.so", "libtobrix_toolkit.so"}) {
            const QString name = QStringLiteral("file=") + QLatin1String(library) + QStringLiteral(" [0];");
            QVERIFY2(loaded.count(name + QStringLiteral("  generating link map")) == 1, library);
            QVERIFY2(needed.contains(QStringLiteral("Shared library: [") + QLatin1String(library) + u']'), library);
        }
    }

    // With --json, a failure is a JSON object on standard output too, and the status is kept.
    void jsonFailures_data() {
        // kind is the error's machine-readable category; message is matched as a prefix, as in
        // failuresAndUsageErrors.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("tool refuses") << QStringList{"run", "json-formatter", "--text", "{", "--json"} << 1
                                      << "badInput"
                                      << "JSON invalide : ";
        QTest::newRow("missing file") << QStringList{"run", "hash-generator", "/nonexistent/x.bin", "--json"} << 1
                                      << "fileNotFound"
                                      << "Fichier introuvable : /nonexistent/x.bin";
        // pdf-sign and hash-generator with no file both give noInput, with the same message.
        QTest::newRow("nothing to sign") << QStringList{"run", "pdf-sign", "--json"} << 1 << "noInput"
                                         << "Aucun fichier à traiter.";
        QTest::newRow("nothing to do") << QStringList{"run", "hash-generator", "--json"} << 1 << "noInput"
                                       << "Aucun fichier à traiter.";
        // A usage error under --json keeps status 2 and has kind "usage".
        QTest::newRow("unknown tool") << QStringList{"run", "make-coffee", "--json"} << 2 << "usage"
                                      << "Outil inconnu : make-coffee";
    }
    void jsonFailures() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const auto p = runTobrix(args);
        QCOMPARE(p.exitCode, status);
        // The parse result is checked explicitly, because a failed parse gives an empty object and
        // the keys check below would report it less clearly.
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(p.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(p.out));
        // The only top-level key is "error", so a failure never mixes in partial result fields.
        QCOMPARE(o.keys(), QStringList{QStringLiteral("error")});
        const QJsonObject e = o[QStringLiteral("error")].toObject();
        QCOMPARE(e[QStringLiteral("kind")].toString(), kind);
        QVERIFY2(e[QStringLiteral("message")].toString().startsWith(message), qPrintable(p.out));
        // People still read the French text on standard error.
        QVERIFY2(p.err.startsWith(message), qPrintable(p.err));
    }

    // Text from outside printed to a terminal has its control characters shown, not obeyed: a
    // window title, a cleared screen, the clipboard (OSC 52), a bell, a right-to-left override.
    // Printed to a pipe or a file, the same text is left as it is.
    void terminalSeesEscapes_data() {
        // payload is the raw bytes the tool outputs after decoding; shown is what a terminal must
        // display in their place.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("shown");
        // The literal is split after \x07 because a C hex escape goes on through hex digits, and
        // "b" would otherwise become part of the escape.
        QTest::newRow("window title and bell") << QByteArray("a\x1b]0;pwned\x07"
                                                             "b")
                                               << "a\\x1b]0;pwned\\x07b";
        QTest::newRow("clear screen") << QByteArray("\x1b[2J\x1b[H") << "\\x1b[2J\\x1b[H";
        QTest::newRow("clipboard") << QByteArray("\x1b]52;c;ZXZpbA==\x1b\\") << "\\x1b]52;c;ZXZpbA==\\x1b\\";
        QTest::newRow("C1 CSI and DEL") << QByteArray("x\xc2\x9b"
                                                      "2Jy\x7f")
                                        << "x\\u009b2Jy\\u007f";
        QTest::newRow("right-to-left override") << QByteArray("abc\xe2\x80\xaetxt.exe") << "abc\\u202etxt.exe";
        QTest::newRow("isolate") << QByteArray("\xe2\x81\xa7x\xe2\x81\xa9") << "\\u2067x\\u2069";
        // The length 8 is explicit because of the NUL. A lone CR is shown as \x0d, while the CR of
        // the final CRLF is not escaped.
        QTest::newRow("nul and carriage return") << QByteArray("a\0b\rc\r\nd", 8) << "a\\x00b\\x0dc\nd";
        // Tab and line feed pass through unchanged.
        QTest::newRow("tab and line feed stay") << QByteArray("a\tb\nc") << "a\tb\nc";
    }
    // The payload is base64-encoded so that every byte, including NUL, reaches the tool as a plain
    // ASCII argument; the base64 tool then decodes it back.
    void terminalSeesEscapes() {
        QFETCH(QByteArray, payload);
        QFETCH(QString, shown);
        const QString encoded = QString::fromLatin1(payload.toBase64());
        const QStringList args{QStringLiteral("run"), QStringLiteral("base64"), QStringLiteral("--decode"),
                               QStringLiteral("--text"), encoded};

        // On a pseudo-terminal (script(1) gives the command one); it turns "\n" into "\r\n".
        QProcess script;
        // The binary path and the payload are passed through the environment and quoted in the
        // shell command, so the shell interprets none of their bytes.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOBRIX"), QStringLiteral(TOBRIX_BINARY));
        env.insert(QStringLiteral("PAYLOAD"), encoded);
        script.setProcessEnvironment(env);
        // script -q runs quietly, -e returns the child's exit status, -c gives the command, and
        // /dev/null discards the typescript; </dev/null keeps the tool from waiting on terminal
        // input.
        script.start(QStringLiteral("script"),
                     {QStringLiteral("-qec"),
                      QStringLiteral("exec \"$TOBRIX\" run base64 --decode --text \"$PAYLOAD\" </dev/null"),
                      QStringLiteral("/dev/null")});
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitCode(), 0);
        // Replacing CRLF undoes the pseudo-terminal's newline translation before the comparison.
        const QString terminal =
            QString::fromUtf8(script.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(terminal, QStringLiteral("Décodé depuis Base64.\n") + shown + u'\n');

        // To a pipe, the bytes as they are.
        const auto piped = runTobrix(args);
        QCOMPARE(piped.exitCode, 0);
        QCOMPARE(piped.out.toUtf8(), QByteArray("Décodé depuis Base64.\n") + payload + '\n');
    }

    // Standard error too: a file name is outside text.
    void terminalSeesEscapesOnStandardError() {
        // The same setup as terminalSeesEscapes, aimed at standard error. "2>&1 >/dev/null" first
        // points standard error at the terminal and then sends standard output (the JSON) away;
        // the opposite order would discard both.
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOBRIX"), QStringLiteral(TOBRIX_BINARY));
        // The file name holds ESC and BEL and does not exist, so the fileNotFound message repeats
        // it.
        env.insert(QStringLiteral("NAME"), QStringLiteral("/nonexistent/\x1b]0;pwned\x07.bin"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                                QStringLiteral("exec \"$TOBRIX\" run hash-generator \"$NAME\" --json "
                                                               "2>&1 >/dev/null </dev/null"),
                                                QStringLiteral("/dev/null")});
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(script.readAllStandardOutput()).trimmed(),
                 QStringLiteral("Fichier introuvable : /nonexistent/\\x1b]0;pwned\\x07.bin"));
        // The JSON of a pipe escapes the text its own way and keeps it whole.
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("hash-generator"),
                                  QStringLiteral("/nonexistent/\x1b]0;pwned\x07.bin"), QStringLiteral("--json")});
        QVERIFY2(p.out.contains(QStringLiteral("\\u001b]0;pwned\\u0007.bin")), qPrintable(p.out));
        QCOMPARE(QJsonDocument::fromJson(p.out.toUtf8())[QStringLiteral("error")][QStringLiteral("message")].toString(),
                 QStringLiteral("Fichier introuvable : /nonexistent/\x1b]0;pwned\x07.bin"));
    }

    // GNU timeout, a session's end or a shell send SIGTERM to the run and again to its group: the
    // second request must not end the process in the middle of its clean-up. Sent a few
    // milliseconds apart (closer ones merge into one), and through timeout itself.
    void terminationRequestedTwiceStillCleans_data() {
        // gapMs is the delay between the two SIGTERMs; -1 selects the GNU timeout path instead.
        QTest::addColumn<int>("gapMs");
        QTest::newRow("20 ms apart") << 20;
        QTest::newRow("2 ms apart") << 2;
        QTest::newRow("GNU timeout") << -1;
    }
    void terminationRequestedTwiceStillCleans() {
        QFETCH(int, gapMs);
        QTemporaryDir dir;
        // ffmpeg makes a 60-second test video so that compressing it lasts long enough to be
        // interrupted.
        const QString in = dir.filePath(QStringLiteral("long.mp4"));
        QProcess make;
        make.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                    QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=30:duration=60"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                    QStringLiteral("ultrafast"), in});
        QVERIFY(make.waitForFinished(120000) && make.exitCode() == 0);
        QProcess run;
        if (gapMs < 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("timeout")).isEmpty())
                QSKIP("GNU timeout is missing");
            // timeout sends SIGTERM after 2.5 s, and 124 is its own status for a command it had to
            // stop.
            run.start(QStringLiteral("timeout"), {QStringLiteral("2.5"), QStringLiteral(TOBRIX_BINARY),
                                                  QStringLiteral("run"), QStringLiteral("video-compress"), in});
            QVERIFY(run.waitForFinished(60000));
            QCOMPARE(run.exitCode(), 124); // timed out, as meant
        } else {
            run.start(QStringLiteral(TOBRIX_BINARY), {QStringLiteral("run"), QStringLiteral("video-compress"), in});
            // Once ffmpeg has begun writing, the run is well under way.
            const QString out = dir.filePath(QStringLiteral("long compressé.mp4"));
            // Waits up to 30 s until the output file has data, so the signals arrive while the
            // work is under way.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 30000);
            ::kill(pid_t(run.processId()), SIGTERM);
            QThread::msleep(gapMs);
            ::kill(pid_t(run.processId()), SIGTERM);
            QVERIFY(run.waitForFinished(30000));
            // NormalExit with 130 shows the program handled both signals and exited itself,
            // instead of being killed by the second one.
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.exitCode(), 130);
        }
        // The cancellation message must appear exactly once.
        QCOMPARE(QString::fromUtf8(run.readAllStandardError()), QStringLiteral("Traitement annulé.\n"));
        // Only the input must remain: the clean-up removed the partial output despite the second
        // signal.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("long.mp4")});
    }

    // Clears every permission bit on a file, then expects status 1 and a "Fichier illisible"
    // message.
    void unreadableFileIsReported() {
        QTemporaryDir dir;
        const QString path = TestSupport::writeFile(dir.filePath(QStringLiteral("secret.bin")), "x");
        QFile::setPermissions(path, QFileDevice::Permissions());
        const auto p = runTobrix({QStringLiteral("run"), QStringLiteral("hash-generator"), path});
        // The skip comes after the run: a root user can still read the file, and the check tells
        // that case apart.
        if (QFileInfo(path).isReadable())
            QSKIP("running as root: every file is readable");
        QCOMPARE(p.exitCode, 1);
        QVERIFY(p.err.startsWith(QStringLiteral("Fichier illisible")));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so the test itself loads no GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
