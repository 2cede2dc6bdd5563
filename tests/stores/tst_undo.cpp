/*
 * Checks that journaled tool runs can be undone. runJournaled runs a registry tool with a
 * DatabaseChangeJournal under a fresh run id; Undo::run, changes and undo then read that journal
 * from the database found through the shared settings file. snapshot compares a tree before and
 * after down to mode, size, nanosecond time and SHA-256 digest. Rows cover each file-changing
 * tool, and the other tests cover files edited since the run, trashed files, command-line runs
 * undone through AppModel, and a process killed mid-run. Everything lives under an isolated
 * temporary home.
 */
#include "app/appmodel.h"
#include "core/changejournal.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "stores/database.h"
#include "stores/historystore.h"
#include "stores/undojournal.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using TestSupport::writeFile;

namespace {

// Every entry under `root` with what a restored tree must give back: the type, the mode, and for
// files the size, the modification time to the nanosecond and the content's digest. Folders' own
// times are left out: adding and removing entries moves them.
QMap<QString, QString> snapshot(const QString &root) {
    // Keys are paths relative to root. For example, root "/t/root" and entry
    // "/t/root/Image/old.png" give "Image/old.png", because mid drops the root and its slash.
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat records a link as itself rather than its target. An entry that vanished while
        // iterating is skipped rather than failing the snapshot.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Mode in octal, so a 0640 regular file shows as "mode 100640" and a permission change is
        // visible.
        QString line = QStringLiteral("mode %1").arg(st.st_mode, 0, 8);
        if (S_ISREG(st.st_mode))
            line += QStringLiteral(" size %1 time %2.%3 sha %4")
                        .arg(st.st_size)
                        .arg(st.st_mtim.tv_sec)
                        .arg(st.st_mtim.tv_nsec)
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(TestSupport::readAll(path), QCryptographicHash::Sha256).toHex()));
        tree.insert(path.mid(root.size() + 1), line);
    }
    return tree;
}

// A deterministic 24x16 image per seed, so two seeds give different bytes; for example seed 1 at
// (0,0) is rgb(1, 0, 40).
QImage picture(int seed) {
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 10 + seed) % 256, (y * 15) % 256, (seed * 40) % 256));
    return image;
}

// A file with a time of its own (an old one), so that a restored time is not merely "now".
QString oldFile(const QString &path, const QByteArray &bytes, int mode = 0644) {
    writeFile(path, bytes);
    // Permissions are cleared and then set with chmod to the exact mode bits. Both access and
    // modification times are set to one fixed past instant with a nonzero nanosecond part, so
    // snapshot's nanosecond field tests the restore.
    QFile::setPermissions(path, QFileDevice::Permissions());
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    const struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    return path;
}

// The journal's trash targets are checked to start with this folder's "/files/" subfolder.
QString trashFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// The fixture of a row: makes the files under `root` and answers the paths the tool is given.
using Fixture = std::function<QStringList(const QString &root)>;

} // namespace

// Lets a std::function fixture be a QTest data column.
Q_DECLARE_METATYPE(Fixture)

