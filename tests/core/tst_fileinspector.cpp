/*
 * Tests FileInspector, which turns a path into a DroppedFile record. The record holds the
 * lower-cased extension, a kind, a uniform type identifier string, the byte size, a file URL and a
 * fresh id. The data rows pin down the kind and type chosen for common names.
 * kindRulesWithAndWithoutType calls kind() directly to show when a known type decides the kind and
 * when the extension table does. Other slots cover missing files, folders, unreadable parents and
 * per-call ids. Every slot writes into the single QTemporaryDir member.
 */
#include "core/fileinspector.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFileInspector : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void inspectsByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("utType");
        // The extension is reported in lower case even when the name uses upper case.
        QTest::newRow("upper-case movie") << "Clip.MOV"
                                          << "mov"
                                          << "video"
                                          << "com.apple.quicktime-movie";
        QTest::newRow("mp4") << "a.mp4"
                             << "mp4"
                             << "video"
                             << "public.mpeg-4";
        // m4a gets an audio type and kind, even though it shares the MPEG-4 container with mp4.
        QTest::newRow("m4a is audio, not video") << "voice.m4a"
                                                 << "m4a"
                                                 << "audio"
                                                 << "public.mpeg-4-audio";
        QTest::newRow("opus") << "song.opus"
                              << "opus"
                              << "audio"
                              << "org.xiph.opus";
        QTest::newRow("heic") << "IMG_1.HEIC"
                              << "heic"
                              << "image"
                              << "public.heic";
        QTest::newRow("pdf") << "doc.pdf"
                             << "pdf"
                             << "pdf"
                             << "com.adobe.pdf";
        QTest::newRow("json typed is a document") << "data.json"
                                                  << "json"
                                                  << "document"
                                                  << "public.json";
        QTest::newRow("html typed is a document") << "page.html"
                                                  << "html"
                                                  << "document"
                                                  << "public.html";
        QTest::newRow("xml typed is a document") << "feed.xml"
                                                 << "xml"
                                                 << "document"
                                                 << "public.xml";
        QTest::newRow("python is code") << "run.py"
                                        << "py"
                                        << "code"
                                        << "public.python-script";
        QTest::newRow("shell script is code") << "go.sh"
                                              << "sh"
                                              << "code"
                                              << "public.shell-script";
        QTest::newRow("c++ is code") << "main.cpp"
                                     << "cpp"
                                     << "code"
                                     << "public.c-plus-plus-source";
        QTest::newRow("plain text") << "notes.txt"
                                    << "txt"
                                    << "text"
                                    << "public.plain-text";
        QTest::newRow("markdown is text") << "README.md"
                                          << "md"
                                          << "text"
                                          << "net.daringfireball.markdown";
        // No specific type is found for srt (only "public.data"), so the kind comes from the
        // extension table, which says text.
        QTest::newRow("srt falls to the table") << "subs.srt"
                                                << "srt"
                                                << "text"
                                                << "public.data";
        QTest::newRow("rtf") << "letter.rtf"
                             << "rtf"
                             << "document"
                             << "public.rtf";
        QTest::newRow("docx") << "cv.docx"
                              << "docx"
                              << "document"
                              << "org.openxmlformats.wordprocessingml.document";
        QTest::newRow("csv") << "t.csv"
                             << "csv"
                             << "document"
                             << "public.comma-separated-values-text";
        QTest::newRow("zip") << "a.zip"
                             << "zip"
                             << "archive"
                             << "public.zip-archive";
        // Only the last dotted part counts, so "a.tar.gz" has the extension "gz".
        QTest::newRow("gz") << "a.tar.gz"
                            << "gz"
                            << "archive"
                            << "org.gnu.gnu-zip-archive";
        QTest::newRow("tgz") << "a.tgz"
                             << "tgz"
                             << "archive"
                             << "org.gnu.gnu-zip-tar-archive";
        QTest::newRow("7z") << "a.7z"
                            << "7z"
                            << "archive"
                            << "org.7-zip.7-zip-archive";
        // A name with no dot gives an empty extension, the kind "other" and the generic
        // "public.data" type.
        QTest::newRow("no extension") << "README"
                                      << ""
                                      << "other"
                                      << "public.data";
        QTest::newRow("unknown extension") << "x.qqq"
                                           << "qqq"
                                           << "other"
                                           << "public.data";
        // Having a specific type does not by itself give a content kind: a desktop launcher is
        // still "other".
        QTest::newRow("desktop launcher") << "app.desktop"
                                          << "desktop"
                                          << "other"
                                          << "org.freedesktop.desktop-entry";
    }

    void inspectsByName() {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, kind);
        QFETCH(QString, utType);
        // Five bytes are written so the reported byteSize can be checked against 5.
        const QString path = TestSupport::writeFile(m_dir.filePath(name), "12345");
        const DroppedFile f = FileInspector::inspect(path);
        QCOMPARE(f.ext, ext);
        QCOMPARE(rawValue(f.kind), kind);
        QCOMPARE(f.utType, utType);
        QCOMPARE(f.byteSize, 5);
        QCOMPARE(f.url, QUrl::fromLocalFile(path));
        QVERIFY(!f.id.isNull());
    }

    void kindRulesWithAndWithoutType() {
        QCOMPARE(FileInspector::kind(QStringLiteral("json"), QStringLiteral("public.json")), FileKind::document);
        // The same extension gives a different kind once the type is missing, which proves the
        // type is consulted first.
        QCOMPARE(FileInspector::kind(QStringLiteral("json"), std::nullopt), FileKind::code);
        QCOMPARE(FileInspector::kind(QStringLiteral("srt"), std::nullopt), FileKind::text);
        QCOMPARE(FileInspector::kind(QStringLiteral("gz"), std::nullopt), FileKind::archive);
        // Exactly the ZIP type is an archive even through its own chain.
        QCOMPARE(FileInspector::kind(QStringLiteral("zip"), QStringLiteral("public.zip-archive")), FileKind::archive);
        // A data type that is not content falls back to the extension table.
        QCOMPARE(FileInspector::kind(QStringLiteral("desktop"), QStringLiteral("org.freedesktop.desktop-entry")),
                 FileKind::other);
        QCOMPARE(FileInspector::kind(QStringLiteral("key"), QStringLiteral("com.apple.iwork.keynote.sffkey")),
                 FileKind::document);
        // conformsTo follows the type hierarchy. HEIC counts as an image, but JSON does not count
        // as plain text, which is why typed JSON never becomes text.
        QVERIFY(FileInspector::conformsTo(QStringLiteral("public.heic"), QStringLiteral("public.image")));
        QVERIFY(!FileInspector::conformsTo(QStringLiteral("public.json"), QStringLiteral("public.plain-text")));
        // An empty extension is not in the table and falls to "other".
        QCOMPARE(FileInspector::byExtension(QString()), FileKind::other);
        QCOMPARE(fromRawValue<FileKind>(QStringLiteral("video")), FileKind::video);
        QVERIFY(!fromRawValue<FileKind>(QStringLiteral("Video")));
    }

    void unsizeableFilesStillYieldARecord() {
        // A path that does not exist still yields a record: its size is 0 and its kind comes from
        // ".mp4".
        const DroppedFile missing = FileInspector::inspect(m_dir.filePath(QStringLiteral("gone.mp4")));
        QCOMPARE(missing.byteSize, 0);
        QCOMPARE(missing.kind, FileKind::video);

        // A folder is a folder, whatever its name looks like.
        for (const QString &name : {QStringLiteral("Folder"), QStringLiteral("Vacances.mp4")}) {
            // "Vacances.mp4" is created as a directory, and the checks below expect no extension
            // and the kind folder despite the name.
            QDir(m_dir.path()).mkdir(name);
            const DroppedFile folder = FileInspector::inspect(m_dir.filePath(name));
            QCOMPARE(folder.ext, QString());
            QCOMPARE(folder.kind, FileKind::folder);
            QCOMPARE(rawValue(folder.kind), QStringLiteral("folder"));
            QCOMPARE(folder.utType, QStringLiteral("public.folder"));
            QCOMPARE(folder.byteSize, 0);
        }

        const QString locked = TestSupport::writeFile(m_dir.filePath(QStringLiteral("locked/in.txt")), "abc");
        // With no permissions on "locked", its contents cannot be examined, unless the process
        // runs as root.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("locked")), QFileDevice::Permissions());
        const DroppedFile behindLock = FileInspector::inspect(locked);
        // Owner permissions are restored straight after the call so QTemporaryDir can delete the
        // tree and later slots can use m_dir.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The kind still comes from the ".txt" name when the file cannot be examined.
        QCOMPARE(behindLock.kind, FileKind::text);
        // Root can read through any permission; otherwise the size is unknown and reported as 0.
        QVERIFY(behindLock.byteSize == 0 || behindLock.byteSize == 3);
    }

    void twoInspectionsDiffer() {
        const QString path = TestSupport::writeFile(m_dir.filePath(QStringLiteral("same.png")), "x");
        const DroppedFile a = FileInspector::inspect(path);
        const DroppedFile b = FileInspector::inspect(path);
        // Both records describe the same file, yet they are unequal because each inspection gets a
        // new id, and equality includes the id.
        QVERIFY(a != b);
        QVERIFY(a.id != b.id);
        DroppedFile c = a;
        // A plain copy keeps the id, so it compares equal and hashes the same.
        QCOMPARE(c, a);
        QCOMPARE(qHash(c), qHash(a));
    }
};

QTEST_GUILESS_MAIN(TestFileInspector)
#include "tst_fileinspector.moc"
