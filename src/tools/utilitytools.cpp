/*
 * Implements the utility tools: QR code generation and reading, link cleaning, file digests,
 * project folder creation and clipboard flattening. They are declared as descriptors whose run
 * lambdas unpack the ToolJob into these functions, with the archive entries delegating to
 * Archives. The operations check their text or files first, throwing ToolError::badInput or
 * noInput, and report a ToolResult of text or of created paths. Files and folders they create are
 * registered with context.adopt once claimed or made, and the per-file loops call checkCancelled
 * and report between items.
 */
#include "utilitytools.h"

#include "imagecodec.h"

#include "core/dest.h"
#include "core/digest.h"
#include "core/guithread.h"
#include "core/parallel.h"
#include "core/text.h"
#include "core/tobrixerror.h"
#include "core/toolregistry.h"
#include "platform/paths.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

// zxing-cpp 1.4 gives text() as UTF-8 only when asked to.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace UtilityTools {

namespace {

// Only the last path component, used to head per-file blocks and in error messages.
QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// --- QR codes ---------------------------------------------------------------------------------

// MultiFormatWriter takes error correction as 0–8 for every symbology; 4 is level M for QR.
constexpr int kQrEccLevelM = 4;
// The quiet zone a reader needs around the code, in modules.
constexpr int kQrQuietZone = 4;
// Each module is drawn as a square of this many pixels: a 29-module matrix gives a 348×348 image.
constexpr int kQrModulePixels = 12;
// Larger photos are refused as decompression bombs rather than decoded.

QImage renderModules(const ZXing::BitMatrix &matrix) {
    const int w = matrix.width() * kQrModulePixels;
    const int h = matrix.height() * kQrModulePixels;
    QImage image(w, h, QImage::Format_Grayscale8);
    // A null image from a failed allocation is returned as is; generateQR turns it into an error.
    if (image.isNull())
        return image;
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = matrix.get(x / kQrModulePixels, y / kQrModulePixels) ? 0 : 255;
    }
    return image;
}

// --- Link cleaner -----------------------------------------------------------------------------

const QSet<QString> &trackingParameters() {
    // isTracking compares lower-cased names, so every entry here must be lower case.
    static const QSet<QString> names{
        u"utm_source"_s, u"utm_medium"_s, u"utm_campaign"_s, u"utm_term"_s, u"utm_content"_s, u"fbclid"_s, u"gclid"_s,
        u"mc_eid"_s,     u"mc_cid"_s,     u"igshid"_s,       u"ref"_s,      u"ref_src"_s,     u"spm"_s};
    return names;
}

// Only the name before the first '=' counts, percent-decoded and lowered first: `UTM_Source=x` and
// `utm%5Fsource=x` are both dropped, and an item without '=' is judged by its whole text.
bool isTracking(const QString &item) {
    const QString name = item.section(u'=', 0, 0);
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    return trackingParameters().contains(decoded.toLower());
}

// --- Clipboard --------------------------------------------------------------------------------

} // namespace

// Joins the lines of a text into one line: CRLF becomes LF so the split sees a single separator,
// each line is trimmed of spaces and tabs, and the lines are joined with single spaces.
QString flattenText(const QString &text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = unified.split(u'\n');
    for (QString &line : lines)
        line = Text::trimSpacesAndTabs(line);
    // A blank line gives two spaces here: "a\n\nb" becomes "a  b", which the replace below turns
    // into "a b"; four spaces in a row become two.
    QString joined = lines.join(u' ');
    // One left-to-right pass, as the tool always did: three spaces become two.
    joined.replace(QStringLiteral("  "), QStringLiteral(" "));
    // trimmed() then removes any whitespace left at the two ends of the joined text.
    return joined.trimmed();
}

