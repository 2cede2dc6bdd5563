/*
 * Runs a fixed list of checks against the local tools, using a sample PNG drawn into a fresh
 * temporary folder and then inspected. The checks are built around that fixture and run in list
 * order; each is a named callable that returns a one-line detail or throws. For each check, run
 * prints a pass or fail line through the given printer and counts the outcome. Afterwards it
 * removes the folder, prints the totals and returns 1 if any check failed. TErr carries a check's
 * own verification message; tool errors and other std::exception types are turned into text by
 * describe.
 */
#include "selftest.h"

#include "core/droppedfile.h"
#include "core/fileinspector.h"
#include "core/formats.h"
#include "core/toolengine.h"
#include "core/toolregistry.h"
#include "services/ffmpegservice.h"
#include "tools/devtools.h"
#include "tools/filetools.h"
#include "tools/imagetools.h"
#include "tools/pdftools.h"
#include "tools/toolrunner.h"
#include "tools/utilitytools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringDecoder>
#include <QUuid>

#include <cstdio>
#include <exception>

namespace SelfTest {

namespace {

// A check's own verification failed (the tools throw their own errors).
class TErr : public TobrixError {
public:
    // Keeps the message as given so describe() can print it unchanged through description().
    explicit TErr(QString m) : m(std::move(m)) {}
    QString description() const override { return m; }
    QString m;
};

// name is a UTF-8 literal converted when printed; body reports failure only by throwing and
// otherwise returns the detail printed after the name.
struct Check {
    const char *name;
    std::function<QString()> body;
};

// The work folder and the sample image every image check takes.
struct Fixture {
    // Removed recursively at the end of run, together with everything written into it.
    QString folder;
    DroppedFile sample;
};

QString makeFolder() {
    // A new UUID per run keeps separate self tests from sharing a folder; it is written uppercase
    // without braces.
    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("tobrix_selftest_") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QDir().mkpath(folder); // a failure shows as failing image checks
    return folder;
}

// 120 × 80, a blue-violet ground with a white ellipse; nothing is written if encoding fails.
void writeSample(const QString &path) {
    QImage image(120, 80, QImage::Format_RGBA8888);
    image.fill(QColor::fromRgbF(0.36f, 0.39f, 0.84f, 1.0f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(30, 20, 60, 40));
    painter.end();
    // The result of save is not checked here; run tests for the file afterwards and marks a
    // missing sample as not an image.
    image.save(path, "PNG");
}

// An absent text becomes empty, and line feeds become spaces so a multi-line answer stays on the
// check's one output line; for example "a\nb" gives "a b".
QString flat(const std::optional<QString> &text) {
    return text.value_or(QString()).replace(u'\n', u' ');
}

// The last path component of the first output, "?" when there is none.
QString firstOutputName(const ToolResult &result) {
    return result.outputs.isEmpty() ? QStringLiteral("?") : QFileInfo(result.outputs.first().toLocalFile()).fileName();
}

// The options of `id` at their defaults, with `name` set to `value`.
ToolOptions optionsOf(const QString &id, const QString &name, const QVariant &value) {
    // Starting from the tool's own defaults means only the option under test differs from what a
    // plain run would use.
    ToolOptions options = ToolRunner::optionsFor(id);
    options.set(name, value);
    return options;
}

ToolOptions withText(const QString &text) {
    ToolOptions options;
    options.set(QStringLiteral("text"), text);
    return options;
}

QString base64RoundTrip() {
    const QString encoded = QString::fromLatin1(QStringLiteral("Tobrix").toUtf8().toBase64());
    if (encoded.isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez du texte."));
    // Strict decoding: any invalid Base64 character aborts, and the stateless UTF-8 decoder's
    // error flag then rejects malformed bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decoded is tested before it is dereferenced; when it is empty, text stays empty and the next
    // test throws.
    const QString text = decoded ? utf8(*decoded) : QString();
    if (!decoded || utf8.hasError())
        throw ToolError::badInput(QStringLiteral("Base64 invalide."));
    // A decode that worked but gave other text is the check's own failure, so it throws TErr
    // rather than a tool error.
    if (text != QLatin1String("Tobrix"))
        throw TErr(QStringLiteral("roundtrip KO: ") + text);
    return encoded + QStringLiteral(" → Tobrix");
}

QList<Check> checks(const Fixture &f) {
    // A one-element list that the value-capturing lambdas each copy; f is captured by reference,
    // so it must outlive the returned list, as it does on run's stack.
    const QList<DroppedFile> sample{f.sample};
    return {
        {"FileInspector détecte image",
         [&f] {
             // Fails when run downgraded the kind because the sample file was not written.
             if (f.sample.kind != FileKind::image)
                 throw TErr(QStringLiteral("kind=") + rawValue(f.sample.kind));
             return QStringLiteral("kind=image ext=%1 %2").arg(f.sample.ext, Formats::bytes(f.sample.byteSize));
         }},
        {"Image Convert → JPG",
         [sample] {
             const ToolResult r =
                 ImageTools::convert(sample, optionsOf(QStringLiteral("image-convert"), QStringLiteral("outputFormat"),
                                                       QStringLiteral("jpg")));
             // Requires both a reported output and that this file really exists on disk.
             if (r.outputs.isEmpty() || !QFileInfo::exists(r.outputs.first().toLocalFile()))
                 throw TErr(QStringLiteral("pas de sortie"));
             return firstOutputName(r);
         }},
        {"Image Compress",
         [sample] {
             return ImageTools::compress(sample, optionsOf(QStringLiteral("image-compress"), QStringLiteral("level"),
                                                           QStringLiteral("strong")))
                 .summary;
         }},
        {"Image Resize 60px",
         [sample] {
             return firstOutputName(ImageTools::resize(
                 sample, optionsOf(QStringLiteral("image-resize"), QStringLiteral("resizeWidth"), 60)));
         }},
        {"Images → PDF", [sample] { return firstOutputName(PDFTools::imagesToPDF(sample)); }},
        {"Hash", [sample] { return UtilityTools::hash(sample).text.value_or(QString()).left(40); }},
        {"JSON Formatter",
         [] { return flat(DevTools::formatJSON(withText(QStringLiteral(R"({"b":2,"a":1})"))).text); }},
        {"Base64 roundtrip", base64RoundTrip},
        {"Color Converter", [] { return flat(DevTools::color(withText(QStringLiteral("#5B63D6"))).text); }},
        {"QR Generator",
         [] {
             const ToolResult r = UtilityTools::generateQR(withText(QStringLiteral("https://tobrix.app/selftest")));
             // The tool writes to the desktop: the self test leaves nothing of its own behind.
             for (const QUrl &output : r.outputs)
                 QFile::remove(output.toLocalFile());
             return firstOutputName(r);
         }},
        {"Link Cleaner",
         [] {
             const auto r =
                 UtilityTools::cleanLink(withText(QStringLiteral("https://exemple.fr/p?utm_source=a&id=7&fbclid=z")));
             return r.text.value_or(QStringLiteral("?"));
         }},
        {"Image Upscale ×2",
         [sample] {
             return firstOutputName(ImageTools::upscale(
                 sample, optionsOf(QStringLiteral("image-upscale"), QStringLiteral("scalePercent"), 200)));
         }},
        {"Watermark",
         [sample] {
             return firstOutputName(ImageTools::watermark(
                 sample, optionsOf(QStringLiteral("watermark"), QStringLiteral("text"), QStringLiteral("© Tobrix"))));
         }},
        {"Screenshot Beautifier", [sample] { return firstOutputName(ImageTools::beautify(sample)); }},
        {"CSV Cleaner", [] { return flat(DevTools::csvClean(withText(QStringLiteral(" a , b ,c\n1, 2 ,3"))).text); }},
        {"Markdown Cleaner",
         [] {
             const auto r = DevTools::markdownClean(withText(QStringLiteral("# Titre\n\n\n\ntexte   \n\n\n")));
             return QStringLiteral("ok (%1 car.)").arg(r.text.value_or(QString()).size());
         }},
        {"PDF Compress",
         [sample] {
             // Three pages of the same image give the compressor a multi-page PDF; that PDF is
             // inspected again so it enters the tool like any dropped file.
             const ToolResult pdf = PDFTools::imagesToPDF(sample + sample + sample);
             if (pdf.outputs.isEmpty())
                 throw TErr(QStringLiteral("pas de sortie"));
             return PDFTools::compress(
                        {FileInspector::inspect(pdf.outputs.first())},
                        optionsOf(QStringLiteral("pdf-compress"), QStringLiteral("level"), QStringLiteral("strong")))
                 .summary;
         }},
        {"Folder size analyzer",
         [sample] {
             return QStringLiteral("ok (%1 car.)").arg(FileTools::folderSize(sample).text.value_or(QString()).size());
         }},
        {"Duplicate finder",
         [&f] {
             // The copy sits beside the sample in the work folder, and the tool is handed only the
             // copy's inspection.
             const QString copy = QDir(f.folder).filePath(QStringLiteral("sample_copy.png"));
             QFile::copy(f.sample.path(), copy); // a failure shows in the tool's answer
             return FileTools::duplicates({FileInspector::inspect(copy)}).summary;
         }},
        {"Catalogue",
         [] {
             // Counts every registry entry and those whose status is ready; ffmpeg is only
             // located, never run, and is reported as true or false.
             const auto &all = ToolRegistry::all();
             const auto ready = std::count_if(all.begin(), all.end(),
                                              [](const ToolDefinition &t) { return t.status == ToolStatus::ready; });
             return QStringLiteral("%1 outils, %2 actifs, ffmpeg=%3")
                 .arg(all.size())
                 .arg(ready)
                 .arg(FFmpegService::locate() ? QStringLiteral("true") : QStringLiteral("false"));
         }},
    };
}

// Uses the program's own error description when there is one; other exceptions fall back to
// what(), read in the local 8-bit encoding.
QString describe(const std::exception &e) {
    if (const auto *tobrix = dynamic_cast<const TobrixError *>(&e))
        return tobrix->description();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

int run(const std::function<void(const QString &)> &print) {
    // The fixture is complete before the check list is built, because the lambdas read it.
    Fixture f;
    f.folder = makeFolder();
    const QString samplePath = QDir(f.folder).filePath(QStringLiteral("sample.png"));
    writeSample(samplePath);
    f.sample = FileInspector::inspect(samplePath);
    // The inspector goes by the name; a sample that could not be written holds nothing to detect.
    if (!QFileInfo(samplePath).isFile())
        f.sample.kind = FileKind::other;

    int ok = 0;
    int ko = 0;
    // Every check runs even after an earlier one failed; only exceptions derived from
    // std::exception are caught.
    for (const Check &check : checks(f)) {
        const QString name = QString::fromUtf8(check.name);
        try {
            const QString detail = check.body();
            print(QStringLiteral("✅ ") + name + QStringLiteral(": ") + detail + u'\n');
            ++ok;
        } catch (const std::exception &e) {
            print(QStringLiteral("❌ ") + name + QStringLiteral(": ") + describe(e) + u'\n');
            ++ko;
        }
    }
    // Removes the work folder with everything in it, including the sample and its copy.
    QDir(f.folder).removeRecursively();
    print(QStringLiteral("\n— Résultat : %1 OK, %2 KO —\n").arg(ok).arg(ko));
    // 0 only when no check failed; for example, 18 OK and 1 KO gives 1.
    return ko > 0 ? 1 : 0;
}

int run() {
    // Each line is written as UTF-8 and flushed at once, so progress shows while later checks are
    // still running.
    return run([](const QString &line) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
}

int runStandalone(int argc, char **argv) {
    // A platform already chosen in the environment is kept; otherwise offscreen lets the drawing
    // tools load fonts without a display, and app must stay alive while run executes.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run();
}

} // namespace SelfTest
