#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "tools/filetools.h"
#include "tools/toolrunner.h"
#include "tools/utilitytools.h"

#include <archive.h>
#include <archive_entry.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A run's context that turns cancelled on a chosen event: the first progress report, or the
// n-th time the run asks whether it is cancelled.
struct Canceller {
    std::atomic<bool> cancelled{false};
    std::atomic<int> reports{0};
    std::atomic<int> polls{0};
    bool atFirstReport = false;
    int atPoll = 0; // 0: never

    RunContext context() {
        return RunContext(
            [this](double) {
                ++reports;
                if (atFirstReport)
                    cancelled = true;
            },
            [this] {
                if (++polls == atPoll)
                    cancelled = true;
                return cancelled.load();
            });
    }
};

// Every item under `root`: relative path, then the digest of a file's bytes or "<dir>".
QStringList listing(const QString &root) {
    QStringList items;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString item = QDir(root).relativeFilePath(path) + u' ';
        if (info.isDir()) {
            item += QStringLiteral("<dir>");
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            item += QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
        }
        items << item;
    }
    items.sort();
    return items;
}

void touch(const QByteArray &path, const QByteArray &content = {}) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    if (!content.isEmpty())
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// `folders` top-level folders of 5 sub-folders of `perFolder` small files each, a few of them
// junk (.tmp) and many duplicates.
void makeTree(const QString &root, int folders, int perFolder) {
    for (int d = 0; d < folders; ++d) {
        const QByteArray top = QFile::encodeName(root) + "/dossier-" + QByteArray::number(d);
        QVERIFY(::mkdir(top.constData(), 0755) == 0);
        for (int s = 0; s < 5; ++s) {
            const QByteArray dir = top + "/sous-" + QByteArray::number(s);
            QVERIFY(::mkdir(dir.constData(), 0755) == 0);
            for (int f = 0; f < perFolder; ++f) {
                const QByteArray name = dir + "/f" + QByteArray::number(f) + (f % 97 == 0 ? ".tmp" : ".txt");
                touch(name, QByteArray::number(f % 50) + "-contenu");
            }
        }
    }
}

// Wakes up as soon as a process opens a given folder (the walks open each folder they read).
class OpenWatch {
public:
    explicit OpenWatch(const QString &dir) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_fd); }
    bool opened(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
};

QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    return image;
}

QList<DroppedFile> dropped(const QStringList &paths) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return files;
}

QStringList noiseImages(const QString &dir, int count, QSize size) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QStringLiteral("/image-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        noise(size).save(path);
        paths << path;
    }
    return paths;
}

// The operation of `id` called as the runner calls it, without the runner's own checks around
// it: a run that returns normally here did not notice the cancellation.
bool stopsCancelled(const QString &id, const QList<DroppedFile> &files, const ToolOptions &options,
                    const RunContext &context) {
    const ToolDefinition tool = *ToolRegistry::tool(id);
    try {
        ToolRunner::descriptor(id)->run(ToolJob{tool, files, options, context});
    } catch (const ToolError &e) {
        return e.kind() == ToolError::Kind::cancelled;
    }
    return false;
}

// Runs through the runner and answers the error's kind (or "none").
QString runnerOutcome(const QString &id, const QList<DroppedFile> &files, const ToolOptions &options,
                      const RunContext &context) {
    try {
        ToolRunner::run(*ToolRegistry::tool(id), files, options, context);
    } catch (const ToolError &e) {
        return e.kind() == ToolError::Kind::cancelled ? QStringLiteral("cancelled") : e.description();
    }
    return QStringLiteral("none");
}

void writeTar(const QString &path, const QList<QPair<QByteArray, QByteArray>> &members, const char *filter) {
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (filter)
        archive_write_add_filter_by_name(a, filter);
    QCOMPARE(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const auto &[name, data] : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_copy_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Processes whose parent is this test: orphans of a tobrix run land here (child subreaper).
QList<int> childrenOfThisProcess() {
    QList<int> children;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed() == self.toLatin1())
                children << pid.toInt();
    }
    return children;
}

} // namespace

