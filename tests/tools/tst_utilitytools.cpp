/*
 * Exercises the utility tools end to end: link and clipboard cleaning, QR generation and reading,
 * file digests, ZIP creation, archive extraction, project folders and the command line. Most tests
 * go through runTool, which turns paths into DroppedFile values with FileInspector and runs the
 * registered tool through ToolRunner; a few call UtilityTools or Archives directly to pass a
 * prepared DroppedFile, explicit bounds or a RunContext. failure turns a thrown TobrixError into
 * its description so French messages can be compared as strings. writeArchive builds archives with
 * libarchive from raw-byte Member lists, and readArchive and readTree give archives and extracted
 * folders as one comparable map. initTestCase isolates the user folders before any test, and init
 * empties the desktop before each one.
 */
#include "core/fileinspector.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "tools/imagecodec.h"
#include "tools/toolrunner.h"
#include "tools/utilitytools.h"

// The macro has to be defined before the ZXing header is included, because the header reads it
// while it is being parsed.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <archive.h>
#include <archive_entry.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::writeFile;

// One archive member as the tests craft it: names are raw bytes, so hostile ones go in unchanged.
struct Member {
    // Passed to archive_entry_copy_pathname as is, so it may hold "..", a leading "/", "./",
    // doubled slashes or bytes that are not valid UTF-8.
    QByteArray name;
    // Written only for type 'f'; for folders and links writeArchive sets no size and writes no
    // data, so anything here is ignored.
    QByteArray data;
    // Any value other than 'd', 'l' or 'h' falls into writeArchive's default branch and becomes a
    // regular file.
    char type = 'f';   // f file, d folder, l symlink, h hard link
    // For 'l' the symlink's target and for 'h' the path of the hard link's target; unused for
    // files and folders.
    QByteArray link{}; // the target of a link
};

// Needed so that QList<Member> can be a QTest data column, as in extractRefusesHostile_data.
Q_DECLARE_METATYPE(Member)

namespace {

using TestSupport::readAll;

// Stands in for a drop: each path becomes a DroppedFile in the order given, and the tool found by
// id in the registry runs through ToolRunner with the options.
ToolResult runTool(const QString &id, const QStringList &paths, const ToolOptions &o = {}) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return ToolRunner::run(*ToolRegistry::tool(id), files, o);
}

// Returns the description of the TobrixError that work throws; exceptions of any other type are
// not caught here and propagate to the test.
QString failure(const std::function<void()> &work) {
    try {
        work();
    } catch (const TobrixError &e) {
        // Only the description is kept, so tests compare exact French messages and nothing else
        // about the error.
        return e.description();
    }
    // This marker matches none of the expected messages, so a run that unexpectedly succeeds shows
    // up as a mismatch naming it.
    return QStringLiteral("<no error>");
}

// The ToolResult is thrown away: callers of this overload only care about the error text.
QString failure(const QString &id, const QStringList &paths, const ToolOptions &o = {}) {
    return failure([&] { runTool(id, paths, o); });
}

// Options with only the "text" key, the input of the tools that take text instead of files.
ToolOptions withText(const QString &text) {
    ToolOptions o;
    o.set(QStringLiteral("text"), text);
    return o;
}

// value(0) gives an empty QUrl when there are no outputs, so this yields an empty string rather
// than reading past the list.
QString outputPath(const ToolResult &r) {
    return r.outputs.value(0).toLocalFile();
}

// Writes an archive with libarchive: `format` and `filter` as libarchive names them.
void writeArchive(const QString &path, const char *format, const char *filter, const QList<Member> &members) {
    // The archive may go into a folder that does not exist yet, such as "box" in
    // extractRefusesHostile or "in" in extractReplacesLinkInsteadOfFollowing, so its parent is
    // made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    archive *a = archive_write_new();
    // A failed QCOMPARE or QVERIFY in this helper returns from the helper only; the failure is
    // recorded, but the calling test carries on with a missing or partial archive.
    QCOMPARE(archive_write_set_format_by_name(a, format), ARCHIVE_OK);
    // A null filter writes the format uncompressed; the "raw" format with a filter gives a bare
    // compressed stream with no entry structure, as the compressed-file and bomb tests use.
    if (filter)
        QCOMPARE(archive_write_add_filter_by_name(a, filter), ARCHIVE_OK);
    QCOMPARE(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    // Members are written in list order, which the hostile-name tests rely on: a symlink entry
    // must come before the entry that goes through it.
    for (const Member &m : members) {
        archive_entry *e = archive_entry_new();
        // The name's bytes go in unconverted, which is what lets rawNames and the hostile rows
        // store names no normal file system tool would produce.
        archive_entry_copy_pathname(e, m.name.constData());
        switch (m.type) {
        case 'd':
            archive_entry_set_filetype(e, AE_IFDIR);
            // Folders get 0755 so an extracted tree can be entered and listed by readTree.
            archive_entry_set_perm(e, 0755);
            break;
        case 'l':
            // A symlink carries its target in the header only; no size is set and no data follows.
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_copy_symlink(e, m.link.constData());
            break;
        case 'h':
            // Hard links are typed as regular files with a hard-link target; zip cannot express
            // them, so extractRefusesHostile skips zip for such rows.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_copy_hardlink(e, m.link.constData());
            break;
        default:
            // The declared size must equal the bytes written next, since the writer pads or
            // rejects data against the header's size.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, m.data.size());
        }
        // libarchive's status codes go down as severity grows, so this accepts ARCHIVE_OK and
        // ARCHIVE_WARN and fails only on ARCHIVE_FAILED or worse.
        QVERIFY(archive_write_header(a, e) >= ARCHIVE_WARN); // WARN: a raw name kept as raw bytes
        // Only regular file members carry data; for 'h' members the data column is empty anyway.
        if (m.type == 'f')
            archive_write_data(a, m.data.constData(), size_t(m.data.size()));
        // The header has already been written from the entry, so the entry can be freed before the
        // next member.
        archive_entry_free(e);
    }
    // Closing flushes the compression filter and writes the format's trailer (for zip, its central
    // directory); without it the file on disk would be incomplete.
    QCOMPARE(archive_write_close(a), ARCHIVE_OK);
    // Frees the handle after the close above; it is not reached when an earlier check returns from
    // the helper.
    archive_write_free(a);
}

// Every entry of an archive: name → content (folders and links as "<dir>" and "-> target").
QMap<QByteArray, QByteArray> readArchive(const QString &path) {
    // Keys are raw byte names and the map sorts them, so comparisons ignore entry order; a name
    // that appears twice keeps the content of its last entry.
    QMap<QByteArray, QByteArray> out;
    archive *a = archive_read_new();
    // Every format and filter is enabled so the same reader checks ZIP output and any archive the
    // tests write.
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    // 1 << 16 is a 64 KiB read block; when the file cannot be opened the map stays empty and a
    // comparison against expected entries fails.
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16) == ARCHIVE_OK) {
        archive_entry *e = nullptr;
        // Stops at the first header that is not ARCHIVE_OK, including warnings and end of archive,
        // so entries after such a header are not listed.
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            QByteArray content;
            // Folders and symlinks are shown with the markers readTree also uses, so archive and
            // extracted tree compare with the same expected map.
            if (archive_entry_filetype(e) == AE_IFDIR)
                content = "<dir>";
            else if (archive_entry_filetype(e) == AE_IFLNK)
                content = QByteArray("-> ") + archive_entry_symlink(e);
            else {
                // Read in 8 KiB pieces and appended until the entry's data ends.
                char buf[8192];
                // archive_read_data returns 0 at the end of the entry and a negative value on
                // error; both end the loop, so a read error gives truncated content rather than a
                // failure here.
                for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;)
                    content.append(buf, n);
            }
            // The stored pathname is the key exactly as written, such as "Mes photos/" with its
            // trailing slash for folders.
            out.insert(archive_entry_pathname(e), content);
        }
    }
    // archive_read_free also closes the archive when it was opened.
    archive_read_free(a);
    return out;
}