// Encodes the trimmed text as a UTF-8 QR code at level M, renders it as a grayscale PNG in a
// freshly claimed file of the image output folder, and returns that path.
ToolResult generateQR(const ToolOptions &options, const RunContext &context) {
    const QString text = options.text().trimmed();
    if (text.isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez un texte ou une URL."));
    ZXing::BitMatrix matrix;
    try {
        // Width and height 0 leave the matrix at the writer's own size; renderModules does the
        // scaling to pixels.
        matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                     .setEncoding(ZXing::CharacterSet::UTF8)
                     .setEccLevel(kQrEccLevelM)
                     .setMargin(kQrQuietZone)
                     .encode(text.toStdWString(), 0, 0);
    } catch (const std::exception &) {
        // Any library exception becomes ToolError::failed, so callers see one error type.
        throw ToolError::failed(QStringLiteral("Génération du QR échouée."));
    }
    // An empty matrix is treated as the same failure as an exception.
    if (matrix.width() <= 0 || matrix.height() <= 0)
        throw ToolError::failed(QStringLiteral("Génération du QR échouée."));
    const QImage image = renderModules(matrix);
    if (image.isNull())
        throw ToolError::failed(QStringLiteral("Rendu du QR échoué."));

    const Paths::OutputFolder folder = Paths::outputFolder(Paths::OutputKind::image);
    const QString &dir = folder.path;
    const QString path = Dest::claimIn(dir, QStringLiteral("qr"), QStringLiteral("png"));
    // Adopted as soon as it is claimed, before anything is written, so a cancelled run removes it
    // with the run's other outputs.
    context.adopt(path);
    QFile file(path);
    QImageWriter writer(&file, "png");
    // Open, encode and flush are chained so that any failing step removes the partial file before
    // the error is thrown; flush checks that the buffered bytes reached the file.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.flush()) {
        file.remove();
        throw ToolError::failed(QStringLiteral("Écriture de l'image échouée."));
    }
    file.close();
    return ToolResult::ofFiles({path}, QStringLiteral("QR code généré %1.").arg(folder.place), 20);
}

namespace {

// The texts of the QR codes in one image; nothing when the image cannot be read.
std::optional<QStringList> qrTexts(const QString &path, const RunContext &context) {
    // The same decoder as the image tools: HEIC and AVIF photos, EXIF orientation, the same
    // pixel bound.
    QImage image;
    // A size refusal is passed on as the run's error; any other decoding error only marks this
    // image unreadable.
    try {
        image = ImageCodec::load(path).convertToFormat(QImage::Format_Grayscale8);
    } catch (const ToolError &error) {
        if (ImageCodec::isSizeRefusal(error))
            throw;
        return std::nullopt;
    }
    // A null image, whatever the cause, also counts as unreadable.
    if (image.isNull())
        return std::nullopt;
    // Decoding a large photo is the long part; the search itself cannot be interrupted.
    context.checkCancelled();
    QStringList messages;
    try {
        // The view points straight at the grayscale pixels with QImage's row stride, which can
        // exceed the width because Qt pads scan lines to 4 bytes.
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                    int(image.bytesPerLine()));
        ZXing::DecodeHints hints;
        // Harder search, rotation and downscaling let small, turned or large-photo codes be found,
        // at the cost of a slower search.
        hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true).setTryDownscale(true);
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            // Invalid results and codes with empty text are skipped, so an image can be readable
            // and still give no texts.
            if (!result.isValid())
                continue;
            const std::string text = result.text();
            if (!text.empty())
                messages << QString::fromStdString(text);
        }
    } catch (const std::exception &) {
        // A library exception drops what was found so far: the image counts as readable with no QR
        // code rather than unreadable.
        messages.clear();
    }
    return messages;
}

} // namespace