class TestCancel : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QJsonArray history() {
        const auto p = TestSupport::runTobrix({QStringLiteral("history"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(p.out.toUtf8()).object().value(QStringLiteral("items")).toArray();
    }

    // Starts `tobrix run …`, waits until `working` says the run is under way, sends SIGINT and
    // checks the interrupted run's answer.
    void interruptCli(const QStringList &args, const std::function<bool()> &working) {
        QProcess p;
        p.setProgram(QStringLiteral(TOBRIX_BINARY));
        p.setArguments(QStringList{QStringLiteral("run")} + args);
        p.start();
        QVERIFY(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!working()) {
            QVERIFY2(!p.waitForFinished(0), "the run ended before it was seen working");
            QVERIFY2(clock.elapsed() < 60000, "the run was never seen working");
            QThread::usleep(200);
        }
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("Traitement annulé.\n"));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QCOMPARE(childrenOfThisProcess(), QList<int>());
    }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        // Orphans of a tobrix run are re-parented to this process, where the CLI tests see them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    // The folder walks notice a cancel inside one top-level folder, not only between them.
    void folderToolsStop_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<bool>("atFirstReport");
        QTest::addColumn<int>("atPoll");
        QTest::newRow("folder size, in the walk") << "folder-size-analyzer" << false << false << 5;
        QTest::newRow("folder size, after a folder") << "folder-size-analyzer" << false << true << 0;
        QTest::newRow("duplicates, listing") << "duplicate-finder" << false << false << 5;
        QTest::newRow("duplicates, after listing") << "duplicate-finder" << false << true << 0;
        // The walk asks about 60 times (each folder, every 1024 files), then once per deletion.
        QTest::newRow("cleaner, deleting") << "file-cleaner" << true << false << 100;
        QTest::newRow("organizer, moving") << "smart-folder-organizer" << true << false << 2;
    }
    void folderToolsStop() {
        QFETCH(QString, tool);
        QFETCH(bool, apply);
        QFETCH(bool, atFirstReport);
        QFETCH(int, atPoll);
        QTemporaryDir tmp;
        makeTree(tmp.path(), 8, 250); // 10 000 files
        for (int i = 0; i < 30; ++i)
            touch(QFile::encodeName(tmp.path()) + "/haut-" + QByteArray::number(i) + ".txt", "x");
        const QStringList before = listing(tmp.path());
        ToolOptions options;
        options.set(QStringLiteral("applyDelete"), apply);
        Canceller cancel;
        cancel.atFirstReport = atFirstReport;
        cancel.atPoll = atPoll;
        QVERIFY(stopsCancelled(tool, dropped({tmp.path()}), options, cancel.context()));
        QVERIFY(cancel.reports.load() <= 1);
        if (!apply) {
            QCOMPARE(listing(tmp.path()), before);
            return;
        }
        // The cleaner and the organizer delete and move the user's own files: what is done stays
        // done, and the rest is left alone.
        const auto count = [&](const QStringList &items, const QString &pattern) {
            return items.filter(QRegularExpression(pattern)).size();
        };
        const QStringList after = listing(tmp.path());
        const QString pattern = tool == u"file-cleaner" ? QStringLiteral("\\.tmp ") : QStringLiteral("^haut-");
        const qsizetype left = count(after, pattern);
        QVERIFY2(left > 0 && left < count(before, pattern), qPrintable(QString::number(left)));
    }

