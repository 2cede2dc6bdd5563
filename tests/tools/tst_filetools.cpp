/*
 * Exercises the file tools end to end: each test builds a tree in a temporary folder, hands it to
 * a tool by id and checks the text, summary, outputs and time saved, or the French error message,
 * that come back. runTool is the common path: each path is inspected into a DroppedFile, then
 * ToolRunner::run runs the registered tool with the given options, and failure turns a thrown
 * TobrixError into its description. The trash is redirected into a private home set up once in
 * initTestCase, so trashCount sees only what these tests put there. A few tests launch the tobrix
 * binary instead, dropping to an unprivileged user when run as root so that permission bits apply.
 */
#include "core/digest.h"
#include "core/fileinspector.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::writeFile;

namespace {

using TestSupport::readAll;

// Inspects every path in order, so the tool sees the same DroppedFile list a drop would give; the
// registry entry is dereferenced without a check, so id must name a registered tool.
ToolResult runTool(const QString &id, const QStringList &paths, const ToolOptions &o = {}) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return ToolRunner::run(*ToolRegistry::tool(id), files, o);
}

// Returns the description of the TobrixError the run throws, or a sentinel text when the run
// succeeds, so a QCOMPARE against the expected message prints either the wrong message or the fact
// that nothing failed.
QString failure(const QString &id, const QStringList &paths, const ToolOptions &o = {}) {
    try {
        runTool(id, paths, o);
    } catch (const TobrixError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// Options holding only the confirmation flag: with false the tools that move or delete give a
// preview, with true they act.
ToolOptions applying(bool apply) {
    ToolOptions o;
    o.set(QStringLiteral("applyDelete"), apply);
    return o;
}

// A file whose name is not valid UTF-8: only reachable through its raw bytes.
void writeRawName(const QString &dir, const QByteArray &name, const QByteArray &bytes) {
    // Built from the encoded folder and the raw name bytes, never through QString, so bytes that
    // are not UTF-8 reach the file system unchanged.
    const QByteArray path = QFile::encodeName(dir) + '/' + name;
    // POSIX open creates or truncates the file with mode 0644, going around Qt's file-name
    // conversion.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // A short write fails the test; a failing QVERIFY or QCOMPARE here only returns from this void
    // helper, so the caller keeps running.
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// Runs tobrix as an unprivileged user when the tests run as root, so that permission bits bite.
TestSupport::Process runUnprivileged(const QStringList &args) {
    // Not root: permission bits already apply, so the binary runs as is.
    if (::geteuid() != 0)
        return TestSupport::runTobrix(args);
    QProcess p;
    // setpriv switches the real and effective user and group to the fixed ids given and drops
    // extra groups before starting the binary with the same arguments.
    p.start(QStringLiteral("setpriv"),
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(TOBRIX_BINARY)} + args);
    // Waits up to a minute; the exit code and both output streams are read afterwards and decoded
    // as UTF-8.
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestFileTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // The items in the user's trash (this test's home).
    int trashCount() const {
        // Counts every entry, hidden ones too, under Trash/files of the data location; a trashed
        // folder counts once, however many files it holds.
        return int(
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());
    }

private Q_SLOTS:
    void initTestCase() {
        // Must run before any tool call so that the data location, and with it the trash, points
        // into m_home.
        TestSupport::isolateUserFolders(m_home);
        // Test mode also keeps QStandardPaths away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
    }

    void noInput_data() {
        QTest::addColumn<QString>("id");
        // Every tool that takes dropped files, each row named by its id.
        for (const char *id : {"folder-size-analyzer", "disk-space-helper", "duplicate-finder", "file-cleaner",
                               "smart-folder-organizer", "checksum-verify", "batch-rename"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }
    void noInput() {
        QFETCH(QString, id);
        // Every option the tool has set, so that none of them stands in for the missing input.
        ToolOptions o = ToolRunner::optionsFor(id);
        // Confirmation and a pasted digest are set as well, so neither a destructive run nor the
        // checksum path can get ahead of the empty-input check.
        o.set(QStringLiteral("applyDelete"), true);
        o.set(QStringLiteral("expected"), QStringLiteral("abc"));
        // Every tool must refuse an empty list with the same message.
        QCOMPARE(failure(id, {}, o), QStringLiteral("Aucun fichier à traiter."));
    }

    // Sizes count every regular file at any depth, never through links; 30 entries show 25 lines.
    void folderSize() {
        QTemporaryDir tmp;
        // The folder name holds spaces and guillemets, which the header line must show as is.
        const QString root = tmp.path() + QStringLiteral("/Mes « dossiers »");
        // big totals 3000 + 2000 + 1000 = 6000 bytes, the hidden file included, shown below as 6
        // Ko.
        writeFile(root + QStringLiteral("/big/a.bin"), QByteArray(3000, 'a'));
        writeFile(root + QStringLiteral("/big/deep/er/b.bin"), QByteArray(2000, 'b'));
        writeFile(root + QStringLiteral("/big/.hidden"), QByteArray(1000, 'h'));
        // A link back to big would loop, and a link to a.bin would count its 3000 bytes again, if
        // links were followed.
        QVERIFY(QFile::link(root + QStringLiteral("/big"), root + QStringLiteral("/big/deep/loop")));
        QVERIFY(QFile::link(root + QStringLiteral("/big/a.bin"), root + QStringLiteral("/big/deep/alias.bin")));
        // Nested deeper than the descriptor limit set below: a walk keeping each level open would fail.
        QString deep = root + QStringLiteral("/nest");
        // 100 nested levels, against the 64-descriptor limit set in the loop below.
        for (int i = 0; i < 100; ++i)
            deep += QStringLiteral("/d");
        QVERIFY(QDir().mkpath(deep));
        // nest holds only these 4600 bytes, shown below as 5 Ko.
        writeFile(deep + QStringLiteral("/end.bin"), QByteArray(4600, 'e'));
        // f00 to f27 hold 10 to 37 bytes, so with big and nest the root has 30 entries and the
        // list, largest first, must be cut after 25.
        for (int i = 0; i < 28; ++i)
            writeFile(root + QStringLiteral("/f%1.txt").arg(i, 2, 10, QChar(u'0')), QByteArray(10 + i, 'x'));
        // Guards the count the summary is checked against.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 30);

        // Dropping a file inside the folder analyzes that folder, so both runs must give the same
        // report.
        for (const QString &dropped : QStringList{root, root + QStringLiteral("/f00.txt")}) {
            // The descriptor limit is lowered only around the run and restored right after it, so
            // the test framework keeps its usual limit.
            struct rlimit saved;
            QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
            struct rlimit low = saved;
            // 64 open descriptors, fewer than the 100 levels under nest.
            low.rlim_cur = 64;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
            const ToolResult r = runTool(QStringLiteral("folder-size-analyzer"), {dropped});
            ::setrlimit(RLIMIT_NOFILE, &saved);
            QCOMPARE(r.summary, QStringLiteral("30 éléments analysés."));
            QCOMPARE(r.secondsSaved, 60.0);
            QVERIFY(r.outputs.isEmpty());
            const QStringList lines = r.text->split(u'\n');
            // A header, a blank line, then 25 of the 30 entries.
            QCOMPARE(lines.size(), 2 + 25);
            QCOMPARE(lines[0], QStringLiteral("📁 Mes « dossiers »"));
            QCOMPARE(lines[1], QString());
            // Entries go largest first: 6000, 4600, then f27 at 37 bytes; each name starts after
            // the size padded to 12 and two spaces.
            QCOMPARE(lines[2], QStringLiteral("6 Ko          big"));
            QCOMPARE(lines[3], QStringLiteral("5 Ko          nest"));
            QCOMPARE(lines[4], QStringLiteral("37 octets     f27.txt"));
            // The 25th entry, lines[26], is 22 places after f27, that is f05 at 15 bytes; f04 to
            // f00 are cut.
            QCOMPARE(lines[26], QStringLiteral("15 octets     f05.txt"));
        }
        // The disk-space helper gives the same summary for the same folder.
        QCOMPARE(runTool(QStringLiteral("disk-space-helper"), {root}).summary, QStringLiteral("30 éléments analysés."));
    }

    // Every folder's total is du's apparent size with hard links counted at each name (-l), less
    // the sizes of the folders and links themselves: links are never followed, and a file seen
    // under two names counts twice.
    void folderSizeAgreesWithDu() {
        QTemporaryDir tmp;
        const QString root = tmp.path() + QStringLiteral("/racine");
        // 5 MB outside the root, reachable from it only through a link.
        const QString outside = writeFile(tmp.path() + QStringLiteral("/dehors.bin"), QByteArray(5'000'000, 'o'));
        writeFile(root + QStringLiteral("/photos/a.jpg"), QByteArray(300'000, 'a'));
        writeFile(root + QStringLiteral("/photos/2024/.b"), QByteArray(41'000, 'b'));
        writeFile(root + QStringLiteral("/photos/2024/vide"), QByteArray());
        // One link to a file outside and one to a folder above the root; neither may add to any
        // total.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/photos/2024/dehors")));
        QVERIFY(QFile::link(tmp.path(), root + QStringLiteral("/photos/haut")));
        // Hard links: a-bis.jpg inside photos, lien-dur.jpg at the root, outside every folder
        // checked below.
        QVERIFY(::link(QFile::encodeName(root + QStringLiteral("/photos/a.jpg")).constData(),
                       QFile::encodeName(root + QStringLiteral("/photos/2024/a-bis.jpg")).constData()) == 0);
        QVERIFY(::link(QFile::encodeName(root + QStringLiteral("/photos/a.jpg")).constData(),
                       QFile::encodeName(root + QStringLiteral("/lien-dur.jpg")).constData()) == 0);
        // profond holds only 2500 bytes, at the bottom of 40 nested folders.
        QString deep = root + QStringLiteral("/profond");
        for (int i = 0; i < 40; ++i)
            deep += QStringLiteral("/n") + QString::number(i);
        writeFile(deep + QStringLiteral("/fond.txt"), QByteArray(2500, 'f'));
        // An empty folder, whose total must come out as zero both ways.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/vide")));

        // Runs a program and sums the number before the first tab on each output line; the empty
        // last line adds 0.
        const auto numbers = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.start(program, args);
            p.waitForFinished(30000);
            qint64 sum = 0;
            for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
                sum += line.split('\t').first().toLongLong();
            return sum;
        };
        const QStringList lines = runTool(QStringLiteral("folder-size-analyzer"), {root}).text->split(u'\n');
        for (const char *name : {"photos", "profond", "vide"}) {
            const QString folder = QString::fromUtf8(name);
            const QString path = root + u'/' + folder;
            // -s gives one total, -b apparent bytes, -l counts hard links at each name.
            const qint64 du = numbers(QStringLiteral("du"), {QStringLiteral("-sbl"), path});
            // find prints the size of the folder itself and of every folder and link under it,
            // which du includes and the tool does not.
            const qint64 own = numbers(QStringLiteral("find"),
                                       {path, QStringLiteral("("), QStringLiteral("-type"), QStringLiteral("d"),
                                        QStringLiteral("-o"), QStringLiteral("-type"), QStringLiteral("l"),
                                        QStringLiteral(")"), QStringLiteral("-printf"), QStringLiteral("%s\n")});
            // The line the tool should print, built with the same formatting: size padded to 12,
            // two spaces, the name.
            const QString expected = Formats::bytes(du - own).leftJustified(12, u' ') + QStringLiteral("  ") + folder;
            // On failure the message shows the expected line followed by the whole report.
            QVERIFY2(lines.contains(expected), qPrintable(expected + u'\n' + lines.join(u'\n')));
        }
        // 300 000 bytes under two names, 41 000 hidden; the 5 MB behind a link stay out.
        QVERIFY(lines.contains(QStringLiteral("641 Ko        photos")));
    }

    void folderSizeEmpty() {
        QTemporaryDir tmp;
        const QString root = tmp.path() + QStringLiteral("/vide");
        QVERIFY(QDir().mkpath(root));
        // An empty folder gives the header and a blank line with no entries, and a count of zero.
        const ToolResult r = runTool(QStringLiteral("folder-size-analyzer"), {root});
        QCOMPARE(*r.text, QStringLiteral("📁 vide\n\n"));
        QCOMPARE(r.summary, QStringLiteral("0 éléments analysés."));
    }

    // Same size and content make a group; empty files and same-size twins with other bytes do not.
    void duplicates() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        const QByteArray thousand(1000, 'k');
        // Names with quotes, a leading dash and a byte that is not UTF-8 must reach the tool and
        // its listing.
        writeFile(root + QStringLiteral("/a/it's \"one\".bin"), thousand);
        writeFile(root + QStringLiteral("/b/-two.bin"), thousand);
        writeRawName(root, "three\xff.bin", thousand);
        // Same size as the three above, differing only in the last byte.
        writeFile(root + QStringLiteral("/c/other.bin"), QByteArray(999, 'k') + 'z');
        // Past the first block: equal beginnings are not enough, equal files of any size are found.
        const QByteArray large = QByteArray(9999, 'L');
        // 10000 bytes each: late1 and late2 differ only in the last byte, big1 and big2 match.
        writeFile(root + QStringLiteral("/late1.bin"), large + '1');
        writeFile(root + QStringLiteral("/late2.bin"), large + '2');
        writeFile(root + QStringLiteral("/big1.bin"), large + 'B');
        writeFile(root + QStringLiteral("/big2.bin"), large + 'B');
        // A four-byte pair, the smallest group here.
        writeFile(root + QStringLiteral("/x1.txt"), "pair");
        writeFile(root + QStringLiteral("/x2.txt"), "pair");
        // Two empty files are equal but never form a group.
        writeFile(root + QStringLiteral("/empty1"), {});
        writeFile(root + QStringLiteral("/empty2"), {});
        // A link to x1.txt is not a third member of its group.
        QVERIFY(QFile::link(root + QStringLiteral("/x1.txt"), root + QStringLiteral("/link.txt")));
        // Names of one file: deleting one frees nothing, so they are neither a group nor a saving.
        const QString photo = writeFile(root + QStringLiteral("/photos/IMG_0001.jpg"), QByteArray(5000, 'p'));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/backup")));
        // backup/IMG_0001.jpg becomes a second name of the same file.
        QCOMPARE(::link(QFile::encodeName(photo).constData(),
                        QFile::encodeName(root + QStringLiteral("/backup/IMG_0001.jpg")).constData()),
                 0);

        const ToolResult r = runTool(QStringLiteral("duplicate-finder"), {root});
        // The count matches the three groups: the 1000-byte trio, big1 and big2, and x1 and x2.
        QCOMPARE(r.summary, QStringLiteral("3 doublon(s) détecté(s)."));
        QCOMPARE(r.secondsSaved, 120.0);
        // 12 Ko is 2 × 1000 + 10000 + 4 = 12004 bytes, each group's size times its members less
        // one; the name that is not UTF-8 is shown with U+FFFD.
        QCOMPARE(*r.text, QStringLiteral("3 groupe(s) de doublons · 12 Ko récupérables\n\n"
                                         "  • a/it's \"one\".bin\n  • b/-two.bin\n  • three\uFFFD.bin\n\n"
                                         "  • big1.bin\n  • big2.bin\n\n  • x1.txt\n  • x2.txt"));

        // A real copy beside the two names of the photo makes one group of two files, each shown
        // by its path from the dropped folder.
        writeFile(root + QStringLiteral("/copie/IMG_0001.jpg"), QByteArray(5000, 'p'));
        // With copie the photo group adds 5000 bytes: 12004 + 5000 = 17004, shown as 17 Ko, across
        // four groups.
        const ToolResult withCopy = runTool(QStringLiteral("duplicate-finder"), {root});
        QCOMPARE(withCopy.summary, QStringLiteral("4 doublon(s) détecté(s)."));
        QVERIFY2(withCopy.text->startsWith(QStringLiteral("4 groupe(s) de doublons · 17 Ko récupérables")),
                 qPrintable(*withCopy.text));
        // Only one name of the hard-linked pair appears, next to the real copy.
        QVERIFY2(withCopy.text->contains(QStringLiteral("\n\n  • backup/IMG_0001.jpg\n  • copie/IMG_0001.jpg\n\n")),
                 qPrintable(*withCopy.text));
        // Finding duplicates removes nothing.
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/x2.txt")));
        // QDir cannot name it, so the temporary folder could not remove it.
        QCOMPARE(::unlink(QByteArray(QFile::encodeName(root) + "/three\xff.bin").constData()), 0);

        // A second folder whose two files differ; dropping one of them scans its folder and finds
        // no group.
        QTemporaryDir none;
        writeFile(none.path() + QStringLiteral("/a"), "1");
        writeFile(none.path() + QStringLiteral("/b"), "2");
        const ToolResult n = runTool(QStringLiteral("duplicate-finder"), {none.path() + QStringLiteral("/a")});
        QCOMPARE(*n.text, QStringLiteral("Aucun doublon trouvé. ✅"));
        QCOMPARE(n.summary, QStringLiteral("0 doublon(s) détecté(s)."));
    }

    // Nothing is deleted without confirmation; with it every junk file goes, 50 names are shown.
    void cleaner() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        // 56 one-byte .tmp files under sub, j00 to j55.
        for (int i = 0; i < 56; ++i)
            writeFile(root + QStringLiteral("/sub/j%1.tmp").arg(i, 2, 10, QChar(u'0')), "x");
        // With .DS_Store, Thumbs.db, .localized and the empty file, 60 files are junk.
        writeFile(root + QStringLiteral("/.DS_Store"), "x");
        writeFile(root + QStringLiteral("/sub/Thumbs.db"), "x");
        writeFile(root + QStringLiteral("/deep/.localized"), "x");
        writeFile(root + QStringLiteral("/empty.txt"), {});
        // Names that must stay: an upper-case extension, a name that is only the extension, and
        // Thumbs.db with a further suffix.
        const QStringList kept{"/keep.txt", "/Upper.TMP", "/.tmp", "/Thumbs.db.bak"};
        for (const QString &k : kept)
            writeFile(root + k, "data");
        // A link named like junk and pointing at junk is itself left alone.
        QVERIFY(QFile::link(root + QStringLiteral("/empty.txt"), root + QStringLiteral("/link.tmp")));
        // Version control keeps empty files it needs: its folders are never entered.
        const QStringList vcs{"/vendored/.git/FETCH_HEAD", "/vendored/.git/refs/heads/.keep", "/sub/.hg/x.tmp",
                              "/.svn/tmp/Thumbs.db"};
        for (const QString &v : vcs)
            writeFile(root + v, {});

        // Dropping a file inside the folder previews the whole folder.
        const ToolResult preview = runTool(QStringLiteral("file-cleaner"), {root + QStringLiteral("/keep.txt")});
        QCOMPARE(preview.summary, QStringLiteral("60 fichier(s) inutiles trouvés."));
        // Each file by its path from the dropped folder, in walk order; a cut list says what it leaves out.
        QVERIFY2(preview.text->startsWith(
                     QStringLiteral("À mettre à la corbeille (activez « Confirmer la suppression ») :\n\n"
                                    "  • .DS_Store\n  • deep/.localized\n  • empty.txt\n"
                                    "  • sub/Thumbs.db\n  • sub/j00.tmp\n")),
                 qPrintable(*preview.text));
        // The four names outside j*, plus j00 to j45, make 50 bullets; j46 to j55 are the 10 left
        // out.
        QCOMPARE(preview.text->count(QStringLiteral("  • ")), 50);
        QVERIFY2(preview.text->endsWith(QStringLiteral("  • sub/j45.tmp\n… et 10 autres")), qPrintable(*preview.text));
        // The preview reports time saved even though it deletes nothing.
        QCOMPARE(preview.secondsSaved, 45.0);
        // Nothing has moved after the preview.
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/sub/j00.tmp")));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/empty.txt")));

        // Confirmed run, this time over the folder itself.
        const ToolResult applied = runTool(QStringLiteral("file-cleaner"), {root}, applying(true));
        QCOMPARE(applied.summary, QStringLiteral("60 mis à la corbeille."));
        QVERIFY(applied.text->startsWith(
            QStringLiteral("60 élément(s) mis à la corbeille (récupérables depuis la corbeille).\n\n  • ")));
        QCOMPARE(applied.text->count(QStringLiteral("  • ")), 50);
        QVERIFY(applied.text->endsWith(QStringLiteral("\n… et 10 autres")));
        // The empty files inside version-control folders survive.
        for (const QString &v : vcs)
            QVERIFY2(QFileInfo::exists(root + v), qPrintable(v));
        // Only .hg remains in sub: its x.tmp was never touched.
        QCOMPARE(QDir(root + QStringLiteral("/sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{".hg"});
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/.DS_Store")));
        for (const QString &k : kept)
            QVERIFY2(QFileInfo::exists(root + k), qPrintable(k));
        // The link stays a link even though its target went to the trash.
        QVERIFY(QFileInfo(root + QStringLiteral("/link.tmp")).isSymLink());

        // A later run finds nothing, previewed or confirmed, and says so in both summaries.
        for (bool apply : {false, true}) {
            const ToolResult clean = runTool(QStringLiteral("file-cleaner"), {root}, applying(apply));
            QCOMPARE(*clean.text, QStringLiteral("Rien à nettoyer. ✅"));
            QCOMPARE(clean.summary, apply ? QStringLiteral("0 mis à la corbeille.")
                                          : QStringLiteral("0 fichier(s) inutiles trouvés."));
        }
    }

    // Empty files inside a project (a marker in their folder, above it, or above the dropped
    // folder) and empty files whose name means something stay; caches are listed whole; what a
    // confirmed run removes goes to the trash and can be restored.
    void cleanerProjects_data() {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QStringList>("listed");
        // Over the whole tree: loose has no project marker, so its empty file goes; caches are
        // listed once each as folders with a trailing slash, and stray.pyc outside any cache is
        // listed by itself.
        QTest::newRow("whole tree") << ""
                                    << QStringList{"loose/empty.txt", "pkg/.pytest_cache/", "pkg/src/mod/__pycache__/",
                                                   "pkg/src/mod/stray.pyc", "web/node_modules/.cache/"};
        // From inside pkg the marker is above the dropped folder, and paths are shown from src.
        QTest::newRow("inside a package") << "pkg/src" << QStringList{"mod/__pycache__/", "mod/stray.pyc"};
        // A folder with no marker anywhere above it: its plain empty file goes.
        QTest::newRow("loose folder") << "loose" << QStringList{"empty.txt"};
    }

    void cleanerProjects() {
        QFETCH(QString, dropped);
        QFETCH(QStringList, listed);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        // pkg is a project by its pyproject.toml, web by its package.json.
        writeFile(root + QStringLiteral("/pkg/pyproject.toml"), "[project]\n");
        // Empty files that must stay: package and type markers, keep and jekyll markers, a plain
        // empty file inside a project, and one inside node_modules.
        const QStringList kept{"/pkg/src/mod/__init__.py", "/pkg/src/mod/py.typed", "/pkg/src/mod/data.txt",
                               "/loose/__init__.py",       "/loose/.gitkeep",       "/loose/.keep",
                               "/loose/.nojekyll",         "/web/index.js",         "/web/node_modules/lib/empty.js"};
        for (const QString &k : kept)
            writeFile(root + k, {});
        writeFile(root + QStringLiteral("/web/package.json"), "{}");
        // Caches and compiled files, which must be listed.
        writeFile(root + QStringLiteral("/pkg/src/mod/__pycache__/mod.cpython-311.pyc"), "bytecode");
        writeFile(root + QStringLiteral("/pkg/.pytest_cache/v/cache/nodeids"), "[]");
        writeFile(root + QStringLiteral("/pkg/src/mod/stray.pyc"), "bytecode");
        writeFile(root + QStringLiteral("/web/node_modules/.cache/babel/x.json"), "{}");
        writeFile(root + QStringLiteral("/loose/empty.txt"), {});
        // An empty row value drops the temporary root itself.
        const QString folder = dropped.isEmpty() ? root : root + u'/' + dropped;

        // The expected preview is the header, then one bullet per listed path with no trailing
        // newline.
        QStringList bullets;
        for (const QString &l : listed)
            bullets << QStringLiteral("  • ") + l;
        const ToolResult preview = runTool(QStringLiteral("file-cleaner"), {folder});
        QCOMPARE(*preview.text, QStringLiteral("À mettre à la corbeille (activez « Confirmer la suppression ») :\n\n") +
                                    bullets.join(u'\n'));

        // The trash must grow by one entry per listed item, a cache folder counting once.
        const int trashedBefore = trashCount();
        const ToolResult applied = runTool(QStringLiteral("file-cleaner"), {folder}, applying(true));
        QCOMPARE(applied.summary, QStringLiteral("%1 mis à la corbeille.").arg(listed.size()));
        QCOMPARE(trashCount(), trashedBefore + int(listed.size()));
        // Each listed path is relative to the dropped folder.
        for (const QString &l : listed)
            QVERIFY2(!QFileInfo::exists(folder + u'/' + l), qPrintable(l));
        for (const QString &k : kept)
            QVERIFY2(QFileInfo::exists(root + k), qPrintable(k));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/pkg/pyproject.toml")));
    }

    // Preview moves nothing; a confirmed run never replaces a file already in a target folder,
    // never moves into a link, and ignores sub-folders, so a second run only picks up new files.
    void organizer() {
        // outside is the target of the Code link and must stay empty.
        QTemporaryDir tmp, outside;
        const QString root = tmp.path();
        // Each file holds its own name, so a moved file can be recognised by its content.
        for (const char *name : {"a.png", "b.JPG", "c.png", "d.mp4", "e.pdf", "notes.txt", "main.cpp", "README",
                                 "x.zip", "y.mp3", "z.docx"})
            writeFile(root + u'/' + QLatin1String(name), name);
        // Image/a.png is taken, so a.png must stay at the root.
        writeFile(root + QStringLiteral("/Image/a.png"), "already there");
        // A file in a sub-folder, which must not be organized.
        writeFile(root + QStringLiteral("/sub/inner.png"), "inner");
        // Code is a link to a folder outside, so main.cpp must not move into it.
        QVERIFY(QFile::link(outside.path(), root + QStringLiteral("/Code")));
        // Hidden files stay where they are, as a shell expects its .bashrc.
        for (const char *name : {".bashrc", ".profile", ".notes.txt"})
            writeFile(root + u'/' + QLatin1String(name), name);

        // Preview with confirmation off.
        const ToolResult preview = runTool(QStringLiteral("smart-folder-organizer"), {root}, applying(false));
        // One line per target folder with its file count: 3 images, then one for each other kind,
        // 11 files in all; README, with no extension, goes to Fichier.
        const QString plan = QStringLiteral("  3×  → Image/\n  1×  → Vidéo/\n  1×  → Audio/\n  1×  → PDF/\n"
                                            "  1×  → Document/\n  1×  → Archive/\n  1×  → Texte/\n  1×  → Code/\n"
                                            "  1×  → Fichier/");
        QCOMPARE(*preview.text, QStringLiteral("Aperçu du rangement (activez « Confirmer ») :\n\n") + plan);
        // 17 equals every entry in the folder: 11 visible files, 3 hidden ones, Image, sub and the
        // Code link.
        QCOMPARE(preview.summary, QStringLiteral("Aperçu prêt (17 fichiers)."));
        QVERIFY(preview.outputs.isEmpty());
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/d.mp4")));
        // No target folder is created before confirmation.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Vidéo")));

        const ToolResult applied = runTool(QStringLiteral("smart-folder-organizer"), {root}, applying(true));
        // The plan text is unchanged, but only 9 of its 11 files move: a.png and main.cpp stay.
        QCOMPARE(*applied.text, QStringLiteral("9 fichier(s) rangés.\n\n") + plan);
        QCOMPARE(applied.summary, QStringLiteral("9 fichiers rangés."));
        // The single output is the organized folder.
        QCOMPARE(applied.outputs, QList<QUrl>{QUrl::fromLocalFile(root)});
        QCOMPARE(applied.secondsSaved, 90.0);
        // The file already in Image keeps its content, and the same-named source stays at the
        // root.
        QCOMPARE(readAll(root + QStringLiteral("/Image/a.png")), QByteArray("already there"));
        QCOMPARE(readAll(root + QStringLiteral("/a.png")), QByteArray("a.png"));
        // Extensions match in any case: b.JPG goes to Image with its name kept.
        QCOMPARE(readAll(root + QStringLiteral("/Image/b.JPG")), QByteArray("b.JPG"));
        QCOMPARE(readAll(root + QStringLiteral("/Vidéo/d.mp4")), QByteArray("d.mp4"));
        QCOMPARE(readAll(root + QStringLiteral("/Fichier/README")), QByteArray("README"));
        QCOMPARE(readAll(root + QStringLiteral("/main.cpp")), QByteArray("main.cpp"));
        // Nothing went through the Code link.
        QVERIFY(QDir(outside.path()).isEmpty());
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/sub/inner.png")));
        // Hidden files stay at the root with their content.
        for (const char *name : {".bashrc", ".profile", ".notes.txt"})
            QCOMPARE(readAll(root + u'/' + QLatin1String(name)), QByteArray(name));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Fichier/.bashrc")));

        // A new file after a confirmed run.
        writeFile(root + QStringLiteral("/new.wav"), "new");
        const ToolResult again = runTool(QStringLiteral("smart-folder-organizer"), {root}, applying(true));
        // Only new.wav moves; a.png is still blocked, and the target folders are not entered.
        QCOMPARE(again.summary, QStringLiteral("1 fichiers rangés."));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/Audio/new.wav")));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/a.png")));

        // A file in a missing folder: the folder to organize cannot be read.
        QCOMPARE(failure(QStringLiteral("smart-folder-organizer"), {root + QStringLiteral("/gone/file.txt")}),
                 QStringLiteral("Dossier illisible."));
    }

    // The pasted digest's length tells the algorithm the file is digested with, which the text
    // names.
    void checksum_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("same");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("actual");
        // Fixed expected digests of the test file's content; the actual column is what the tool
        // must report.
        const QString sha256 = QStringLiteral("edeaaff3f1774ad2888673770c6d64097e391bc362d7d6fb34982ddf0efd18cb");
        const QString md5 = QStringLiteral("0bee89b07a248e27c83fc3d5951213c1");
        const QString sha1 = QStringLiteral("03cfd743661f07975fa2f1220c5194cbaff48451");
        const QString sha512 =
            QStringLiteral("4f285d0c0cc77286d8731798b7aae2639e28270d4166f40d769cbbdca5230714d848483d364e2f3"
                           "9fe6cb9083c15229b39a33615ebc6d57605f7c43f6906739d");
        // Each row gives the pasted text, whether it matches, the digest shown as expected, the
        // algorithm named and the digest computed.
        QTest::newRow("exact") << sha256 << true << sha256 << "SHA-256" << sha256;
        // Whitespace is trimmed and capitals lowered, both for comparing and for the text shown.
        QTest::newRow("capitals and spaces") << QStringLiteral("  \t") + sha256.toUpper() + QStringLiteral(" \n")
                                             << true << sha256 << "SHA-256" << sha256;
        // A single wrong digit makes a mismatch.
        QTest::newRow("one digit off") << sha256.left(63) + u'0' << false << sha256.left(63) + u'0' << "SHA-256"
                                       << sha256;
        // Text that is no digest is shown unchanged, compared with SHA-256 and differs.
        QTest::newRow("not a digest") << QStringLiteral("n'importe quoi") << false << QStringLiteral("n'importe quoi")
                                      << "SHA-256" << sha256;
        // Lines copied from a checksum file: the digest, then the file name.
        QTest::newRow("sha256sum line") << sha256 + QStringLiteral("  -- nom 'bizarre'.txt\n") << true << sha256
                                        << "SHA-256" << sha256;
        // Binary-mode lines mark the name with *; only the digest before it counts.
        QTest::newRow("binary mode line")
            << sha256.toUpper() + QStringLiteral(" *autre nom.txt") << true << sha256 << "SHA-256" << sha256;
        // A line for another file: its first field is kept and compared, and differs.
        QTest::newRow("line of another file") << sha256.left(63) + QStringLiteral("0  autre.txt") << false
                                              << sha256.left(63) + u'0' << "SHA-256" << sha256;
        // 32 hexadecimal digits select MD5, 40 SHA-1 and 128 SHA-512; other text falls back to
        // SHA-256.
        QTest::newRow("MD5") << md5.toUpper() << true << md5 << "MD5" << md5;
        QTest::newRow("md5sum line") << md5 + QStringLiteral("  f.txt") << true << md5 << "MD5" << md5;
        QTest::newRow("MD5 off") << md5.left(31) + u'0' << false << md5.left(31) + u'0' << "MD5" << md5;
        QTest::newRow("SHA-1") << sha1 << true << sha1 << "SHA-1" << sha1;
        QTest::newRow("SHA-512") << sha512 << true << sha512 << "SHA-512" << sha512;
        QTest::newRow("sha512sum line") << sha512 + QStringLiteral(" *f.txt") << true << sha512 << "SHA-512" << sha512;
        // 32 characters that are not hexadecimal do not select MD5.
        QTest::newRow("32 letters, not hexadecimal")
            << QString(32, u'z') << false << QString(32, u'z') << "SHA-256" << sha256;
    }
    void checksum() {
        QFETCH(QString, pasted);
        QFETCH(bool, same);
        QFETCH(QString, shown);
        QFETCH(QString, algorithm);
        QFETCH(QString, actual);
        QTemporaryDir tmp;
        // The file name starts with dashes and holds quotes and spaces, like the name in the
        // sha256sum row.
        const QString file = writeFile(tmp.path() + QStringLiteral("/-- nom 'bizarre'.txt"), "abc\n");
        ToolOptions o;
        // The pasted text goes in the secondary option.
        o.set(QStringLiteral("secondary"), pasted);
        const ToolResult r = runTool(QStringLiteral("checksum-verify"), {file}, o);
        // Four parts: algorithm, expected, actual, and a verdict after a blank line.
        QCOMPARE(*r.text, QStringLiteral("Algorithme : ") + algorithm + QStringLiteral("\nAttendu : ") + shown +
                              QStringLiteral("\nObtenu  : ") + actual +
                              (same ? QStringLiteral("\n\n✅ IDENTIQUE") : QStringLiteral("\n\n❌ DIFFÉRENT")));
        QCOMPARE(r.summary,
                 same ? QStringLiteral("Checksum vérifié ✅") : QStringLiteral("Checksum NE correspond PAS ❌"));
        // 30 seconds whatever the outcome.
        QCOMPARE(r.secondsSaved, 30.0);
    }

    void checksumErrors() {
        QTemporaryDir tmp;
        const QString file = writeFile(tmp.path() + QStringLiteral("/f.txt"), "abc");
        // Only whitespace in the expected option and no secondary: the run asks for the digest.
        ToolOptions blank;
        blank.set(QStringLiteral("expected"), QStringLiteral(" \n\t "));
        QCOMPARE(failure(QStringLiteral("checksum-verify"), {file}, blank),
                 QStringLiteral("Collez le hash attendu (SHA-256)."));
        ToolOptions o;
        o.set(QStringLiteral("secondary"), QStringLiteral("abc"));
        // A folder cannot be read as a file.
        QCOMPARE(failure(QStringLiteral("checksum-verify"), {tmp.path()}, o),
                 QStringLiteral("Lecture du fichier impossible."));
        // The file is inspected while it exists, then removed, so the run gets a DroppedFile whose
        // file is gone.
        const auto vanished = FileInspector::inspect(file);
        QVERIFY(QFile::remove(file));
        try {
            // Run directly instead of through failure, to check the error's kind as well as its
            // message.
            ToolRunner::run(*ToolRegistry::tool(QStringLiteral("checksum-verify")), {vanished}, o);
            QFAIL("no error");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::failed);
            QCOMPARE(e.description(), QStringLiteral("Lecture du fichier impossible."));
        }
    }

    // Copies beside the sources, numbered in input order with the recorded lower-case extension.
    void batchRename() {
        QTemporaryDir tmp;
        // An upper-case extension, and a name with a leading dash, a space and no extension, in a
        // sub-folder.
        const QString a = writeFile(tmp.path() + QStringLiteral("/Photo.JPG"), "A");
        const QString b = writeFile(tmp.path() + QStringLiteral("/sub/-b c"), "B");
        ToolOptions o;
        // A base name with a space, quotes and accents.
        o.set(QStringLiteral("text"), QStringLiteral("vacances 'été'"));
        const ToolResult r = runTool(QStringLiteral("batch-rename"), {a, b}, o);
        // Each copy goes beside its own source; the extension is lowered, a source without one
        // gives a name without one, and numbers start at 001 in input order.
        const QString one = tmp.path() + QStringLiteral("/vacances 'été'_001.jpg");
        const QString two = tmp.path() + QStringLiteral("/sub/vacances 'été'_002");
        QCOMPARE(r.outputs, (QList<QUrl>{QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)}));
        QCOMPARE(r.summary, QStringLiteral("2 fichier(s) renommés (copies)."));
        // 30 seconds per file: 2 files give 60.
        QCOMPARE(r.secondsSaved, 60.0);
        // No text when every copy took its planned name.
        QVERIFY(!r.text);
        QCOMPARE(readAll(one), QByteArray("A"));
        QCOMPARE(readAll(two), QByteArray("B"));
        // The sources are left in place.
        QCOMPARE(readAll(a), QByteArray("A"));
        QCOMPARE(readAll(b), QByteArray("B"));

        // A second run over the same sources replaces the copies of the first; an empty base is
        // "fichier".
        runTool(QStringLiteral("batch-rename"), {a}, o);
        // The first run's copy has the same bytes, so it is replaced rather than numbered 2.
        QCOMPARE(readAll(one), QByteArray("A"));
        QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/vacances 'été'_001 2.jpg")));
        // Without a text option the base is fichier.
        QCOMPARE(runTool(QStringLiteral("batch-rename"), {a}).outputs.first().toLocalFile(),
                 tmp.path() + QStringLiteral("/fichier_001.jpg"));

        // A base with a slash is refused before anything is written.
        o.set(QStringLiteral("text"), QStringLiteral("../evil"));
        QCOMPARE(failure(QStringLiteral("batch-rename"), {a}, o),
                 QStringLiteral("Le nom de base ne peut contenir ni « / » ni caractère nul."));
        QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/../evil_001.jpg")));
    }

    // Targets that are other inputs' names: every input's content survives under its new name.
    void batchRenameKeepsInputs() {
        QTemporaryDir tmp;
        const QString d = tmp.path();
        // n_001 and n_002 are both inputs and targets of the run.
        const QString x = writeFile(d + QStringLiteral("/x.txt"), "X");
        const QString n1 = writeFile(d + QStringLiteral("/n_001.txt"), "one");
        const QString n2 = writeFile(d + QStringLiteral("/n_002.txt"), "two");
        ToolOptions o;
        o.set(QStringLiteral("text"), QStringLiteral("n"));
        // x, n_001 and n_002 are numbered 001 to 003, so the last two inputs are overwritten by
        // copies of the inputs before them.
        const ToolResult r = runTool(QStringLiteral("batch-rename"), {x, n1, n2}, o);
        QCOMPARE(r.outputs.size(), 3);
        // Each target holds the content of the input before it, so n_001's own content was taken
        // before X replaced it.
        QCOMPARE(readAll(d + QStringLiteral("/n_001.txt")), QByteArray("X"));
        QCOMPARE(readAll(d + QStringLiteral("/n_002.txt")), QByteArray("one"));
        QCOMPARE(readAll(d + QStringLiteral("/n_003.txt")), QByteArray("two"));
        QCOMPARE(readAll(x), QByteArray("X"));
        QCOMPARE(QDir(d).entryList(QDir::Files | QDir::Hidden).size(), 4); // no temporary copy left

        // A source that cannot be read fails before any name is taken.
        QTemporaryDir tmp3;
        // ok.txt is valid, dossier is a folder, which is refused.
        const QString ok = writeFile(tmp3.path() + QStringLiteral("/ok.txt"), "ok");
        const QString folder = tmp3.path() + QStringLiteral("/dossier");
        QVERIFY(QDir().mkpath(folder));
        o.set(QStringLiteral("text"), QStringLiteral("r"));
        QCOMPARE(failure(QStringLiteral("batch-rename"), {ok, folder}, o),
                 QStringLiteral("Copie impossible de « dossier » : c'est un dossier."));
        // The valid file was not copied either.
        QVERIFY(!QFileInfo::exists(tmp3.path() + QStringLiteral("/r_001.txt")));
        // Only ok.txt and dossier remain.
        QCOMPARE(QDir(tmp3.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    }

    // A target name held by something the user did not name in this run: only a file with the
    // source's very bytes (an earlier run's copy) is replaced; anything else keeps its name, place
    // and content, the copy takes the next free name, and the text says so.
    void batchRenameTakenTarget_data() {
        QTest::addColumn<QString>("holder"); // what holds fichier_001.txt
        QTest::addColumn<bool>("replaced");
        // Only a file with the source's exact bytes counts as an earlier copy.
        QTest::newRow("earlier copy") << "same" << true;
        QTest::newRow("another file") << "other" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("folder") << "folder" << false;
        // A link to the source is not replaced, even though reading through it gives the source's
        // bytes.
        QTest::newRow("link to the source") << "link" << false;
    }

    void batchRenameTakenTarget() {
        QFETCH(QString, holder);
        QFETCH(bool, replaced);
        QTemporaryDir tmp;
        const QString d = tmp.path();
        // The run below sets no text option, so its target is fichier_001.txt.
        const QString source = writeFile(d + QStringLiteral("/c.txt"), "C");
        const QString target = d + QStringLiteral("/fichier_001.txt");
        if (holder == QLatin1String("same"))
            writeFile(target, "C");
        else if (holder == QLatin1String("other"))
            writeFile(target, "precious");
        else if (holder == QLatin1String("empty"))
            writeFile(target, {});
        else if (holder == QLatin1String("folder"))
            writeFile(target + QStringLiteral("/keep"), "folder content");
        else
            QVERIFY(QFile::link(source, target));
        // The target's type and the folder's entries, to compare after the run.
        const QFileInfo before(target);
        const QStringList entriesBefore = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const int trashedBefore = trashCount();
        const ToolResult r = runTool(QStringLiteral("batch-rename"), {source});
        QCOMPARE(readAll(source), QByteArray("C"));
        // The next free name adds " 2" before the extension.
        const QString next = d + QStringLiteral("/fichier_001 2.txt");
        if (replaced) {
            QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(target)});
            QVERIFY(!r.text);
            QCOMPARE(readAll(target), QByteArray("C"));
            // Replacing adds no entry to the folder.
            QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
        } else {
            QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(next)});
            QCOMPARE(readAll(next), QByteArray("C"));
            QVERIFY(r.text);
            // The text names the source, the name it got and the name that was taken.
            QVERIFY2(r.text->contains(QStringLiteral("c.txt → fichier_001 2.txt (« fichier_001.txt » existe déjà)")),
                     qPrintable(*r.text));
            const QFileInfo after(target);
            // The holder keeps its kind: a link stays a link, a folder a folder.
            QCOMPARE(after.isSymLink(), before.isSymLink());
            QCOMPARE(after.isDir(), before.isDir());
            if (holder == QLatin1String("other"))
                QCOMPARE(readAll(target), QByteArray("precious"));
            if (holder == QLatin1String("empty"))
                QCOMPARE(after.size(), 0);
            if (holder == QLatin1String("folder"))
                QCOMPARE(readAll(target + QStringLiteral("/keep")), QByteArray("folder content"));
            if (holder == QLatin1String("link"))
                QCOMPARE(after.symLinkTarget(), source);
        }
        QCOMPARE(trashCount(), trashedBefore); // nothing of the user's went to the trash
    }

    void batchRenameFourDigits() {
        QTemporaryDir tmp;
        QStringList paths;
        // 1000 inputs, each holding its own index.
        for (int i = 0; i < 1000; ++i)
            paths << writeFile(tmp.path() + QStringLiteral("/in/%1.md").arg(i), QByteArray::number(i));
        ToolOptions o;
        o.set(QStringLiteral("text"), QStringLiteral("doc"));
        const ToolResult r = runTool(QStringLiteral("batch-rename"), paths, o);
        // Numbers pad to three digits and grow to four past 999: the thousandth input gets
        // doc_1000.
        QCOMPARE(r.outputs[998].fileName(), QStringLiteral("doc_999.md"));
        QCOMPARE(r.outputs[999].fileName(), QStringLiteral("doc_1000.md"));
        // That copy holds 999, the content of the thousandth input.
        QCOMPARE(readAll(r.outputs[999].toLocalFile()), QByteArray("999"));
        // 30 seconds per file: 1000 files give 30000.
        QCOMPARE(r.secondsSaved, 30000.0);
    }

    // Unreadable folders and files count as empty; nothing stops the run.
    void unreadableParts() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        ::chmod(QFile::encodeName(root).constData(), 0755);
        writeFile(root + QStringLiteral("/open/a.bin"), QByteArray(2000, 'a'));
        writeFile(root + QStringLiteral("/open/b.bin"), QByteArray(2000, 'a'));
        writeFile(root + QStringLiteral("/open/c.bin"), QByteArray(2000, 'a'));
        writeFile(root + QStringLiteral("/closed/secret.bin"), QByteArray(9000, 's'));
        ::chmod(QFile::encodeName(root + QStringLiteral("/open/c.bin")).constData(), 0);
        ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0);

        // As root, permission bits would not apply, hence runUnprivileged.
        auto size = runUnprivileged({"run", "folder-size-analyzer", root});
        QCOMPARE(size.exitCode, 0);
        // open totals 6000 bytes with the unreadable c.bin counted by its size; closed, which
        // cannot be listed, shows Zéro Ko.
        QVERIFY2(size.out.contains(QStringLiteral("6 Ko          open\nZéro Ko       closed")), qPrintable(size.out));
        auto dups = runUnprivileged({"run", "duplicate-finder", root});
        QCOMPARE(dups.exitCode, 0);
        // c.bin cannot be read, so it is left out; a and b make one group with 2000 bytes to
        // recover. closed gets its permissions back afterwards so the temporary folder can be
        // removed.
        QVERIFY2(dups.out.contains(
                     QStringLiteral("1 groupe(s) de doublons · 2 Ko récupérables\n\n  • open/a.bin\n  • open/b.bin\n")),
                 qPrintable(dups.out + dups.err));
        ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0755);
    }

    // End to end through the command line: leading dashes, --apply and --secondary.
    void commandLine() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        // Names starting with dashes must not be taken as options.
        writeFile(root + QStringLiteral("/--x.tmp"), "junk");
        const QString file = writeFile(root + QStringLiteral("/-f.txt"), "abc\n");
        // Without --apply the command prints the summary, then the preview.
        auto preview = TestSupport::runTobrix({"run", "file-cleaner", root});
        QCOMPARE(preview.out, QStringLiteral("1 fichier(s) inutiles trouvés.\n"
                                             "À mettre à la corbeille (activez « Confirmer la suppression ») :\n\n"
                                             "  • --x.tmp\n"));
        // -- ends the options, so root is read as a path even after --apply.
        auto apply = TestSupport::runTobrix({"run", "file-cleaner", "--apply", "--", root});
        QCOMPARE(apply.exitCode, 0);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/--x.tmp")));
        // --secondary takes the pasted digest, with the spaces and capitals the checksum tool
        // ignores.
        auto check = TestSupport::runTobrix({"run", "checksum-verify", file, "--secondary",
                                             " EDEAAFF3F1774AD2888673770C6D64097E391BC362D7D6FB34982DDF0EFD18CB\n"});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.startsWith(QStringLiteral("Checksum vérifié ✅\n")), qPrintable(check.out));
        // Without a digest the command fails with exit code 1 and the message on stderr.
        auto missing = TestSupport::runTobrix({"run", "checksum-verify", file});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err, QStringLiteral("Collez le hash attendu (SHA-256).\n"));
        // --text takes -r as its value, not as an option.
        auto rename = TestSupport::runTobrix({"run", "batch-rename", file, "--text", "-r"});
        QCOMPARE(rename.out,
                 QStringLiteral("1 fichier(s) renommés (copies).\n") + root + QStringLiteral("/-r_001.txt\n"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestFileTools)
#include "tst_filetools.moc"