// Only dropped files of image kind are read; the others are ignored, and with none left the run
// has no input.
ToolResult readQR(const QList<DroppedFile> &files, const RunContext &context) {
    QList<DroppedFile> images;
    for (const DroppedFile &f : files)
        if (f.kind == FileKind::image)
            images << f;
    if (images.isEmpty())
        throw ToolError::noInput();

    // Every image is read; with several, each gives one block headed by its name.
    QStringList blocks;
    // `found` counts texts over all images and `readable` counts images that decoded; together
    // they choose between the two errors below.
    qsizetype found = 0;
    qsizetype readable = 0;
    for (const DroppedFile &f : images) {
        context.checkCancelled();
        const auto texts = qrTexts(f.path(), context);
        if (texts) {
            ++readable;
            found += texts->size();
        }
        // Example: with a.png holding one code and b.png unreadable, the text is "a.png", its
        // code, a blank line, then "b.png" and "Image illisible.", and the run succeeds with one
        // code read.
        const QString body = !texts             ? QStringLiteral("Image illisible.")
                             : texts->isEmpty() ? QStringLiteral("Aucun QR code détecté.")
                                                : texts->join(u'\n');
        blocks << (images.size() == 1 ? body : nameOf(f.path()) + u'\n' + body);
        // Progress is the share of images done: 1/n after the first.
        context.report(double(blocks.size()) / double(images.size()));
    }
    // The files were given: when none can be read, they are named as such, not "nothing to do".
    if (readable == 0) {
        QStringList names;
        for (const DroppedFile &f : images)
            names << nameOf(f.path());
        throw ToolError::badInput(QStringLiteral("Image illisible : ") + names.join(QStringLiteral(", ")));
    }
    // Some images were read but none held a code: this is an error even though blocks were built,
    // so no empty result is returned.
    if (found == 0)
        throw ToolError::badInput(QStringLiteral("Aucun QR code détecté."));
    return ToolResult::ofText(blocks.join(QStringLiteral("\n\n")),
                              QString::number(found) + QStringLiteral(" QR code(s) lu(s)."), 20);
}

ToolResult cleanLink(const ToolOptions &options) {
    const QString link = options.text().trimmed();
    // Strict parsing rejects malformed URLs up front; the result itself is rebuilt from the raw
    // string, not from QUrl.
    if (link.isEmpty() || !QUrl(link, QUrl::StrictMode).isValid())
        throw ToolError::badInput(QStringLiteral("URL invalide."));
    // Rebuilt by hand so every part but the query keeps its exact spelling.
    const qsizetype hashAt = link.indexOf(u'#');
    // The fragment is split off first so a '?' inside it is never taken for the query, and it is
    // put back unchanged.
    const QString beforeFragment = hashAt < 0 ? link : link.left(hashAt);
    const QString fragment = hashAt < 0 ? QString() : link.mid(hashAt);
    const qsizetype queryAt = beforeFragment.indexOf(u'?');
    // Without a query the link is returned exactly as given, fragment included.
    QString cleaned = link;
    if (queryAt >= 0) {
        QStringList kept;
        // Items are split on '&' only; empty items from "&&" or a trailing '&' match no tracking
        // name and are kept.
        for (const QString &item : beforeFragment.mid(queryAt + 1).split(u'&'))
            if (!isTracking(item))
                kept << item;
        // Example: "p?utm_source=a&id=3#top" keeps only id=3 and becomes "p?id=3#top"; when every
        // item goes, the '?' goes too.
        cleaned = beforeFragment.left(queryAt) + (kept.isEmpty() ? QString() : u'?' + kept.join(u'&')) + fragment;
    }
    return ToolResult::ofText(cleaned, QStringLiteral("Paramètres de tracking retirés."), 15);
}

namespace {

// "MD5 …", "SHA-1 …", "SHA-256 …" of one file, one per line.
QString digestLines(const QString &path, const RunContext &context) {
    using Digest::Algorithm;
    QList<QString> d;
    struct stat st {};
    // stat follows symlinks, so a link to a regular file also gets two passes; anything else, or a
    // failed stat, is hashed in one pass.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // MD5 takes as long as SHA-1 and SHA-256 together: two passes over the file on two cores
        // halve the wait (the second pass reads from the page cache). Only a regular file can be
        // read twice; a pipe is read once.
        const QList<QList<Algorithm>> passes{{Algorithm::md5}, {Algorithm::sha1, Algorithm::sha256}};
        // Each pass writes only its own slot, so the two threads share no result state; joining
        // results[0] then results[1] gives MD5, SHA-1, SHA-256 in that order.
        QList<QString> results[2];
        Parallel::forEach(
            2, [&](size_t i) { results[i] = Digest::file(path, passes[qsizetype(i)], context); }, context);
        d = results[0] + results[1];
    } else {
        d = Digest::file(path, {Algorithm::md5, Algorithm::sha1, Algorithm::sha256}, context);
    }
    // The labels are padded to eight characters so the three digests line up in one column.
    return QStringLiteral("MD5     ") + d[0] + u'\n' + QStringLiteral("SHA-1   ") + d[1] + u'\n' +
           QStringLiteral("SHA-256 ") + d[2];
}

} // namespace