    // A cancelled batch leaves the folder as it found it: no output, inputs untouched.
    void imageBatchLeavesNothing_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("atPoll");
        QTest::newRow("convert, first image done") << "image-convert" << 0;
        QTest::newRow("resize, first image done") << "image-resize" << 0;
        QTest::newRow("white background, first image done") << "add-white-bg" << 0;
        QTest::newRow("metadata, first image done") << "image-metadata-cleaner" << 0;
        QTest::newRow("convert, while naming") << "image-convert" << 10;
        QTest::newRow("batch rename, first copy done") << "batch-rename-images" << 0;
        QTest::newRow("batch rename (files), copying") << "batch-rename" << 0;
    }
    void imageBatchLeavesNothing() {
        QFETCH(QString, tool);
        QFETCH(int, atPoll);
        QTemporaryDir tmp;
        const int count = 36;
        const QStringList inputs = noiseImages(tmp.path(), count, QSize(160, 120));
        const QStringList before = listing(tmp.path());
        // Whichever of these the tool takes.
        ToolOptions options = ToolRunner::optionsFor(tool);
        options.set(QStringLiteral("outputFormat"), QStringLiteral("jpg"));
        options.set(QStringLiteral("resizeWidth"), 80);
        Canceller cancel;
        cancel.atFirstReport = atPoll == 0;
        cancel.atPoll = atPoll;
        QCOMPARE(runnerOutcome(tool, dropped(inputs), options, cancel.context()), QStringLiteral("cancelled"));
        QCOMPARE(listing(tmp.path()), before);
        // Stopped early: the images after the cancel were never done.
        QVERIFY2(cancel.reports.load() < count / 2, qPrintable(QString::number(cancel.reports.load())));
    }

    void extractionLeavesNoFolder_data() {
        QTest::addColumn<bool>("bigEntry");
        QTest::newRow("between entries") << false;
        QTest::newRow("inside one entry") << true;
    }
    void extractionLeavesNoFolder() {
        QFETCH(bool, bigEntry);
        QTemporaryDir tmp;
        const QString archive = tmp.path() + QStringLiteral("/paquet.tar.gz");
        QList<QPair<QByteArray, QByteArray>> members;
        if (bigEntry)
            members << qMakePair(QByteArray("gros.bin"), QByteArray(96 << 20, 'z'));
        else
            for (int i = 0; i < 300; ++i)
                members << qMakePair("d/f" + QByteArray::number(i), QByteArray(32 << 10, char('a' + i % 26)));
        writeTar(archive, members, "gzip");
        const QStringList before = listing(tmp.path());
        Canceller cancel;
        // The run is polled at every entry and every block of data: the 20th poll falls inside the
        // big entry.
        cancel.atFirstReport = !bigEntry;
        cancel.atPoll = bigEntry ? 20 : 0;
        try {
            Archives::extractArchive(dropped({archive}), cancel.context());
            QFAIL("the extraction should have stopped");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
        QCOMPARE(listing(tmp.path()), before);
        if (!bigEntry)
            QCOMPARE(cancel.reports.load(), 1);
    }

    void zipAndDigestsStop_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("zip") << "archive-creator";
        QTest::newRow("hash") << "hash-generator";
        QTest::newRow("checksum") << "checksum-verify";
    }
    void zipAndDigestsStop() {
        QFETCH(QString, tool);
        QTemporaryDir tmp;
        // A sparse file: long to read, nothing on disk.
        const QString big = tmp.path() + QStringLiteral("/gros.bin");
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(512) << 20));
        f.close();
        // Names only: reading half a gigabyte twice to compare it would be the slowest part.
        const auto names = [&] { return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
        const QStringList before = names();
        ToolOptions options = ToolRunner::optionsFor(tool); // the expected digest, for the checksum
        options.set(QStringLiteral("secondary"), QString(64, u'0'));
        Canceller cancel;
        cancel.atPoll = 12; // past the start, long before the end of 512 blocks
        const RunContext context = cancel.context();
        QVERIFY(stopsCancelled(tool, dropped({big}), options, context));
        // A direct call leaves the removal of adopted outputs to the runner.
        context.removeAdopted();
        QCOMPARE(names(), before);
    }

    // Ctrl+C on a command-line run: status 130, the French message alone, nothing left behind,
    // nothing recorded.
    void cliImageBatch() {
        QTemporaryDir tmp;
        const QStringList inputs = noiseImages(tmp.path(), 12, QSize(600, 600));
        const QStringList before = listing(tmp.path());
        const int recorded = history().size();
        interruptCli(QStringList{QStringLiteral("image-upscale"), QStringLiteral("--scale"), QStringLiteral("400")} +
                         inputs,
                     [&] { return QDir(tmp.path()).entryList({QStringLiteral("*x4*")}).size() > 0; });
        QCOMPARE(listing(tmp.path()), before);
        QCOMPARE(history().size(), recorded);
    }

    void cliFolderSize() {
        QTemporaryDir tmp;
        makeTree(tmp.path(), 16, 800); // 64 000 files
        const int recorded = history().size();
        // The first folder the walk reads: once it is open, most of the tree is still ahead.
        OpenWatch watch(tmp.path() + QStringLiteral("/dossier-0"));
        interruptCli({QStringLiteral("folder-size-analyzer"), tmp.path()}, [&] { return watch.opened(5); });
        QCOMPARE(history().size(), recorded);
    }
};

QTEST_GUILESS_MAIN(TestCancel)
#include "tst_cancel.moc"
