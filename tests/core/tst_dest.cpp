/*
 * Exercises Dest, which picks output paths beside an input file, and the French descriptions of
 * FileSystemError. A name is built from the input's base name, an optional suffix after a space,
 * and the new extension. When that name is taken, a counter starting at 2 goes before the
 * extension. The tests check that any existing entry counts as taken, and that a NUL in a name
 * throws. They also check that folder() creates what it returns, and that claim() creates the
 * file, so parallel callers never share a name. Each slot works in its own QTemporaryDir.
 */
#include "core/dest.h"
#include "core/tobrixerror.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <cerrno>
#include <set>

class TestDest : public QObject {
    Q_OBJECT

    QString touch(const QTemporaryDir &dir, const QString &name) {
        // Writes one byte and returns the path TestSupport gives back, which the tests then use as
        // the input path.
        return TestSupport::writeFile(dir.filePath(name), "x");
    }

private Q_SLOTS:
    void makeNamesBesideTheInput_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        // "Clip" plus a space, the suffix and the new extension gives "Clip stabilisé.mp4"; the
        // input's own extension ".mov" is dropped.
        QTest::newRow("suffix") << "Clip.mov" << QStringList{} << "mp4"
                                << "stabilisé"
                                << "Clip stabilisé.mp4";
        // With the plain name taken, the counter starts at 2 and goes before the extension; with 2
        // also taken, the next row gets 3.
        QTest::newRow("suffix taken") << "Clip.mov" << QStringList{"Clip stabilisé.mp4"} << "mp4"
                                      << "stabilisé"
                                      << "Clip stabilisé 2.mp4";
        QTest::newRow("twice taken") << "Clip.mov" << QStringList{"Clip stabilisé.mp4", "Clip stabilisé 2.mp4"} << "mp4"
                                     << "stabilisé"
                                     << "Clip stabilisé 3.mp4";
        QTest::newRow("no suffix") << "Notes.m4a" << QStringList{} << "txt"
                                   << ""
                                   << "Notes.txt";
        // With no suffix, the candidate "Notes.txt" is the input itself, which exists, so the
        // counter takes over at 2.
        QTest::newRow("own extension") << "Notes.txt" << QStringList{} << "txt"
                                       << ""
                                       << "Notes 2.txt";
        // The input's extension is replaced whatever its case; only the new extension appears in
        // the result.
        QTest::newRow("extension case kept") << "photo.PNG" << QStringList{} << "jpg"
                                             << "compressé"
                                             << "photo compressé.jpg";
        // A name without an extension just gets the new one added.
        QTest::newRow("no extension") << "README" << QStringList{} << "txt"
                                      << ""
                                      << "README.txt";
        // A trailing "/" in the existing list makes the loop below create a folder, which blocks
        // the name as much as a file would.
        QTest::newRow("folder counts as taken") << "a.png" << QStringList{"a x.png/"} << "png"
                                                << "x"
                                                << "a x 2.png";
        // Quotes and a leading dash are kept as they are, with no escaping.
        QTest::newRow("quotes and dashes") << "-it's \"q\".png" << QStringList{} << "jpg"
                                           << ""
                                           << "-it's \"q\".jpg";
        // A leading dot does not start an extension here: ".env" is kept whole and ".txt" is added
        // after it.
        QTest::newRow("hidden file") << ".env" << QStringList{} << "txt"
                                     << ""
                                     << ".env.txt";
    }

    void makeNamesBesideTheInput() {
        QFETCH(QString, input);
        QFETCH(QStringList, existing);
        QFETCH(QString, ext);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString in = touch(dir, input);
        for (const auto &e : existing) {
            if (e.endsWith(u'/'))
                QDir(dir.path()).mkdir(e.chopped(1));
            else
                touch(dir, e);
        }
        const QString out = Dest::make(in, ext, suffix);
        QCOMPARE(out, dir.filePath(expected));
        // make() only computes a name; nothing is created at that path, unlike claim() below.
        QVERIFY(!QFileInfo::exists(out));
    }

    void danglingSymlinkCountsAsTaken() {
        QTemporaryDir dir;
        const QString in = touch(dir, QStringLiteral("a.png"));
        // "a.jpg" becomes a link to a missing target. A check that follows links would see nothing
        // there, so Dest has to test the link itself to move on to "a 2.jpg".
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("a.jpg"))));
        QCOMPARE(Dest::make(in, QStringLiteral("jpg")), dir.filePath(QStringLiteral("a 2.jpg")));
    }

    // A name the system would cut at a NUL is refused instead of searched for ever.
    void nulInANameIsRefused() {
        QTemporaryDir dir;
        const QString in = touch(dir, QStringLiteral("photo.png"));
        touch(dir, QStringLiteral("evil"));
        // makeIn takes the directory and base name directly; a name with a NUL throws
        // FileSystemError instead of returning a path.
        QVERIFY_THROWS_EXCEPTION(FileSystemError,
                                 Dest::makeIn(dir.path(), QStringLiteral("evil") + QChar(0) + u"x", {}));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, Dest::folder(in, QStringLiteral("evil") + QChar(0)));
    }

    void folderIsCreatedWithTheNextFreeName() {
        QTemporaryDir dir;
        const QString in = touch(dir, QStringLiteral("archive.zip"));
        QDir(dir.path()).mkdir(QStringLiteral("archive"));
        touch(dir, QStringLiteral("archive 2")); // a file also takes the name
        // "archive" is a folder and "archive 2" is a file, so the first free name is "archive 3".
        const QString made = Dest::folder(in, QStringLiteral("archive"));
        QCOMPARE(made, dir.filePath(QStringLiteral("archive 3")));
        QVERIFY(QFileInfo(made).isDir());
        // The first call created "archive 3", so a second call with the same input moves on to
        // "archive 4".
        QCOMPARE(Dest::folder(in, QStringLiteral("archive")), dir.filePath(QStringLiteral("archive 4")));
    }

    void folderThatCannotBeCreatedThrows() {
        QTemporaryDir dir;
        const QString in = touch(dir, QStringLiteral("blocker"));
        // The input's folder is a file's child: nothing can be created there.
        const QString impossible = dir.filePath(QStringLiteral("blocker/inner.txt"));
        try {
            // The parent path runs through a regular file, so creating the folder fails and must
            // throw. Its description starts by naming the folder « out ».
            Dest::folder(impossible, QStringLiteral("out"));
            QFAIL("no error");
        } catch (const FileSystemError &e) {
            QVERIFY(e.description().startsWith(QStringLiteral("Impossible de créer le dossier « out »")));
        }
        // The failed attempt leaves the blocking file as it was.
        QVERIFY(QFileInfo(in).isFile());
    }

    // Many writers beside one input at once: each gets a name of its own, and each name is a file
    // that exists from the moment it is handed out.
    void concurrentClaimsNeverShareAName() {
        QTemporaryDir dir;
        const QString in = touch(dir, QStringLiteral("clip.mp4"));
        // The 32 values are never read; the list only sets how many claims run.
        QList<int> slots(32);
        // blockingMapped runs the claims on Qt's global thread pool and waits for all of them, so
        // they race for the same names.
        const QList<QString> claimed = QtConcurrent::blockingMapped(
            slots, [&](int) { return Dest::claim(in, QStringLiteral("mp4"), QStringLiteral("compressé")); });
        // The set drops duplicates, so an equal size means every claimed path is different.
        const std::set<QString> distinct(claimed.begin(), claimed.end());
        QCOMPARE(distinct.size(), size_t(claimed.size()));
        for (const QString &path : claimed) {
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
            // Each claimed path already exists as an empty file, which is what keeps a later claim
            // from taking it.
            QCOMPARE(QFileInfo(path).size(), 0);
        }
        QVERIFY(distinct.count(dir.filePath(QStringLiteral("clip compressé.mp4"))));
        // The 32 claims took the plain name plus the numbers 2 to 32, so the next claim in that
        // folder must get 33.
        QCOMPARE(Dest::claimIn(dir.path(), QStringLiteral("clip compressé"), QStringLiteral("mp4")),
                 dir.filePath(QStringLiteral("clip compressé 33.mp4")));
    }

    void writeFailuresSayWhatWentWrong_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        // A full disk and an exceeded quota give the same message, which names the folder
        // "/data/out" taken from the path.
        QTest::newRow("full disk") << ENOSPC << QStringLiteral("Espace disque insuffisant dans « /data/out ».");
        QTest::newRow("quota") << EDQUOT << QStringLiteral("Espace disque insuffisant dans « /data/out ».");
        // A read-only disk gets a different message that names the file itself, "a.pdf".
        QTest::newRow("read-only") << EROFS
                                   << QStringLiteral(
                                          "Écriture impossible dans « a.pdf » : le disque est en lecture seule.");
    }
    void writeFailuresSayWhatWentWrong() {
        QFETCH(int, err);
        QFETCH(QString, text);
        // writeFailed builds its text only from the path and the errno value; the path does not
        // have to exist.
        QCOMPARE(FileSystemError::writeFailed(QStringLiteral("/data/out/a.pdf"), err).description(), text);
    }
};

QTEST_GUILESS_MAIN(TestDest)
#include "tst_dest.moc"