// A single file gets its digests with no heading; several get one headed block each, and the time
// saved scales with the file count.
ToolResult hash(const QList<DroppedFile> &files, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    if (files.size() == 1) {
        const QString path = files.first().path();
        return ToolResult::ofText(digestLines(path, context),
                                  QStringLiteral("Empreintes calculées pour ") + nameOf(path) + u'.', 30);
    }
    // One block per file, headed by its name, in the order given.
    QStringList blocks;
    for (const DroppedFile &f : files) {
        context.checkCancelled();
        blocks << nameOf(f.path()) + u'\n' + digestLines(f.path(), context);
        context.report(double(blocks.size()) / double(files.size()));
    }
    return ToolResult::ofText(blocks.join(QStringLiteral("\n\n")),
                              QStringLiteral("Empreintes calculées pour %1 fichiers.").arg(files.size()),
                              30.0 * double(files.size()));
}

// Creates a folder under a free variant of the given name in the document output folder, adds five
// numbered subfolders, and returns the project folder as the single output.
ToolResult projectFolders(const ToolOptions &options, const RunContext &context) {
    const QString name = options.text().trimmed();
    if (name.isEmpty())
        throw ToolError::badInput(QStringLiteral("Donnez un nom de projet."));
    // The name stays one folder on the Desktop: no separator, no "." or "..".
    if (name.contains(u'/') || name == u"." || name == u"..")
        throw ToolError::badInput(
            QStringLiteral("Nom de projet invalide : il ne peut ni contenir « / » ni être « . » ou « .. »."));
    // Control characters (a NUL above all, which would cut the name the system sees) never make
    // a folder name.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw ToolError::badInput(
            QStringLiteral("Nom de projet invalide : il ne peut pas contenir de caractère de contrôle."));
    const Paths::OutputFolder folder = Paths::outputFolder(Paths::OutputKind::document);
    const QString &desktop = folder.path;
    QString project;
    // A free name is taken between the check and the mkdir only by a race: a few tries settle
    // it, and the same name offered twice means the check and the system disagree.
    for (int attempt = 0;; ++attempt) {
        // The mkdir below, not this proposal, is the real test of whether the name is free.
        const QString candidate = Dest::makeIn(desktop, name, QString());
        // POSIX mkdir lets EEXIST tell a lost race apart from every other failure; the 0777 mode
        // is narrowed by the process umask.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0777) == 0) {
            project = candidate;
            // Adopted only once created, so a cancelled run removes only a folder this run made.
            context.adopt(project);
            break;
        }
        const int err = errno;
        // Only EEXIST is retried. `project` still holds the previous proposal, so the same name
        // offered twice in a row stops the loop. It also stops after the 101st attempt, when
        // attempt is 100.
        if (err != EEXIST || candidate == project || attempt >= 100)
            throw FileSystemError(QStringLiteral("Impossible de créer le dossier « %1 » : %2")
                                      .arg(nameOf(candidate), FileSystemError::reason(err)));
        // Kept only to compare with the next proposal; it is overwritten on success.
        project = candidate;
    }
    for (const char *sub : {"01_Brief", "02_Rushes", "03_Project", "04_Exports", "05_Invoices"}) {
        const QString path = project + u'/' + QLatin1String(sub);
        // An existing subfolder is not an error; any other failure stops the run, and the project
        // folder stays adopted.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
            throw FileSystemError(QStringLiteral("Impossible de créer le dossier « %1 » : %2")
                                      .arg(QLatin1String(sub), FileSystemError::reason(errno)));
    }
    return ToolResult::ofFiles({project}, QStringLiteral("Arborescence projet créée %1.").arg(folder.place), 60);
}