// Every item under a folder by raw relative name, as readArchive gives them.
QMap<QByteArray, QByteArray> readTree(const QByteArray &root, const QByteArray &prefix = {}) {
    // Reads the tree with POSIX calls on byte paths, so names that are not valid UTF-8 keep their
    // exact bytes as keys.
    QMap<QByteArray, QByteArray> out;
    // A missing or unreadable root gives an empty map, which a test expecting entries reports as a
    // mismatch.
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return out;
    // readdir order is unspecified; the sorted map makes the result independent of it.
    while (dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        // The "." and ".." entries would otherwise make the recursion loop forever.
        if (name == "." || name == "..")
            continue;
        // full is the path used for system calls; rel is the key as an archive would name it,
        // built from the prefix passed down, so root/docs/lien becomes "docs/lien".
        const QByteArray full = root + '/' + name, rel = prefix + name;
        struct stat st;
        ::lstat(full.constData(), &st);
        // lstat is used above instead of stat, so a symlink is recorded as a link and never
        // followed; a link to /tmp or to a parent cannot pull outside files into the map.
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink does not add a terminating NUL, so exactly n bytes are taken; on failure n
            // is -1 and is clamped to 0, giving just "-> ".
            const ssize_t n = ::readlink(full.constData(), target, sizeof target);
            out.insert(rel, QByteArray("-> ") + QByteArray(target, int(std::max<ssize_t>(n, 0))));
        } else if (S_ISDIR(st.st_mode)) {
            // The trailing slash matches how archive folder entries are named, e.g. "docs/".
            out.insert(rel + '/', "<dir>");
            // The recursion's entries carry rel + '/' as prefix and are merged into this map.
            out.insert(readTree(full, rel + '/'));
        } else {
            QByteArray content;
            // A file that cannot be opened is recorded with empty content instead of stopping the
            // walk.
            if (const int fd = ::open(full.constData(), O_RDONLY); fd >= 0) {
                char buf[8192];
                for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
                    content.append(buf, n);
                ::close(fd);
            }
            // Sockets, pipes and devices also take this branch and are read like files.
            out.insert(rel, content);
        }
    }
    ::closedir(dir);
    return out;
}