class TestUndo : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_settings;

    // Each call opens a new Defaults and Database on the same file, so the test sees what a run,
    // an undo or another process has written.
    Defaults defaults() const { return Defaults(m_settings); }
    std::shared_ptr<Database> database() const { return Database::forDefaults(defaults()); }

    // Runs `id` on `paths` with a journal, as the window and the command line do; the run's id.
    QString runJournaled(const QString &id, const QStringList &paths, const QVariantMap &values = {}) {
        const auto tool = ToolRegistry::tool(id);
        if (!tool)
            return {};
        QList<DroppedFile> files;
        for (const QString &p : paths)
            files << FileInspector::inspect(p);
        ToolOptions options;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            options.set(it.key(), it.value());
        const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const RunContext context;
        context.setJournal(DatabaseChangeJournal::forRun(defaults(), runId, tool->id, tool->name));
        ToolRunner::run(*tool, files, options, context);
        return runId;
    }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        // The window's and the command line's own settings file: the database is in the data folder.
        m_settings = Defaults::standardFilePath();
        QDir().mkpath(QFileInfo(m_settings).absolutePath());
    }

    // Each tool that changes the user's files, on a fixture: run, undo, the tree as it was.
    void undoRestoresTheTree_data() {
        // files is the least number of journaled changes the run must make, so a tool that
        // journals only part of its work fails.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<int>("files");
        const QVariantMap apply{{QStringLiteral("applyDelete"), true}};

        // Covers several target folders, modes 0600 and 0640, a name with a space and an accent,
        // and a hidden file.
        const Fixture mixed = [](const QString &root) {
            oldFile(root + QStringLiteral("/clip.mp4"), "video");
            oldFile(root + QStringLiteral("/song.mp3"), "audio", 0600);
            oldFile(root + QStringLiteral("/notes.txt"), "text", 0640);
            oldFile(root + QStringLiteral("/report.pdf"), "%PDF-1.4");
            oldFile(root + QStringLiteral("/été 2024.jpg"), "jpeg");
            oldFile(root + QStringLiteral("/.hidden"), "stays");
            // A folder of the organiser's that was there before: it stays after the undo.
            oldFile(root + QStringLiteral("/Image/old.png"), "png");
            return QStringList{root};
        };
        QTest::newRow("smart-folder-organizer") << u"smart-folder-organizer"_s << apply << mixed << 5;
        // 10000 files spread over three extensions by i % 3, for example f4.jpg and f5.bin, to
        // exercise a large journal and its undo.
        QTest::newRow("smart-folder-organizer, 10 000 files")
            << u"smart-folder-organizer"_s << apply << Fixture([](const QString &root) {
                   for (int i = 0; i < 10000; ++i)
                       writeFile(root + QStringLiteral("/f%1.%2").arg(i).arg(i % 3 == 0   ? u"txt"_s
                                                                             : i % 3 == 1 ? u"jpg"_s
                                                                                          : u"bin"_s),
                                 QByteArray::number(i));
                   return QStringList{root};
               })
            << 10000;
        QTest::newRow("file-cleaner") << u"file-cleaner"_s << apply << Fixture([](const QString &root) {
            oldFile(root + QStringLiteral("/.DS_Store"), "litter");
            oldFile(root + QStringLiteral("/draft.tmp"), "temporary", 0600);
            oldFile(root + QStringLiteral("/empty.log"), "");
            oldFile(root + QStringLiteral("/node_modules/.cache/x/y.bin"), "cached");
            oldFile(root + QStringLiteral("/keep.txt"), "kept");
            return QStringList{root};
        }) << 3;
        // The earlier doc_001.txt has a.txt's content and is replaced by the run, so undo must
        // bring back both the renamed files and the replaced copy.
        QTest::newRow("batch-rename, a name taken by an earlier copy")
            << u"batch-rename"_s << QVariantMap{{QStringLiteral("text"), u"doc"_s}} << Fixture([](const QString &root) {
                   const QString a = oldFile(root + QStringLiteral("/a.txt"), "first");
                   const QString b = oldFile(root + QStringLiteral("/b.txt"), "second", 0600);
                   // An earlier run's copy of a.txt under the name this run gives it: replaced.
                   oldFile(root + QStringLiteral("/doc_001.txt"), "first");
                   return QStringList{a, b};
               })
            << 2;
        QTest::newRow("batch-rename-images, an earlier copy replaced")
            << u"batch-rename-images"_s << QVariantMap{{QStringLiteral("text"), u"photo"_s}}
            << Fixture([](const QString &root) {
                   const QString a = root + QStringLiteral("/a.png");
                   const QString b = root + QStringLiteral("/b.png");
                   picture(1).save(a);
                   picture(2).save(b);
                   QFile::copy(a, root + QStringLiteral("/photo_24x16_001.png"));
                   return QStringList{a, b};
               })
            << 2;
        QTest::newRow("image-metadata-cleaner")
            << u"image-metadata-cleaner"_s << QVariantMap() << Fixture([](const QString &root) {
                   const QString a = root + QStringLiteral("/shot.png");
                   const QString b = root + QStringLiteral("/photo.jpg");
                   picture(3).save(a);
                   picture(4).save(b);
                   return QStringList{a, b};
               })
            << 2;
        // The archive is made by archive-creator without a journal, and the source folder is
        // removed, so the tree holds only the archive. The extractor's output is then the only
        // change to undo.
        QTest::newRow("archive-extractor")
            << u"archive-extractor"_s << QVariantMap() << Fixture([](const QString &root) {
                   const QString source = root + QStringLiteral("/pack");
                   oldFile(source + QStringLiteral("/one.txt"), "one");
                   oldFile(source + QStringLiteral("/sub/two.txt"), "two");
                   const auto tool = ToolRegistry::tool(u"archive-creator"_s);
                   const ToolResult zip = ToolRunner::run(*tool, {FileInspector::inspect(source)}, ToolOptions());
                   QDir(source).removeRecursively();
                   return QStringList{zip.outputs.value(0).toLocalFile()};
               })
            << 1;
    }

    void undoRestoresTheTree() {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, options);
        QFETCH(Fixture, fixture);
        QFETCH(int, files);
        // A per-row folder inside the home, removed at the end of the row.
        QTemporaryDir dir(m_home.path() + QStringLiteral("/fixture-XXXXXX"));
        const QString root = dir.path() + QStringLiteral("/root");
        QDir().mkpath(root);
        const QStringList inputs = fixture(root);
        const QMap<QString, QString> before = snapshot(root);

        const QString runId = runJournaled(tool, inputs, options);
        QVERIFY(!runId.isEmpty());
        QVERIFY2(snapshot(root) != before, "the run changed nothing");
        const auto journaled = Undo::run(*database(), runId);
        QVERIFY(journaled);
        QVERIFY2(journaled->changes >= files, qPrintable(QString::number(journaled->changes)));

        // A dry run must list steps and skip none, while leaving the tree as the run left it. The
        // real undo must then take the same number of steps.
        const Undo::Report dry = Undo::undo(*database(), runId, true);
        QVERIFY(dry.skipped.isEmpty());
        QVERIFY(!dry.done.isEmpty());
        QVERIFY(snapshot(root) != before); // a dry run only looks

        const Undo::Report report = Undo::undo(*database(), runId, false);
        QVERIFY2(report.skipped.isEmpty(), qPrintable(report.text()));
        QCOMPARE(report.done.size(), dry.done.size());
        QCOMPARE(snapshot(root), before);
        QVERIFY(!report.undoRunId.isEmpty());
        // No change of the run is left pending after the undo.
        QCOMPARE(Undo::run(*database(), runId)->pending, 0);

        // A second undo does nothing.
        const Undo::Report again = Undo::undo(*database(), runId, false);
        QVERIFY(again.done.isEmpty() && again.skipped.isEmpty());
        QCOMPARE(again.summary(), u"Rien à annuler : ce traitement a déjà été annulé."_s);
        QCOMPARE(snapshot(root), before);
    }

    // A file edited between the run and the undo stays as the user left it, and is reported; the
    // rest goes back. A place taken since is left alone too.
    void changedFilesAreKept() {
        QTemporaryDir dir(m_home.path() + QStringLiteral("/fixture-XXXXXX"));
        const QString root = dir.path();
        oldFile(root + QStringLiteral("/a.txt"), "alpha");
        oldFile(root + QStringLiteral("/b.txt"), "beta");
        oldFile(root + QStringLiteral("/c.txt"), "gamma");
        oldFile(root + QStringLiteral("/d.mp3"), "delta");
        const QString runId = runJournaled(u"smart-folder-organizer"_s, {root}, {{u"applyDelete"_s, true}});

        // Same size, same time, other bytes: only the content's digest tells.
        const QString edited = root + QStringLiteral("/Texte/a.txt");
        // oldFile gives the same size and the same fixed time as the moved file, so neither can
        // show the change.
        oldFile(edited, "ALPHA");
        // Something new where b.txt was.
        writeFile(root + QStringLiteral("/b.txt"), "newcomer");

        const Undo::Report report = Undo::undo(*database(), runId, false);
        QCOMPARE(report.skipped.size(), 3); // a.txt, b.txt, and the folder still holding a.txt
        QStringList reasons;
        // Names and reasons are sorted, so the check does not depend on the order of the skipped
        // steps.
        for (const Undo::Step &s : report.skipped)
            reasons << QFileInfo(s.change.path).fileName() + u": "_s + s.reason;
        reasons.sort();
        QCOMPARE(reasons, (QStringList{u"Texte: modifié depuis le traitement, laissé tel quel"_s,
                                       u"a.txt: modifié depuis le traitement, laissé tel quel"_s,
                                       u"b.txt: la place « %1 » est prise"_s.arg(root + u"/b.txt"_s)}));
        QCOMPARE(TestSupport::readAll(edited), QByteArray("ALPHA"));
        QCOMPARE(TestSupport::readAll(root + QStringLiteral("/b.txt")), QByteArray("newcomer"));
        QCOMPARE(TestSupport::readAll(root + QStringLiteral("/Texte/b.txt")), QByteArray("beta"));
        QCOMPARE(TestSupport::readAll(root + QStringLiteral("/c.txt")), QByteArray("gamma"));
        QCOMPARE(TestSupport::readAll(root + QStringLiteral("/d.mp3")), QByteArray("delta"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Audio")));
        QVERIFY(report.text().contains(u"Laissé en place"_s));
    }

    // What the cleaner removes is in the user's trash with a valid trash-info file; the undo takes
    // it out again and leaves no trash-info behind.
    void removedFilesWaitInTheTrash() {
        QTemporaryDir dir(m_home.path() + QStringLiteral("/fixture-XXXXXX"));
        // The folder and file names hold a space, an accent and a '#', each of which must be
        // percent-encoded in the trash-info Path.
        const QString root = dir.path() + QStringLiteral("/dossier à nettoyer");
        const QString junk = oldFile(root + QStringLiteral("/brouillon #1.tmp"), "temporary");
        const QString runId = runJournaled(u"file-cleaner"_s, {root}, {{u"applyDelete"_s, true}});
        QVERIFY(!QFileInfo::exists(junk));

        const QList<FileChange> changes = Undo::changes(*database(), runId, true);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().kind, FileChange::Kind::removed);
        const QString inTrash = changes.first().target;
        QVERIFY(inTrash.startsWith(trashFolder() + QStringLiteral("/files/")));
        QCOMPARE(TestSupport::readAll(inTrash), QByteArray("temporary"));
        // The trash-info must have the header, then "Path=" (5 characters skipped) and
        // "DeletionDate=" (13 characters skipped) with an ISO date.
        QFile info(Changes::trashInfoOf(inTrash));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = info.readAll().trimmed().split('\n');
        info.close();
        QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
        QVERIFY(lines.value(1).startsWith("Path="));
        // The path is absolute and percent-encoded (a space, a '#', an accent).
        QCOMPARE(QUrl::fromPercentEncoding(lines.value(1).mid(5)), junk);
        QVERIFY(!lines.value(1).contains(' '));
        QVERIFY(lines.value(2).startsWith("DeletionDate="));
        QVERIFY(QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)), Qt::ISODate).isValid());

        const Undo::Report report = Undo::undo(*database(), runId, false);
        QCOMPARE(report.done.size(), 1);
        QCOMPARE(TestSupport::readAll(junk), QByteArray("temporary"));
        QVERIFY(!QFileInfo::exists(inTrash));
        // The undo also removed the trash-info file next to the restored trash entry.
        QVERIFY(!info.exists());
    }

    // A run of the command line, taken back from the window's model; the undo is in the history.
    void undoARunOfAnotherProcess() {
        // The binary runs the organiser with --apply --json, and its JSON "undo" object gives the
        // run id and 4 changes. An AppModel on the same settings then previews the undo without
        // touching the tree and performs it. The history lists the undo first and the run second.
        // Undoing again from the command line only reports that nothing is left.
        QTemporaryDir dir(m_home.path() + QStringLiteral("/fixture-XXXXXX"));
        const QString root = dir.path();
        oldFile(root + QStringLiteral("/a.txt"), "alpha");
        oldFile(root + QStringLiteral("/b.jpg"), "beta");
        const QMap<QString, QString> before = snapshot(root);
        const TestSupport::Process p =
            TestSupport::runTobrix({u"run"_s, u"smart-folder-organizer"_s, root, u"--apply"_s, u"--json"_s});
        QVERIFY2(p.exitCode == 0, qPrintable(p.err));
        const QJsonObject undo = QJsonDocument::fromJson(p.out.toUtf8()).object().value(u"undo"_s).toObject();
        const QString runId = undo.value(u"run"_s).toString();
        QCOMPARE(undo.value(u"changes"_s).toInt(), 4); // two folders, two moves
        QVERIFY(snapshot(root) != before);

        AppModel model{defaults()};
        QCOMPARE(model.pendingChanges(runId), 4);
        const QVariantMap preview = model.undoPreview(runId);
        QCOMPARE(preview.value(u"lines"_s).toStringList().size(), 4);
        QVERIFY(snapshot(root) != before);
        const QString text = model.undoChanges(runId);
        QVERIFY2(text.startsWith(u"4 changement(s) annulé(s)."_s), qPrintable(text));
        QCOMPARE(snapshot(root), before);
        QCOMPARE(model.pendingChanges(runId), 0);
        const HistoryStore history{defaults()};
        QCOMPARE(history.items().value(0).toolID, u"undo"_s);
        QCOMPARE(history.items().value(1).id, QUuid::fromString(runId));

        // And from the command line: nothing left to undo.
        const TestSupport::Process second = TestSupport::runTobrix({u"undo"_s, runId, u"--json"_s});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(second.out.toUtf8()).object().value(u"summary"_s).toString(),
                 u"Rien à annuler : ce traitement a déjà été annulé."_s);
        // An unknown run id exits with 1 and a missing argument with 2.
        QCOMPARE(TestSupport::runTobrix({u"undo"_s, u"ABCDEF"_s}).exitCode, 1);
        QCOMPARE(TestSupport::runTobrix({u"undo"_s}).exitCode, 2);
    }

    // A run killed in the middle leaves a journal from which what it did can be undone.
    void killedRunCanBeUndone() {
        // Starts the binary on 20000 files and polls every 500 µs until at least 100 files have
        // moved, 60 s pass or the process exits, then kills it. If every file already moved, the
        // test is skipped. Otherwise "undo --last" must undo each move plus the created folder and
        // give back the tree as it was.
        QTemporaryDir dir(m_home.path() + QStringLiteral("/fixture-XXXXXX"));
        const QString root = dir.path();
        constexpr int kFiles = 20000;
        for (int i = 0; i < kFiles; ++i)
            writeFile(root + QStringLiteral("/n%1.txt").arg(i), QByteArray::number(i));
        const QMap<QString, QString> before = snapshot(root);
        QProcess p;
        p.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"smart-folder-organizer"_s, root, u"--apply"_s});
        QVERIFY(p.waitForStarted());
        const QString moved = root + QStringLiteral("/Texte");
        QElapsedTimer clock;
        clock.start();
        // Stopped as soon as the first moves are made.
        while (QDir(moved).entryList(QDir::Files).size() < 100 && clock.elapsed() < 60000 &&
               p.state() == QProcess::Running)
            QThread::usleep(500);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        const qsizetype done = QDir(moved).entryList(QDir::Files).size();
        if (done == kFiles)
            QSKIP("the run ended before it could be stopped");
        QVERIFY(done > 0);

        const TestSupport::Process undo = TestSupport::runTobrix({u"undo"_s, u"--last"_s, u"--json"_s});
        QVERIFY2(undo.exitCode == 0, qPrintable(undo.err + undo.out));
        const QJsonObject report = QJsonDocument::fromJson(undo.out.toUtf8()).object();
        QCOMPARE(report.value(u"skipped"_s).toArray().size(), 0);
        QCOMPARE(report.value(u"undone"_s).toArray().size(), done + 1); // and the folder
        QCOMPARE(snapshot(root), before);
    }
};

// Unlike the other test, a full QApplication is set up, which AppModel and QImage can use.
QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