ToolResult cleanClipboard() {
    // Without a QGuiApplication, as in a console run, there is no clipboard, so the tool fails
    // before touching anything; its descriptor sets needsGui for this reason.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw ToolError::failed(QStringLiteral("Presse-papiers indisponible : aucune session graphique."));
    QString result;
    // Clipboard access happens inside onGuiThread, as QClipboard belongs to the GUI thread while
    // runs happen off it.
    onGuiThread([&] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard->mimeData();
        if (!data || !data->hasText())
            throw ToolError::badInput(QStringLiteral("Le presse-papiers ne contient pas de texte."));
        result = flattenText(data->text());
        // Cleared before setText so only the flattened plain text is left.
        clipboard->clear();
        clipboard->setText(result);
    });
    return ToolResult::ofText(result, QStringLiteral("Presse-papiers nettoyé (texte brut)."), 15);
}

// --- Descriptors -------------------------------------------------------------------------------

QList<ToolDescriptor> descriptors() {
    using namespace Qt::Literals::StringLiterals;
    // Each entry pairs a tool's id and presentation with a run lambda that takes what it needs
    // from the ToolJob; unset fields keep their ToolDescriptor defaults. Tools with required text
    // read it through options.text(). The only flags set here are needsGui on the clipboard
    // cleaner and folderInput on the archive creator.
    return {
        {.id = u"archive-extractor"_s,
         .name = u"Archive Extractor"_s,
         .category = ToolCategory::files,
         .summary = u"Décompresse ZIP, TAR, GZ."_s,
         .systemImage = u"archivebox"_s,
         .acceptedExtensions = QStringList{u"zip"_s, u"tar"_s, u"gz"_s, u"tgz"_s},
         .run = [](const ToolJob &j) { return Archives::extractArchive(j.files, j.context); }},
        {.id = u"archive-creator"_s,
         .name = u"Archive Creator"_s,
         .category = ToolCategory::files,
         .summary = u"Crée une archive ZIP."_s,
         .systemImage = u"archivebox.fill"_s,
         .run = [](const ToolJob &j) { return Archives::createZip(j.files, j.context); },
         .folderInput = true},
        {.id = u"hash-generator"_s,
         .name = u"Hash Generator"_s,
         .category = ToolCategory::files,
         .summary = u"MD5, SHA-1, SHA-256 d'un fichier."_s,
         .systemImage = u"number.square"_s,
         .acceptedExtensions = QStringList{u"*"_s},
         .run = [](const ToolJob &j) { return hash(j.files, j.context); }},
        {.id = u"link-cleaner"_s,
         .name = u"Link Cleaner"_s,
         .category = ToolCategory::web,
         .summary = u"Supprime le tracking UTM des URL."_s,
         .systemImage = u"link.badge.plus"_s,
         .run = [](const ToolJob &j) { return cleanLink(j.options); },
         .text = TextInput::required,
         .textLabel = u"URL à nettoyer"_s},
        {.id = u"qr-generator"_s,
         .name = u"QR Code Generator"_s,
         .category = ToolCategory::web,
         .summary = u"Génère un QR code depuis texte ou URL."_s,
         .systemImage = u"qrcode"_s,
         .outputExtensions = QStringList{u"png"_s},
         .run = [](const ToolJob &j) { return generateQR(j.options, j.context); },
         .text = TextInput::required,
         .textLabel = u"Texte ou URL à encoder"_s},
        {.id = u"qr-reader"_s,
         .name = u"QR Code Reader"_s,
         .category = ToolCategory::web,
         .summary = u"Lit un QR code depuis une image."_s,
         .systemImage = u"qrcode.viewfinder"_s,
         .acceptedExtensions = ToolRegistry::img(),
         .run = [](const ToolJob &j) { return readQR(j.files, j.context); }},
        {.id = u"project-folder-generator"_s,
         .name = u"Project Folder Generator"_s,
         .category = ToolCategory::freelance,
         .summary = u"Crée l'arborescence d'un nouveau projet."_s,
         .systemImage = u"folder.badge.plus"_s,
         .run = [](const ToolJob &j) { return projectFolders(j.options, j.context); },
         .text = TextInput::required,
         .textLabel = u"Nom du projet"_s},
        {.id = u"clipboard-cleaner"_s,
         .name = u"Clipboard Cleaner"_s,
         .category = ToolCategory::system,
         .summary = u"Nettoie le texte copié (styles, sauts de ligne)."_s,
         .systemImage = u"doc.on.clipboard"_s,
         .run = [](const ToolJob &) { return cleanClipboard(); },
         .needsGui = true},
    };
}

} // namespace UtilityTools