// Hidden and system entries are included so a stray dot file or a broken link left by a failed run
// still counts; sorting by name lets tests compare against sorted literal lists.
QStringList entriesOf(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// One byte per pixel in Format_Grayscale8 lets the tests index scanlines by pixel and hand the
// bits to ZXing as luminance; a file that cannot be read gives a null image.
QImage qrImage(const QString &path) {
    return QImage(path).convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

// Runs every tool under an isolated home set up once in initTestCase, with a desktop that init
// empties before each test so name numbering such as "qr 2.png" is predictable.
class TestUtilityTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The folder the tests expect text-only tools to write into while it exists.
    QString desktop() const { return m_home.path() + QStringLiteral("/Desktop"); }

    // Removing and recreating gives an empty desktop even when a previous test left files or
    // deleted the folder.
    void clearDesktop() {
        QDir(desktop()).removeRecursively();
        QDir().mkpath(desktop());
    }

private Q_SLOTS:
    // Both steps run before any test, so no tool reads or writes the real user folders.
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        QStandardPaths::setTestModeEnabled(true);
    }

    // Every test starts from an empty desktop.
    void init() { clearDesktop(); }

    // --- Link cleaner -------------------------------------------------------------------------

    void cleanLink_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Only tracking parameter names go; the remaining parameter keeps its place.
        QTest::newRow("mixed") << "https://ex.fr/p?utm_source=a&id=7&fbclid=z"
                               << "https://ex.fr/p?id=7";
        // Surrounding spaces and the newline are trimmed, and when every parameter is removed the
        // "?" goes too.
        QTest::newRow("only tracking") << "  https://ex.fr/p?utm_medium=x&gclid=1\n"
                                       << "https://ex.fr/p";
        // Names match without regard to case, the kept value stays percent-encoded as it came, and
        // the fragment is kept.
        QTest::newRow("capitals, fragment") << "https://ex.fr/a?UTM_Campaign=x&q=%C3%A9t%C3%A9&Ref=y#part"
                                            << "https://ex.fr/a?q=%C3%A9t%C3%A9#part";
        // Only names are tested: a value spelled like a tracking name stays.
        QTest::newRow("values ignored") << "https://ex.fr/?keep=utm_source&spm=1"
                                        << "https://ex.fr/?keep=utm_source";
        // Names are compared after percent-decoding, since %5F is "_" and makes this utm_term.
        QTest::newRow("encoded name") << "https://ex.fr/?utm%5Fterm=1&a=b"
                                      << "https://ex.fr/?a=b";
        // A URL without a query comes back unchanged, fragment included.
        QTest::newRow("no query") << "https://ex.fr/x#y"
                                  << "https://ex.fr/x#y";
        // The thirteen tracking names at once, followed by a parameter "z" with no value, which is
        // kept as written.
        QTest::newRow("all thirteen") << "http://h/?utm_source=1&utm_medium=1&utm_campaign=1&utm_term=1&utm_content=1"
                                         "&fbclid=1&gclid=1&mc_eid=1&mc_cid=1&igshid=1&ref=1&ref_src=1&spm=1&z"
                                      << "http://h/?z";
    }
    // The cleaner returns text only: no files, a fixed summary and 15 seconds saved.
    void cleanLink() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const ToolResult r = runTool(QStringLiteral("link-cleaner"), {}, withText(input));
        // value_or turns a missing text into an empty string, so the comparison reports it instead
        // of failing on an empty optional.
        QCOMPARE(r.text.value_or(QString()), expected);
        QCOMPARE(r.summary, QStringLiteral("Paramètres de tracking retirés."));
        QCOMPARE(r.secondsSaved, 15.0);
        QVERIFY(r.outputs.isEmpty());
    }

    void cleanLinkRefuses_data() {
        QTest::addColumn<QString>("input");
        // Text with spaces and no scheme is not taken for a URL.
        QTest::newRow("spaces") << "pas une url";
        // Whitespace only gives the same invalid-URL message, not a separate empty-input one.
        QTest::newRow("empty") << "   ";
    }
    void cleanLinkRefuses() {
        QFETCH(QString, input);
        QCOMPARE(failure(QStringLiteral("link-cleaner"), {}, withText(input)), QStringLiteral("URL invalide."));
    }

    // --- QR codes -----------------------------------------------------------------------------

    // Level M, 12 × 12 pixel modules, UTF-8 intact, and a second run never overwrites the first.
    void qrRoundTrip() {
        // Accents, a dash, CJK characters and an emoji check that the encoded text survives
        // generation and reading byte for byte.
        const QString text = QStringLiteral("Crème brûlée — 東京 🎉 https://ex.fr/?a=1");
        // An unrelated qr.png already on the desktop: the generator must pick the next free name
        // and leave this file alone.
        writeFile(desktop() + QStringLiteral("/qr.png"), "keep me");
        // The leading newline and space are trimmed, since reading the code back gives text
        // without them.
        const ToolResult first = runTool(QStringLiteral("qr-generator"), {}, withText(QStringLiteral("\n ") + text));
        const ToolResult second = runTool(QStringLiteral("qr-generator"), {}, withText(text));
        QCOMPARE(first.summary, QStringLiteral("QR code généré sur le Bureau."));
        QCOMPARE(first.secondsSaved, 20.0);
        // The generator returns a file, not text.
        QVERIFY(!first.text);
        // qr.png is taken, so the first run gets "qr 2.png" and the second "qr 3.png".
        QCOMPARE(outputPath(first), desktop() + QStringLiteral("/qr 2.png"));
        QCOMPARE(outputPath(second), desktop() + QStringLiteral("/qr 3.png"));
        QCOMPARE(readAll(desktop() + QStringLiteral("/qr.png")), QByteArray("keep me"));

        // Read back as 8-bit grey for the module checks and for ZXing.
        const QImage image = qrImage(outputPath(first));
        QCOMPARE(image.width(), image.height());
        // Each module is 12 pixels wide, so the side must be a whole number of modules.
        QCOMPARE(image.width() % 12, 0);
        // Versions are 21 + 4k modules wide, plus the 4-module quiet zone on both sides.
        QCOMPARE((image.width() / 12 - 8 - 21) % 4, 0);
        // Every module is a flat 12 × 12 square.
        for (int y = 0; y < image.height(); y += 12)
            for (int x = 0; x < image.width(); x += 12) {
                // Takes the top-left pixel of each module; the width and height are multiples of
                // 12, so y + 11 and x + 11 stay inside the image.
                const uchar v = image.constScanLine(y)[x];
                // The opposite corner and an inner point must match it, which holds only if the
                // module is one flat colour.
                QCOMPARE(image.constScanLine(y + 11)[x + 11], v);
                QCOMPARE(image.constScanLine(y + 5)[x + 7], v);
            }
        // Lum matches the grey format, and the stride is passed explicitly because QImage rows may
        // be padded beyond the width.
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                    int(image.bytesPerLine()));
        const ZXing::Result decoded = ZXing::ReadBarcode(view);
        // An invalid result means ZXing found no decodable code.
        QVERIFY(decoded.isValid());
        // The error-correction level is read from the decoded symbol, so it checks what was
        // encoded, not an option.
        QCOMPARE(decoded.ecLevel(), std::string("M"));

        // Reading the generated file through the reader tool closes the round trip: the text comes
        // back without the trimmed prefix.
        const ToolResult read = runTool(QStringLiteral("qr-reader"), {outputPath(first)});
        QCOMPARE(read.text.value_or(QString()), text);
        QCOMPARE(read.summary, QStringLiteral("1 QR code(s) lu(s)."));
        QCOMPARE(read.secondsSaved, 20.0);
    }

    // Two codes in one picture are both read, joined by a line feed.
    void qrReaderTwoCodes() {
        // With the desktop emptied by init these land as qr.png and qr 2.png; only their pixels
        // are used.
        const QImage a = qrImage(outputPath(runTool(QStringLiteral("qr-generator"), {}, withText("alpha"))));
        const QImage b = qrImage(outputPath(runTool(QStringLiteral("qr-generator"), {}, withText("bêta"))));
        // Side by side on a canvas as tall as the taller code; the white fill gives the shorter
        // one a white margin below it.
        QImage both(a.width() + b.width(), std::max(a.height(), b.height()), QImage::Format_Grayscale8);
        both.fill(255);
        for (int y = 0; y < a.height(); ++y)
            memcpy(both.scanLine(y), a.constScanLine(y), size_t(a.width()));
        for (int y = 0; y < b.height(); ++y)
            memcpy(both.scanLine(y) + a.width(), b.constScanLine(y), size_t(b.width()));
        // Saved as JPEG, so the reader has to cope with lossy compression noise.
        const QString path = desktop() + QStringLiteral("/deux codes.jpg");
        QVERIFY(both.save(path));
        const ToolResult r = runTool(QStringLiteral("qr-reader"), {path});
        // The reader's order for several codes is not asserted, so the lines are sorted before
        // comparing.
        QStringList lines = r.text.value_or(QString()).split(u'\n');
        lines.sort();
        QCOMPARE(lines, (QStringList{"alpha", "bêta"}));
        QCOMPARE(r.summary, QStringLiteral("2 QR code(s) lu(s)."));
    }

    // A photo in HEIC, which Qt's own readers do not open, is read like any other image.
    void qrReaderReadsHeic() {
        // The generated code is reused as the content of a HEIC photo.
        const QImage code = qrImage(outputPath(runTool(QStringLiteral("qr-generator"), {}, withText("heic ✓"))));
        QTemporaryDir tmp;
        const QString heic = tmp.path() + QStringLiteral("/photo.heic");
        // Scaled to twice the size and written through ImageCodec at quality 0.9.
        ImageCodec::write(code.scaled(code.size() * 2), heic, ImageCodec::ImageType::heic, 0.9);
        const ToolResult r = runTool(QStringLiteral("qr-reader"), {heic});
        QCOMPARE(r.text.value_or(QString()), QStringLiteral("heic ✓"));
    }

    void qrFailures() {
        // Whitespace only counts as no text.
        QCOMPARE(failure(QStringLiteral("qr-generator"), {}, withText(" \n\t")),
                 QStringLiteral("Saisissez un texte ou une URL."));
        // 5000 "é" take 10000 bytes in UTF-8, more than the largest QR symbol holds in byte mode,
        // so generation fails.
        QCOMPARE(failure(QStringLiteral("qr-generator"), {}, withText(QString(5000, u'é'))),
                 QStringLiteral("Génération du QR échouée."));
        // The failed runs leave nothing on the desktop.
        QVERIFY(entriesOf(desktop()).isEmpty());

        QTemporaryDir tmp;
        // A PDF is not an image: with nothing the reader can take, the run reports no input.
        const QString pdf = writeFile(tmp.path() + QStringLiteral("/doc.pdf"), "%PDF-1.4\n");
        QCOMPARE(failure(QStringLiteral("qr-reader"), {pdf}), QStringLiteral("Aucun fichier à traiter."));
        // Unlike the PDF above, a file named .png is taken as an image input and then fails to
        // decode.
        const QString broken = writeFile(tmp.path() + QStringLiteral("/cassé.png"), "not a png at all");
        // A file given but unreadable is named as such, not taken for no input.
        QCOMPARE(failure(QStringLiteral("qr-reader"), {broken}), QStringLiteral("Image illisible : cassé.png"));
        QImage blank(300, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QString plain = tmp.path() + QStringLiteral("/blanc.png");
        QVERIFY(blank.save(plain));
        // The PDF is skipped and the blank image has no code, so the no-code message wins over no
        // input.
        QCOMPARE(failure(QStringLiteral("qr-reader"), {pdf, plain}), QStringLiteral("Aucun QR code détecté."));
    }

    // Tools that read no file write on the desktop when it exists, else in the pictures folder
    // (images) or the documents folder (the rest), else in the home folder; the summary names
    // the place.
    void outputFolderWithoutDesktop_data() {
        QTest::addColumn<QString>("tool");
        // Created under home for the row, with the desktop removed first.
        QTest::addColumn<QStringList>("folders"); // made under home, the desktop removed
        QTest::addColumn<QString>("where");       // under home, empty for home itself
        QTest::addColumn<QString>("place");
        // Images go to Pictures when there is no desktop, even though Documents exists too.
        QTest::newRow("qr, pictures") << "qr-generator" << QStringList{"Pictures", "Documents"} << "Pictures"
                                      << "dans le dossier « Pictures »";
        // With only Documents, the QR image does not go there but to the home folder.
        QTest::newRow("qr, home") << "qr-generator" << QStringList{"Documents"} << ""
                                  << "dans le dossier personnel";
        // Non-image output goes to Documents, even though Pictures exists too.
        QTest::newRow("project, documents")
            << "project-folder-generator" << QStringList{"Pictures", "Documents"} << "Documents"
            << "dans le dossier « Documents »";
        // With only Pictures, the project folder goes to the home folder.
        QTest::newRow("project, home") << "project-folder-generator" << QStringList{"Pictures"} << ""
                                       << "dans le dossier personnel";
    }

    void outputFolderWithoutDesktop() {
        QFETCH(QString, tool);
        QFETCH(QStringList, folders);
        QFETCH(QString, where);
        QFETCH(QString, place);
        // The desktop must be gone for the fallback rule to apply.
        QVERIFY(QDir(desktop()).removeRecursively());
        for (const QString &f : folders)
            QVERIFY(QDir().mkpath(m_home.path() + u'/' + f));
        // "maison" is the QR's text for the generator and the project's name for the folder
        // generator.
        const ToolResult r = runTool(tool, {}, withText(QStringLiteral("maison")));
        const QString dir = where.isEmpty() ? m_home.path() : m_home.path() + u'/' + where;
        // The QR image is always named qr.png; the project folder takes the text as its name.
        const QString expected =
            dir + (tool == QLatin1String("qr-generator") ? QStringLiteral("/qr.png") : QStringLiteral("/maison"));
        QCOMPARE(outputPath(r), expected);
        // The summary ends with the place named, then a full stop.
        QVERIFY2(r.summary.endsWith(u' ' + place + u'.'), qPrintable(r.summary));
        // The project output is a folder and the QR output a file; removing it keeps the next row
        // from getting a numbered name.
        QVERIFY(QFileInfo(expected).isDir() ? QDir(expected).removeRecursively() : QFile::remove(expected));
        // The row's own folders go so the next row starts with just the folders it lists.
        for (const QString &f : folders)
            QVERIFY(QDir(m_home.path() + u'/' + f).removeRecursively());
        // Restores the desktop folder removed at the start of the row.
        QVERIFY(QDir().mkpath(desktop()));
    }

    // Several images: each is read, one block per file headed by its name.
    void qrReaderSeveralFiles() {
        // The generated code is copied next to the other inputs under its own name.
        const QString code = outputPath(runTool(QStringLiteral("qr-generator"), {}, withText("second")));
        QTemporaryDir tmp;
        QImage blank(300, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // The a, b and c prefixes match the order the files are passed in, which is the order of
        // the blocks below.
        const QString plain = tmp.path() + QStringLiteral("/a blanc.png");
        QVERIFY(blank.save(plain));
        const QString broken = writeFile(tmp.path() + QStringLiteral("/b cassé.png"), "not a png at all");
        const QString copy = tmp.path() + QStringLiteral("/c code.png");
        QVERIFY(QFile::copy(code, copy));
        const ToolResult r = runTool(QStringLiteral("qr-reader"), {plain, broken, copy});
        // Blocks are separated by a blank line; an unreadable image shows "Image illisible." under
        // its name, with no name inside the message.
        QCOMPARE(r.text.value_or(QString()),
                 QStringLiteral("a blanc.png\nAucun QR code détecté.\n\nb cassé.png\nImage illisible.\n\n"
                                "c code.png\nsecond"));
        // The summary counts decoded codes only, not files.
        QCOMPARE(r.summary, QStringLiteral("1 QR code(s) lu(s)."));
    }

    // Several files: one block of digests per file, headed by its name, in the order given.
    void hashSeveralFiles() {
        QTemporaryDir tmp;
        const QString a = writeFile(tmp.path() + QStringLiteral("/un.txt"), "un");
        const QString b = writeFile(tmp.path() + QStringLiteral("/deux.txt"), "deux");
        const ToolResult r = runTool(QStringLiteral("hash-generator"), {a, b});
        // Builds the expected block: the name line, then the three digests with labels padded so
        // the hex columns line up.
        auto block = [](const QString &name, const QByteArray &data) -> QString {
            const auto hex = [&](QCryptographicHash::Algorithm al) {
                return QString::fromLatin1(QCryptographicHash::hash(data, al).toHex());
            };
            return name + QStringLiteral("\nMD5     ") + hex(QCryptographicHash::Md5) + QStringLiteral("\nSHA-1   ") +
                   hex(QCryptographicHash::Sha1) + QStringLiteral("\nSHA-256 ") + hex(QCryptographicHash::Sha256);
        };
        // Two files give two blocks in input order joined by one blank line, with no trailing
        // separator.
        QCOMPARE(r.text.value_or(QString()),
                 block("un.txt", "un") + QStringLiteral("\n\n") + block("deux.txt", "deux"));
        QCOMPARE(r.summary, QStringLiteral("Empreintes calculées pour 2 fichiers."));
        // Twice the 30 seconds that one file earns in hashDigests.
        QCOMPARE(r.secondsSaved, 60.0);
    }

    // --- Fingerprints -------------------------------------------------------------------------

    void hashDigests() {
        QTemporaryDir tmp;
        // 3 MiB plus 17 bytes; fillRange fills size / 4 = 786436 words, 3145744 bytes, and the
        // last byte keeps whatever the buffer held, which does not matter because the expected
        // digests come from this same buffer.
        QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // A fixed seed gives the same data on every run.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        // A name that starts like an option and holds quotes, an apostrophe, accents and a space
        // before the extension.
        const QString path = writeFile(tmp.path() + QStringLiteral("/-n \"l'été\" .bin"), data);
        // With one file the text carries no name line; hashSeveralFiles shows the headed form.
        const ToolResult r = runTool(QStringLiteral("hash-generator"), {path});
        const auto hex = [&](QCryptographicHash::Algorithm a) {
            return QString::fromLatin1(QCryptographicHash::hash(data, a).toHex());
        };
        QCOMPARE(r.text.value_or(QString()), QStringLiteral("MD5     ") + hex(QCryptographicHash::Md5) +
                                                 QStringLiteral("\nSHA-1   ") + hex(QCryptographicHash::Sha1) +
                                                 QStringLiteral("\nSHA-256 ") + hex(QCryptographicHash::Sha256));
        QCOMPARE(r.summary, QStringLiteral("Empreintes calculées pour -n \"l'été\" .bin."));
        QCOMPARE(r.secondsSaved, 30.0);
        // Digests free no space, so no bytes are counted.
        QCOMPARE(r.bytesSaved, 0);

        // A pipe is read once, whole, for all three digests.
        const QString fifo = tmp.path() + QStringLiteral("/tube");
        // 0600 lets only the owner open the pipe.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess writer; // the child opens the pipe: opening it here would wait for a reader
        // The names are passed as $0 and $1 of the sh -c script, so the shell never parses the
        // quotes in path as code.
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > \"$1\""), path, fifo});
        // A pipe can be read only once; equal text to the regular file's run shows all three
        // digests came from one full read.
        QCOMPARE(UtilityTools::hash({FileInspector::inspect(fifo)}).text, r.text);
        // Waits so the writer does not outlive the test; it ends once cat has written everything
        // to the pipe.
        QVERIFY(writer.waitForFinished(10000));
    }

    void hashFailures() {
        QTemporaryDir tmp;
        // No input at all is refused before anything is read.
        QCOMPARE(failure(QStringLiteral("hash-generator"), {}), QStringLiteral("Aucun fichier à traiter."));
        // A folder is refused with its own name in the message.
        QCOMPARE(
            failure(QStringLiteral("hash-generator"), {tmp.path()}),
            QStringLiteral("Lecture impossible de « %1 » : c'est un dossier.").arg(QFileInfo(tmp.path()).fileName()));
        // A file that vanishes between the drop and the run.
        const QString gone = writeFile(tmp.path() + QStringLiteral("/parti.txt"), "x");
        // Inspected while the file exists, then removed, so the DroppedFile describes a file that
        // is gone when the tool runs.
        const DroppedFile dropped = FileInspector::inspect(gone);
        QFile::remove(gone);
        // Called directly, because runTool would inspect the path again after the removal.
        QCOMPARE(failure([&] { UtilityTools::hash({dropped}); }),
                 QStringLiteral("Lecture impossible de « parti.txt » : dossier ou fichier introuvable."));
    }

    // --- ZIP creation -------------------------------------------------------------------------

    // One folder keeps its own name as the archive's top folder; links stay links.
    void zipOneFolder() {
        QTemporaryDir tmp;
        // The top folder's name has a space, which must survive in the archive and the output
        // name.
        const QString root = tmp.path() + QStringLiteral("/Mes photos");
        writeFile(root + QStringLiteral("/a.txt"), "A");
        writeFile(root + QStringLiteral("/sous dossier/« b ».txt"), "B");
        // A relative symlink; the archive must store it as a link with target "a.txt", not as a
        // copy of the file.
        QVERIFY(QFile::link(QStringLiteral("a.txt"), root + QStringLiteral("/lien")));
        // A file already at the natural output name, so the archive must be written as "Mes photos
        // 2.zip" and leave this one untouched.
        writeFile(tmp.path() + QStringLiteral("/Mes photos.zip"), "already here");

        const ToolResult r = runTool(QStringLiteral("archive-creator"), {root});
        QCOMPARE(outputPath(r), tmp.path() + QStringLiteral("/Mes photos 2.zip"));
        // One input item, the folder, even though it holds several files.
        QCOMPARE(r.summary, QStringLiteral("Archive ZIP créée (1 élément(s))."));
        QCOMPARE(r.secondsSaved, 30.0);
        QCOMPARE(readAll(tmp.path() + QStringLiteral("/Mes photos.zip")), QByteArray("already here"));
        // Folder entries have a trailing slash and every entry sits under the folder's own name.
        const QMap<QByteArray, QByteArray> expected{{"Mes photos/", "<dir>"},
                                                    {"Mes photos/a.txt", "A"},
                                                    {"Mes photos/lien", "-> a.txt"},
                                                    {"Mes photos/sous dossier/", "<dir>"},
                                                    {"Mes photos/sous dossier/« b ».txt", "B"}};
        QCOMPARE(readArchive(outputPath(r)), expected);

        // Unzip, an independent reader, agrees with the archive.
        QProcess unzip;
        // unzip -t checks every entry and -q keeps it quiet; exit code 0 means all entries tested
        // good.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), outputPath(r)});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
    }

    // Several inputs each go in under their own name, read from their own folder, in input order.
    void zipSeveral() {
        QTemporaryDir tmp;
        // The archive takes the first input's name and folder, so a name starting with "--" checks
        // that nothing takes it for an option.
        const QString first = writeFile(tmp.path() + QStringLiteral("/one/--premier.txt"), "1");
        writeFile(tmp.path() + QStringLiteral("/one/dossier/x.txt"), "X");
        writeFile(tmp.path() + QStringLiteral("/one/deux.txt"), "2 from first folder");
        const QString elsewhere = writeFile(tmp.path() + QStringLiteral("/two/deux.txt"), "2 elsewhere");
        const QString lone = writeFile(tmp.path() + QStringLiteral("/two/seul.txt"), "s");
        // Four inputs: a file, a folder, and two files from another folder, one of them named like
        // a file in the first folder that is not an input.
        const ToolResult r = runTool(QStringLiteral("archive-creator"),
                                     {first, tmp.path() + QStringLiteral("/one/dossier"), elsewhere, lone});
        QCOMPARE(outputPath(r), tmp.path() + QStringLiteral("/one/--premier.zip"));
        QCOMPARE(r.summary, QStringLiteral("Archive ZIP créée (4 élément(s))."));
        // deux.txt comes from "two", so its content is "2 elsewhere"; the folder keeps its name as
        // the top of its entries.
        const QMap<QByteArray, QByteArray> expected{{"--premier.txt", "1"},
                                                    {"dossier/", "<dir>"},
                                                    {"dossier/x.txt", "X"},
                                                    {"deux.txt", "2 elsewhere"},
                                                    {"seul.txt", "s"}};
        QCOMPARE(readArchive(outputPath(r)), expected);

        // A missing input ends the run and leaves no half-written archive.
        const QString gone = writeFile(tmp.path() + QStringLiteral("/two/parti.txt"), "p");
        // Both are inspected before the second is removed, so the run meets a missing file after a
        // good one.
        const QList<DroppedFile> inputs{FileInspector::inspect(first), FileInspector::inspect(gone)};
        QFile::remove(gone);
        QCOMPARE(failure([&] { Archives::createZip(inputs); }),
                 QStringLiteral("Lecture impossible de « parti.txt » : dossier ou fichier introuvable."));
        // "--premier.zip" exists from the run above, so "--premier 2.zip" is the name this run
        // would have used.
        QVERIFY(!QFile::exists(tmp.path() + QStringLiteral("/one/--premier 2.zip")));
    }

    // Names that are not valid UTF-8: a tar keeps them byte for byte; ZIP, whose non-ASCII names
    // are UTF-8, reads them as Latin-1 so that every reader can open the archive.
    void rawNames() {
        QTemporaryDir tmp;
        // Works on byte paths throughout, since the file name below cannot go through QString
        // unchanged.
        const QByteArray root = QFile::encodeName(tmp.path()) + "/brut";
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
        // The bytes 0xE9 and 0xFF are not valid UTF-8 on their own, so the name can only be made
        // through the POSIX call.
        const int fd = ::open(QByteArray(root + "/caf\xe9 \xff.txt").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
        ::close(fd);

        // The folder zips to brut.zip beside it; extracting that lands in "brut 2" because brut
        // exists.
        const ToolResult zip = runTool(QStringLiteral("archive-creator"), {QFile::decodeName(root)});
        const ToolResult fromZip = runTool(QStringLiteral("archive-extractor"), {outputPath(zip)});
        QCOMPARE(outputPath(fromZip), tmp.path() + QStringLiteral("/brut 2"));
        // The ZIP route gives a UTF-8 name, with each raw byte read as a Latin-1 character, under
        // the top folder brut/.
        QCOMPARE(readTree(QFile::encodeName(outputPath(fromZip))),
                 (QMap<QByteArray, QByteArray>{{"brut/", "<dir>"}, {"brut/café ÿ.txt", "latin"}}));

        const QString tar = tmp.path() + QStringLiteral("/brut.tar");
        // A pax tar holding the raw name at the top level.
        writeArchive(tar, "pax", nullptr, {{"caf\xe9 \xff.txt", "latin"}});
        const ToolResult fromTar = runTool(QStringLiteral("archive-extractor"), {tar});
        // The tar route keeps the name's bytes exactly.
        QCOMPARE(readTree(QFile::encodeName(outputPath(fromTar))),
                 (QMap<QByteArray, QByteArray>{{"caf\xe9 \xff.txt", "latin"}}));
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.path()}); // QDir cannot remove raw names
    }

    // --- Extraction ---------------------------------------------------------------------------

    void extractFormats_data() {
        // Column: the file name, whose extension the extractor goes by.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("filter");
        // Expected destination name: the archive name without its last extension, so "lot.tar.gz"
        // gives "lot.tar" and "lot.tgz" gives "lot".
        QTest::addColumn<QString>("folder");
        QTest::newRow("zip") << "lot.zip" << QByteArray("zip") << QByteArray() << "lot";
        // The extractor is given pax, ustar and 7zip archives besides zip.
        QTest::newRow("tar") << "lot.tar" << QByteArray("pax") << QByteArray() << "lot";
        QTest::newRow("tar.gz") << "lot.tar.gz" << QByteArray("pax") << QByteArray("gzip") << "lot.tar";
        QTest::newRow("tgz") << "lot.tgz" << QByteArray("ustar") << QByteArray("gzip") << "lot";
        QTest::newRow("tar.bz2") << "lot.tar.bz2" << QByteArray("pax") << QByteArray("bzip2") << "lot.tar";
        QTest::newRow("7z") << "lot.7z" << QByteArray("7zip") << QByteArray() << "lot";
    }
    void extractFormats() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, filter);
        QFETCH(QString, folder);
        QTemporaryDir tmp;
        const QString path = tmp.path() + u'/' + name;
        // A folder entry, names with accents, guillemets and a leading dash, a "./" prefix, an
        // empty file, a 200000-byte file and a symlink to a sibling.
        writeArchive(path, format.constData(), filter.isEmpty() ? nullptr : filter.constData(),
                     {{"docs/", {}, 'd'},
                      {"docs/été « 1 ».txt", "un"},
                      {"docs/-tiret.txt", "deux"},
                      {"./racine.txt", QByteArray(200000, 'r')},
                      {"vide.txt", {}},
                      {"docs/lien", {}, 'l', "été « 1 ».txt"}});
        QDir().mkpath(tmp.path() + u'/' + folder); // taken: the new folder gets " 2"

        QList<double> progress;
        // Called directly to watch progress through the RunContext; the cancel check is left
        // empty.
        const ToolResult r =
            Archives::extractArchive({FileInspector::inspect(path)}, RunContext([&](double p) { progress << p; }, {}));
        // The " 2" suffix shows the taken folder was left alone.
        QCOMPARE(outputPath(r), tmp.path() + u'/' + folder + QStringLiteral(" 2"));
        QCOMPARE(r.summary, QStringLiteral("Archive décompressée."));
        QCOMPARE(r.secondsSaved, 30.0);
        // At least one report came, and the last one does not pass 1.
        QVERIFY(!progress.isEmpty() && progress.last() <= 1.0);
        // "./racine.txt" comes out as "racine.txt", and the symlink stays a link with its target
        // as stored.
        const QMap<QByteArray, QByteArray> expected{{"docs/", "<dir>"},
                                                    {"docs/été « 1 ».txt", "un"},
                                                    {"docs/-tiret.txt", "deux"},
                                                    {"docs/lien", "-> été « 1 ».txt"},
                                                    {"racine.txt", QByteArray(200000, 'r')},
                                                    {"vide.txt", ""}};
        QCOMPARE(readTree(QFile::encodeName(outputPath(r))), expected);
    }

    // A bare compressed file becomes one file named after the archive without its extension.
    void extractCompressedFile_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QString>("ext");
        // Both gzip and bzip2 streams are given as a bare compressed file.
        QTest::newRow("gz") << QByteArray("gzip") << "gz";
        QTest::newRow("bz2") << QByteArray("bzip2") << "bz2";
    }
    void extractCompressedFile() {
        QFETCH(QByteArray, filter);
        QFETCH(QString, ext);
        QTemporaryDir tmp;
        const QString path = tmp.path() + QStringLiteral("/notes.txt.") + ext;
        // In the raw format only the data is stored; the member name "data" is not kept.
        writeArchive(path, "raw", filter.constData(), {{"data", "Bonjour « monde »\n"}});
        const ToolResult r = runTool(QStringLiteral("archive-extractor"), {path});
        // The output is a folder named like the archive without its extension, holding one file of
        // that same name.
        QCOMPARE(outputPath(r), tmp.path() + QStringLiteral("/notes.txt"));
        QCOMPARE(readAll(outputPath(r) + QStringLiteral("/notes.txt")), QByteArray("Bonjour « monde »\n"));
    }

    // Hostile names are refused before they are written: nothing lands outside the destination,
    // and the destination goes with what the archive's earlier entries put there.
    void extractRefusesHostile_data() {
        // Column: the entries in the order they are written.
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<QString>("message");
        const QString outside = QStringLiteral("Extraction refusée : « %1 » sortirait du dossier de destination.");
        const QString through = QStringLiteral("Extraction refusée : « %1 » passerait par un lien symbolique.");
        // The legitimate first entry checks that what it wrote goes with the destination when the
        // second one is refused.
        QTest::newRow("dot-dot") << QList<Member>{{"ok.txt", "ok"}, {"../evil.txt", "x"}} << outside.arg("../evil.txt");
        // Two levels down and three up climbs one level above the destination.
        QTest::newRow("nested dot-dot") << QList<Member>{{"a/b/../../../evil.txt", "x"}}
                                        << outside.arg("a/b/../../../evil.txt");
        // An absolute name pointing outside the temporary folder.
        QTest::newRow("absolute") << QList<Member>{{"/tmp/tobrix-evil.txt", "x"}}
                                  << outside.arg("/tmp/tobrix-evil.txt");
        // A hard link whose target lies outside the destination.
        QTest::newRow("hard link out") << QList<Member>{{"h", {}, 'h', "../victim.txt"}}
                                       << outside.arg("../victim.txt");
        // The symlink to ".." comes first; the file under "up" would go through it and is refused.
        QTest::newRow("through symlink") << QList<Member>{{"up", {}, 'l', ".."}, {"up/evil.txt", "x"}}
                                         << through.arg("up/evil.txt");
        // The "./" and doubled slash are folded away, so the message names the path in its plain
        // form.
        QTest::newRow("through deep symlink")
            << QList<Member>{{"d/", {}, 'd'}, {"d/out", {}, 'l', "/tmp"}, {"./d//out/tobrix-evil-dir/evil.txt", "x"}}
            << through.arg("d/out/tobrix-evil-dir/evil.txt");
    }
    void extractRefusesHostile() {
        QFETCH(QList<Member>, members);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        // The archives go into box, so the destination would be inside box, with victim.txt one
        // level above it.
        const QString box = tmp.path() + QStringLiteral("/box");
        writeFile(tmp.path() + QStringLiteral("/victim.txt"), "victim");
        // Rows with a hard link cannot be written as zip.
        const bool hardLink =
            std::any_of(members.begin(), members.end(), [](const Member &m) { return m.type == 'h'; });
        // Each row is tried as a tar and as a zip, since the two are read differently.
        for (const char *format : {"pax", "zip"}) {
            if (hardLink && QByteArray(format) == "zip") // zip has no hard links
                continue;
            const QString path = box + QStringLiteral("/hostile.") + QLatin1String(format);
            writeArchive(path, format, nullptr, members);
            QCOMPARE(failure(QStringLiteral("archive-extractor"), {path}), message);
            // After the refusal box holds only the archive: no destination folder and no stray
            // file.
            QCOMPARE(entriesOf(box), QStringList{QFileInfo(path).fileName()});
            // Removed so the next format starts with an empty box.
            QVERIFY(QFile::remove(path));
        }
        // Nothing appeared beside box either.
        QCOMPARE(entriesOf(tmp.path()), (QStringList{"box", "victim.txt"}));
        QCOMPARE(readAll(tmp.path() + QStringLiteral("/victim.txt")), QByteArray("victim"));
        // The absolute and deep-symlink rows aim at real /tmp paths, so those are checked outside
        // the temporary folder.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/tobrix-evil.txt")) &&
                !QFile::exists(QStringLiteral("/tmp/tobrix-evil-dir")));
    }

    // A link to the outside is only a link: a later file of the same name replaces the link and
    // never writes through it.
    void extractReplacesLinkInsteadOfFollowing() {
        QTemporaryDir tmp;
        const QString victim = writeFile(tmp.path() + QStringLiteral("/victim.txt"), "victim");
        const QString path = tmp.path() + QStringLiteral("/in/a.tar");
        // Two entries named f: first a symlink to the absolute path of victim.txt, then a regular
        // file.
        writeArchive(path, "pax", nullptr, {{"f", {}, 'l', victim.toUtf8()}, {"f", "replaced"}});
        const ToolResult r = runTool(QStringLiteral("archive-extractor"), {path});
        // Writing the second f must not have gone through the link into victim.txt.
        QCOMPARE(readAll(victim), QByteArray("victim"));
        // The link was replaced, so f is now a plain file with the archive's content.
        QCOMPARE(readTree(QFile::encodeName(outputPath(r))), (QMap<QByteArray, QByteArray>{{"f", "replaced"}}));
    }

    // Bombs stop with a French message and leave nothing behind.
    void extractStopsBombs() {
        QTemporaryDir tmp;
        // 1.25 GiB in 20 concatenated gzip members of 64 MiB each: about 1 MB on disk. (Zeros would
        // read as an empty tar archive, which stops at once.)
        const QString member = tmp.path() + QStringLiteral("/member.gz");
        // 64 MiB of "z" as one gzip member, written with the raw format so there is no tar
        // structure.
        writeArchive(member, "raw", "gzip", {{"data", QByteArray(64 << 20, 'z')}});
        const QByteArray one = readAll(member);
        QFile bomb(tmp.path() + QStringLiteral("/zeros.bin.gz"));
        QVERIFY(bomb.open(QIODevice::WriteOnly));
        // gzip readers decode concatenated members as one stream, so 20 copies expand to 20 × 64
        // MiB = 1280 MiB.
        for (int i = 0; i < 20; ++i)
            bomb.write(one);
        bomb.close();
        QCOMPARE(failure(QStringLiteral("archive-extractor"), {bomb.fileName()}),
                 QStringLiteral("Extraction arrêtée : l'archive se décompresserait en plus de 1,07 Go "
                                "(bombe de décompression ?)."));
        // No partial output file named after the archive is left.
        QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/zeros.bin")));

        // Declared sizes and entry counts against explicit bounds.
        const QString many = tmp.path() + QStringLiteral("/many.zip");
        // Three entries holding 4 + 4 + 1 = 9 bytes.
        writeArchive(many, "zip", nullptr, {{"a", "1234"}, {"b", "5678"}, {"c", "9"}});
        const DroppedFile dropped = FileInspector::inspect(many);
        QCOMPARE(
            failure([&] {
                // The first bound is bytes and the second entries, as the messages show: three
                // entries pass a bound of 2.
                Archives::extractArchive({dropped}, {1000, 2});
            }),
            QStringLiteral("Extraction arrêtée : l'archive contient plus de 2 éléments (bombe de décompression ?)."));
        QCOMPARE(failure([&] {
                     // Nine bytes pass a bound of 8 while the entry count is well under 100.
                     Archives::extractArchive({dropped}, {8, 100});
                 }),
                 QStringLiteral("Extraction arrêtée : l'archive se décompresserait en plus de 8 octets "
                                "(bombe de décompression ?)."));
        // None of the refused runs left a destination folder.
        QCOMPARE(entriesOf(tmp.path()), (QStringList{"many.zip", "member.gz", "zeros.bin.gz"}));
        // Bounds of exactly 9 bytes and 3 entries pass, so reaching a bound is allowed and only
        // going past it stops the run.
        QCOMPARE(outputPath(Archives::extractArchive({dropped}, {9, 3})), tmp.path() + QStringLiteral("/many"));
    }

    // A single compressed stream that expands far past the bound stops as soon as the count
    // passes it, not after reading the whole stream. The bound is lowered so that the bomb stays
    // small: 256 MiB of one byte against 1 MiB. The run's cancellation polls (one per block read)
    // show how far the reading went.
    void extractStopsStreamBombsEarly_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QString>("ext");
        // Each row uses one compression filter.
        QTest::newRow("gz") << QByteArray("gzip") << "gz";
        QTest::newRow("bz2") << QByteArray("bzip2") << "bz2";
        QTest::newRow("xz") << QByteArray("xz") << "xz";
    }
    void extractStopsStreamBombsEarly() {
        QFETCH(QByteArray, filter);
        QFETCH(QString, ext);
        QTemporaryDir tmp;
        const QString member = tmp.path() + QStringLiteral("/member.") + ext;
        // 4 MiB of "z" as one raw member.
        writeArchive(member, "raw", filter.constData(), {{"data", QByteArray(4 << 20, 'z')}});
        const QByteArray one = readAll(member);
        const QString path = tmp.path() + QStringLiteral("/bombe.bin.") + ext;
        QFile bomb(path);
        QVERIFY(bomb.open(QIODevice::WriteOnly));
        // 64 copies give 64 × 4 MiB = 256 MiB once decompressed, from a small file.
        for (int i = 0; i < 64; ++i)
            bomb.write(one);
        bomb.close();
        // Removed so only the bomb remains for the final listing.
        QFile::remove(member);

        int polls = 0;
        // The cancel check only counts polls: ++polls is never below 0, so it never cancels.
        const RunContext context({}, [&] { return ++polls < 0; });
        QCOMPARE(failure([&] {
                     // A 1 MiB byte bound and room for 100 entries, with the counting context.
                     Archives::extractArchive({FileInspector::inspect(path)}, {1 << 20, 100}, context);
                 }),
                 QStringLiteral("Extraction arrêtée : l'archive se décompresserait en plus de %1 "
                                "(bombe de décompression ?).")
                     .arg(Formats::bytes(1 << 20)));
        // Fewer than 400 polls, one per block read, means reading stopped soon after the bound,
        // far short of 256 MiB.
        QVERIFY2(polls < 400, qPrintable(QString::number(polls)));
        QCOMPARE(entriesOf(tmp.path()), QStringList{QFileInfo(path).fileName()});
    }

    // Broken input of every sort gives a French message and no destination folder.
    void extractBrokenInput_data() {
        QTest::addColumn<QString>("name");
        // bytes of a valid archive kept; -1: garbage, -2: a PDF, -3: gzip of zeros, -4: an empty zip
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("message");
        const QString corrupt = QStringLiteral("Extraction échouée : archive corrompue ou tronquée.");
        const QString unsupported = QStringLiteral("Extraction échouée (format non supporté ?).");
        // Zip cut to its first 300 bytes.
        QTest::newRow("truncated zip") << "t.zip" << 300 << corrupt;
        QTest::newRow("truncated tar.gz") << "t.tar.gz" << 400 << corrupt;
        QTest::newRow("truncated 7z") << "t.7z" << 100 << corrupt;
        QTest::newRow("garbage zip") << "g.zip" << -1 << unsupported;
        // keep is 0: the written archive is cut to nothing, giving an empty file.
        QTest::newRow("empty file") << "vide.tar" << 0 << unsupported;
        QTest::newRow("pdf") << "rapport.pdf" << -2 << unsupported;
        // A tar whose blocks are all zeros has no entries; this differs from the unsupported case.
        QTest::newRow("gzip of zeros") << "zeros.tar.gz" << -3
                                       << "Extraction échouée : l'archive ne contient aucun élément.";
        // A zip with no members at all.
        QTest::newRow("empty zip") << "vide.zip" << -4 << "Extraction échouée : l'archive ne contient aucun élément.";
    }
    void extractBrokenInput() {
        QFETCH(QString, name);
        QFETCH(int, keep);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString path = tmp.path() + u'/' + name;
        // 4000 random bytes with a fixed seed; 4000 / 4 = 1000 words fill it exactly.
        QByteArray noise(4000, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        if (keep == -1) {
            writeFile(path, "Ceci n'est pas une archive.\n" + noise);
        } else if (keep == -2) {
            writeFile(path, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + noise + "\n%%EOF\n");
        } else if (keep == -3) {
            // 1 MiB of zeros, gzipped, under a .tar.gz name.
            writeArchive(path, "raw", "gzip", {{"data", QByteArray(1 << 20, '\0')}});
        } else if (keep == -4) {
            // An empty member list writes only the zip's closing records.
            writeArchive(path, "zip", nullptr, {});
        } else {
            // The format follows the name's ending: zip, 7z, else a pax tar, gzipped when the name
            // ends in "gz".
            const char *format = name.endsWith(u"zip") ? "zip" : name.endsWith(u"7z") ? "7zip" : "pax";
            // Random data barely compresses, so the cut lands inside the members' data.
            writeArchive(path, format, name.endsWith(u"gz") ? "gzip" : nullptr,
                         {{"bruit.bin", noise}, {"b.txt", QByteArray(5000, 'b')}});
            QFile f(path);
            // resize to keep bytes truncates the archive.
            QVERIFY(f.resize(keep));
        }
        QCOMPARE(failure(QStringLiteral("archive-extractor"), {path}), message);
        // Only the input is left: no destination folder for any failure.
        QCOMPARE(entriesOf(tmp.path()), QStringList{name});
    }

    void extractFolderOrNothing() {
        QTemporaryDir tmp;
        // Both archive tools refuse no input.
        QCOMPARE(failure(QStringLiteral("archive-extractor"), {}), QStringLiteral("Aucun fichier à traiter."));
        QCOMPARE(failure(QStringLiteral("archive-creator"), {}), QStringLiteral("Aucun fichier à traiter."));
        // A folder named like an archive is refused with its own message.
        QDir().mkpath(tmp.path() + QStringLiteral("/dossier.zip"));
        QCOMPARE(failure(QStringLiteral("archive-extractor"), {tmp.path() + QStringLiteral("/dossier.zip")}),
                 QStringLiteral("« dossier.zip » est un dossier, pas une archive."));
        // An empty folder zips into an archive holding just that folder.
        QDir().mkpath(tmp.path() + QStringLiteral("/vide"));
        // The empty folder still yields one folder entry.
        const ToolResult r = runTool(QStringLiteral("archive-creator"), {tmp.path() + QStringLiteral("/vide")});
        QCOMPARE(readArchive(outputPath(r)), (QMap<QByteArray, QByteArray>{{"vide/", "<dir>"}}));
    }

    // --- Project folders ----------------------------------------------------------------------

    void projectFolders() {
        // A name starting with a dash and holding quotes, an apostrophe and an accent.
        const QString name = QStringLiteral("-Client \"Durand\" l'été");
        // The folder is taken, so the run must make "… 2" beside it.
        QDir().mkpath(desktop() + u'/' + name);
        // The leading spaces are trimmed before the name is used.
        const ToolResult r =
            runTool(QStringLiteral("project-folder-generator"), {}, withText(QStringLiteral("  ") + name));
        QCOMPARE(outputPath(r), desktop() + u'/' + name + QStringLiteral(" 2"));
        QCOMPARE(r.summary, QStringLiteral("Arborescence projet créée sur le Bureau."));
        QCOMPARE(r.secondsSaved, 60.0);
        // The five subfolders; entriesOf sorts, so this is their sorted order.
        QCOMPARE(entriesOf(outputPath(r)),
                 (QStringList{"01_Brief", "02_Rushes", "03_Project", "04_Exports", "05_Invoices"}));
        // With the first two taken, the next run gets " 3".
        const ToolResult again = runTool(QStringLiteral("project-folder-generator"), {}, withText(name));
        QCOMPARE(outputPath(again), desktop() + u'/' + name + QStringLiteral(" 3"));
    }

    void projectFoldersRefuses_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString invalid =
            QStringLiteral("Nom de projet invalide : il ne peut ni contenir « / » ni être « . » ou « .. ».");
        // Whitespace only asks for a name.
        QTest::newRow("empty") << " \n"
                               << "Donnez un nom de projet.";
        // Any "/" is refused, not just one that climbs.
        QTest::newRow("escape") << "../../evadé" << invalid;
        QTest::newRow("nested") << "a/b" << invalid;
        // A bare ".." is refused like a name with a slash.
        QTest::newRow("dot-dot") << ".." << invalid;
        const QString control =
            QStringLiteral("Nom de projet invalide : il ne peut pas contenir de caractère de contrôle.");
        // Built with QChar(0) because a NUL inside a C string literal would end it.
        QTest::newRow("nul") << QStringLiteral("proj") + QChar(0) + QStringLiteral("et") << control;
        // A tab inside the name counts as a control character.
        QTest::newRow("tab inside") << "mon\tprojet" << control;
        // An escape sequence starts with the ESC control character.
        QTest::newRow("escape sequence") << "\x1b[31mrouge" << control;
        // U+0085 is a C1 control character and is refused too.
        QTest::newRow("C1 control") << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b") << control;
    }
    void projectFoldersRefuses() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Each refusal gives its message and creates nothing.
        QCOMPARE(failure(QStringLiteral("project-folder-generator"), {}, withText(name)), message);
        QVERIFY(entriesOf(desktop()).isEmpty());
        // Home holds only the desktop and the folders that isolateUserFolders set up.
        QCOMPARE(entriesOf(m_home.path()), (QStringList{"Desktop", "cache", "config", "data", "runtime"}));
    }

    // --- Clipboard ----------------------------------------------------------------------------

    void flattenText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Surrounding whitespace goes and the run of tabs and CR LF pairs between words becomes
        // one space.
        QTest::newRow("padded words, CR LF") << "  mot \t\r\n\r\n\t autre  "
                                             << "mot autre";
        // A run of three plain spaces comes out as two, not one.
        QTest::newRow("three spaces") << "a   b"
                                      << "a  b";
        // Empty text stays empty without an error.
        QTest::newRow("empty") << ""
                               << "";
        // LF and CR LF breaks become spaces and the trailing break goes.
        QTest::newRow("lines") << "un\ndeux\r\ntrois\n"
                               << "un deux trois";
    }
    void flattenText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(UtilityTools::flattenText(input), expected);
    }

    void cleanClipboard() {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // setMimeData below passes ownership of the object to the clipboard.
        auto *rich = new QMimeData;
        // Both HTML and plain text, so the test shows the HTML is dropped.
        rich->setHtml(QStringLiteral("<b>mot</b>"));
        rich->setText(QStringLiteral("  Bonjour \r\n\r\n  « monde »  "));
        clipboard->setMimeData(rich);
        // Polls until the clipboard reports the text, since it may not be readable at once.
        QTRY_VERIFY(clipboard->mimeData()->hasText());
        const ToolResult r = runTool(QStringLiteral("clipboard-cleaner"), {});
        // The returned text is trimmed, with the CR LF pairs between the words turned into a
        // single space.
        QCOMPARE(r.text.value_or(QString()), QStringLiteral("Bonjour « monde »"));
        QCOMPARE(r.summary, QStringLiteral("Presse-papiers nettoyé (texte brut)."));
        QCOMPARE(r.secondsSaved, 15.0);
        // The clipboard itself now holds the cleaned text.
        QCOMPARE(clipboard->text(), QStringLiteral("Bonjour « monde »"));
        // Only plain text is left on the clipboard.
        QVERIFY(!clipboard->mimeData()->hasHtml());
        // The runner must know this tool needs a GUI.
        QVERIFY(ToolRunner::needsGui(QStringLiteral("clipboard-cleaner")));

        // A clipboard holding only an image has no text to clean.
        auto *image = new QMimeData;
        image->setImageData(QImage(4, 4, QImage::Format_RGB32));
        clipboard->setMimeData(image);
        QCOMPARE(failure(QStringLiteral("clipboard-cleaner"), {}),
                 QStringLiteral("Le presse-papiers ne contient pas de texte."));
    }

    // --- Command line -------------------------------------------------------------------------

    void commandLine() {
        QTemporaryDir tmp;
        // A name that starts with "--" and holds double and single quotes.
        const QString odd = writeFile(tmp.path() + QStringLiteral("/--option \"guillemets\" 'x'.txt"), "abc");
        // "--" ends the options, so the file name is not read as one.
        const auto hashRun = TestSupport::runTobrix({"run", "hash-generator", "--", odd});
        QCOMPARE(hashRun.exitCode, 0);
        // The content is "abc", whose three digests are the standard test values; on the command
        // line the summary line comes first and the digests follow without a name header.
        QCOMPARE(hashRun.out,
                 QStringLiteral("Empreintes calculées pour --option \"guillemets\" 'x'.txt.\n"
                                "MD5     900150983cd24fb0d6963f7d28e17f72\n"
                                "SHA-1   a9993e364706816aba3e25717850c26c9cd0d89d\n"
                                "SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"));

        const QString hostile = tmp.path() + QStringLiteral("/piège.tar");
        // A tar whose only entry climbs two levels out.
        writeArchive(hostile, "pax", nullptr, {{"../../évadé.txt", "x"}});
        const auto refused = TestSupport::runTobrix({"run", "archive-extractor", hostile});
        // A refusal exits with 1 and prints the French message on standard error.
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err.trimmed(),
                 QStringLiteral("Extraction refusée : « ../../évadé.txt » sortirait du dossier de destination."));
        // The folder holds just the text file and the tar: no extraction folder.
        QCOMPARE(entriesOf(tmp.path()).size(), 2);
    }

    // A file that cannot be read (permission bits, checked as an unprivileged user) is named.
    void unreadableInput() {
        QTemporaryDir tmp;
        // The temporary folder is opened to other users so an unprivileged process can write the
        // archive beside the input folder.
        QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QString folder = tmp.path() + QStringLiteral("/dossier");
        writeFile(folder + QStringLiteral("/lisible.txt"), "ok");
        const QString secret = writeFile(folder + QStringLiteral("/secret.txt"), "no");
        // Other users can list, enter and write the input folder.
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther |
                                          QFileDevice::WriteOther);
        // Owner write only: nobody without privileges can read secret.txt.
        QFile::setPermissions(secret, QFileDevice::WriteOwner);
        QString program = QStringLiteral(TOBRIX_BINARY);
        QStringList args{"run", "archive-creator", folder};
        // Root ignores permission bits, so the run drops to uid and gid 65534 with no extra groups
        // through setpriv.
        if (::geteuid() == 0) {
            args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
            program = QStringLiteral("setpriv");
        }
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.start();
        QVERIFY(p.waitForFinished(60000));
        // The unreadable file ends the run with exit code 1 and names it.
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(),
                 QStringLiteral("Lecture impossible de « secret.txt » : permission refusée."));
        // No archive was left beside the folder.
        QCOMPARE(entriesOf(tmp.path()), QStringList{"dossier"});
    }
};

// The clipboard test needs a GUI application object, which QTEST_MAIN creates when the test links
// Qt GUI.
QTEST_MAIN(TestUtilityTools)
#include "tst_utilitytools.moc"
