/*
 * Signs a PDF: `sign` takes the first dropped PDF, checks the options and the chosen page through
 * the engine module's `Signer`, then either draws a visible mark into a new copy or hands off to
 * `signDigitally` for a certificate signature. The `Signer` is loaded once per process and shared
 * by both paths. Layout is done here, in points from the page's top-left: Helvetica widths size
 * the text, `placeBox` puts the box in a corner or at given coordinates, and `winAnsi` encodes
 * each line. `Output` claims the result file and deletes it on any exit that does not call
 * `keep()`, so a failed run leaves no file behind.
 */
#include "pdfsign.h"

#include "core/dest.h"
#include "core/dynamiclibrary.h"
#include "imagecodec.h"
#include "pdfsigner.h"
#include "platform/paths.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace PDFSign {

namespace {

using PdfEngine::OpenStatus;

// --- The engine module ------------------------------------------------------------------------

PdfSigning::Signer &signer() {
    // A function-local static is initialised once, even with concurrent callers. A null result is
    // cached as well, so a missing module is not searched for again: every later call throws.
    static const std::unique_ptr<PdfSigning::Signer> loaded = []() -> std::unique_ptr<PdfSigning::Signer> {
        // The module is looked for beside the real executable, with symlinks resolved, not beside
        // a link to it.
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString dir = QFileInfo(self).absolutePath();
        const QString name = QString::fromLatin1(PdfEngine::kModuleName);
        // Candidates are tried in order: beside the executable, the install's module folder
        // relative to it, then the build folder. The first one that resolves wins.
        const QStringList candidates{dir + u'/' + name, dir + QStringLiteral("/../" TOBRIX_MODULE_LIBDIR "/") + name,
                                     QStringLiteral(TOBRIX_MODULE_BUILD_DIR "/") + name};
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            // A file that exists but whose factory symbol does not resolve is skipped, and the
            // next candidate is tried.
            void *module = DynamicLibrary::open(QFile::encodeName(path).constData());
            PdfSigning::Factory factory = nullptr;
            if (DynamicLibrary::resolve(module, factory, PdfSigning::kFactoryName))
                return std::unique_ptr<PdfSigning::Signer>(factory());
        }
        return nullptr;
    }();
    if (!loaded)
        throw ToolError::failed(QStringLiteral("Outils PDF indisponibles : le module %1 est introuvable.")
                                    .arg(QString::fromLatin1(PdfEngine::kModuleName)));
    return *loaded;
}

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// The claimed output, removed unless the run keeps it.
class Output {
public:
    // The name is claimed at construction and passed to `context.adopt` at once, before any engine
    // call writes to it.
    Output(const QString &input, const RunContext &context) : m_path(Dest::claim(input, u"pdf"_s, u"signé"_s)) {
        context.adopt(m_path);
    }
    // This runs on exceptions too, so any error thrown between the claim and `keep()` removes the
    // partly written file.
    ~Output() {
        if (!m_kept)
            QFile::remove(m_path);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Converts implicitly, so an `Output` can be passed straight to engine calls that take a path.
    operator const QString &() const { return m_path; }
    const QString &keep() {
        m_kept = true;
        return m_path;
    }

private:
    QString m_path;
    bool m_kept = false;
};

// A nonzero `errnum` means the system refused a write at `failure.path`; any other failure becomes
// `fallback`. This function never returns.
[[noreturn]] void throwFailure(const PdfEngine::Failure &failure, const QString &fallback) {
    if (failure.errnum != 0)
        throw FileSystemError::writeFailed(failure.path, failure.errnum);
    throw ToolError::failed(fallback);
}

// --- Text in the standard font ------------------------------------------------------------------

// Helvetica's advance widths (thousandths of an em) of the printable ASCII characters.
constexpr short kAsciiWidths[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, // space … /
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, // 0 … ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @ … O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, // P … _
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, // ` … o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};     // p … ~

// Printable ASCII is read from the table by offset: 'A' (0x41) reads entry 0x41 − 0x20 = 33.
int glyphWidth(char16_t c) {
    if (c >= 0x20 && c < 0x7F)
        return kAsciiWidths[c - 0x20];
    // Entries here are checked before decomposition, so they override the base-letter rule below.
    static const QHash<char16_t, int> special{
        {u'æ', 889}, {u'Æ', 1000}, {u'œ', 944},  {u'Œ', 1000},     {u'ß', 611}, {u'ø', 611}, {u'Ø', 778}, {u'€', 556},
        {u'«', 556}, {u'»', 556},  {u'–', 556},  {u'—', 1000},     {u'‘', 222}, {u'’', 222}, {u'‚', 222}, {u'“', 333},
        {u'”', 333}, {u'„', 333},  {u'…', 1000}, {u'•', 350},      {u'°', 400}, {u'©', 737}, {u'®', 737}, {u'™', 1000},
        {u'·', 278}, {u'¿', 611},  {u'¡', 333},  {u'\u00a0', 278}, {u'ì', 278}, {u'í', 278}, {u'î', 278}, {u'ï', 278}};
    if (const auto it = special.constFind(c); it != special.constEnd())
        return *it;
    // An accented letter is as wide as its base letter.
    const QString base = QChar(c).decomposition();
    if (!base.isEmpty() && base.at(0).unicode() >= 0x20 && base.at(0).unicode() < 0x7F)
        return kAsciiWidths[base.at(0).unicode() - 0x20];
    // Anything else, such as a CJK character or a letter with no ASCII base, counts as 556.
    return 556;
}

// Adds up per-character widths with no kerning and scales them by the size. For example, three 556
// glyphs at 14 pt give 1668 × 14 / 1000 = 23.352 pt.
double textWidth(const QString &text, double size) {
    double units = 0;
    for (const QChar c : text)
        units += glyphWidth(c.unicode());
    return units * size / 1000.0;
}

// The day number, the month spelled out in French, then the four-digit year.
QString frenchDate(const QDate &date) {
    return QLocale(QLocale::French, QLocale::France).toString(date, u"d MMMM yyyy"_s);
}

// --- Options --------------------------------------------------------------------------------------

struct Placement {
    // Always set by `sign` before any box is placed.
    int page = -1; // 0-based; -1 until known
    QString corner;
    // When set, it overrides `corner`.
    std::optional<QPointF> at; // the box's top-left corner, points from the page's top-left
};

// Half an inch, at 72 points to the inch.
constexpr double kMargin = 36;

// The box of `size` on a page of `pageSize` where the options put it.
QRectF placeBox(QSizeF size, QSizeF pageSize, const Placement &where) {
    // Explicit coordinates are never clamped: a box that leaves the page is refused, and the
    // message gives sizes rounded to whole points.
    if (where.at) {
        const QPointF p = *where.at;
        if (p.x() < 0 || p.y() < 0 || p.x() + size.width() > pageSize.width() ||
            p.y() + size.height() > pageSize.height())
            throw ToolError::badInput(
                QStringLiteral(
                    "La signature (%1 × %2 pt) sort de la page à ces coordonnées : la page mesure %3 × %4 pt.")
                    .arg(std::lround(size.width()))
                    .arg(std::lround(size.height()))
                    .arg(std::lround(pageSize.width()))
                    .arg(std::lround(pageSize.height())));
        return QRectF(p, size);
    }
    // Any value not ending in "left" goes right, and any not starting with "top" goes to the
    // bottom. An empty or unknown value therefore gives bottom-right, the option's default.
    const bool right = !where.corner.endsWith(u"left"_s);
    const bool bottom = !where.corner.startsWith(u"top"_s);
    // The margin shrinks so that a large box stays centred. For example, a 150 pt wide box on a
    // 200 pt wide page gives (200 − 150) / 2 = 25 < 36, so the margin is 25. The smallest of the
    // three values is used on both axes.
    const double margin = std::min({kMargin, std::max(0.0, (pageSize.width() - size.width()) / 2),
                                    std::max(0.0, (pageSize.height() - size.height()) / 2)});
    const double x = right ? pageSize.width() - margin - size.width() : margin;
    // y is measured down from the page's top, as `Mark::rect` expects.
    const double y = bottom ? pageSize.height() - margin - size.height() : margin;
    return QRectF(QPointF(x, y), size);
}

// The signature's picture, read and cleared of its background; null when none was given.
QImage signaturePicture(const QString &path) {
    // An empty path means no picture. Callers test `isNull()` rather than the path.
    if (path.isEmpty())
        return {};
    if (!QFileInfo(path).isFile())
        throw ToolError::badInput(QStringLiteral("Image de signature introuvable : %1.").arg(nameOf(path)));
    const QImage picture = ImageCodec::load(path);
    if (picture.isNull())
        throw ToolError::badInput(QStringLiteral("Image de signature illisible : %1.").arg(nameOf(path)));
    QImage ink = inkOnly(picture);
    // `inkOnly` returns null when every pixel is light enough to count as paper.
    if (ink.isNull())
        throw ToolError::badInput(
            QStringLiteral("Image de signature vide : aucun trait sur fond clair dans %1.").arg(nameOf(path)));
    // More pixels than a printer needs at this size only weigh on the file.
    if (ink.width() > 1200 || ink.height() > 600)
        ink = ink.scaled(1200, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return ink;
}

// The picture's size in points within the signature box.
QSizeF pictureSize(const QImage &picture) {
    const QSizeF box(170, 60);
    // Scaled to fit the 170×60 box, up or down. For example, 1200×300 pixels (4:1) is limited by
    // width and becomes 170 × 42.5 pt.
    return QSizeF(picture.size()).scaled(box, Qt::KeepAspectRatio);
}

// The whole text is tried first. On failure, each unencodable character is listed once, in order
// of first appearance, for the message.
QByteArray encoded(const QString &text) {
    if (const auto bytes = winAnsi(text))
        return *bytes;
    QString missing;
    for (const QChar c : text)
        if (!winAnsi(QString(c)) && !missing.contains(c))
            missing += c;
    throw ToolError::badInput(
        QStringLiteral("Caractères impossibles à écrire avec la police standard : %1. Utilisez une image de signature.")
            .arg(missing));
}

// `size` is in points; `grey` runs from 0 (black) to 1 (white), as in `Mark::Line`.
struct TextLine {
    QString text;
    double size = 12;
    double grey = 0;
};

// A signature drawn on the page: the picture when there is one, then the lines of text under it,
// in a box placed as the options say.
PdfSigning::Mark layoutMark(const QList<TextLine> &lines, const QImage &picture, QSizeF pageSize,
                            const Placement &where) {
    PdfSigning::Mark mark;
    mark.page = where.page;
    constexpr double gap = 4;
    const QSizeF pictureBox = picture.isNull() ? QSizeF() : pictureSize(picture);
    // The width is the widest of the picture and the lines. The height is the picture, plus 1.25 ×
    // size for each line, plus the gap when both are present. For example, with a 42.5 pt picture,
    // a 14 pt line and a 9 pt line: 42.5 + 4 + 17.5 + 11.25 = 75.25.
    double width = pictureBox.width();
    double height = pictureBox.height();
    for (const TextLine &line : lines) {
        width = std::max(width, textWidth(line.text, line.size));
        height += line.size * 1.25;
    }
    if (!picture.isNull() && !lines.isEmpty())
        height += gap;
    // `placeBox` may throw here, before any line is encoded, so a placement error is reported
    // ahead of a character error.
    mark.rect = placeBox(QSizeF(width, height), pageSize, where);
    double y = mark.rect.top();
    if (!picture.isNull()) {
        mark.image = picture;
        // The picture sits at the box's top-left corner; text lines are left-aligned below it.
        mark.imageRect = QRectF(QPointF(mark.rect.left(), y), pictureBox);
        y += pictureBox.height() + (lines.isEmpty() ? 0 : gap);
    }
    for (const TextLine &line : lines) {
        // The baseline sits at the size below the line's top; descenders use the rest.
        mark.lines << PdfSigning::Mark::Line{encoded(line.text), line.size, QPointF(mark.rect.left(), y + line.size),
                                             line.grey};
        y += line.size * 1.25;
    }
    return mark;
}

// A typed signature: the name, then the date, under the picture when there is one.
PdfSigning::Mark visibleMark(const QString &name, const QImage &picture, QSizeF pageSize, const Placement &where) {
    // With no name, the mark is the picture alone. `sign` only reaches this point when a name or
    // an image was given.
    QList<TextLine> lines;
    if (!name.isEmpty())
        lines << TextLine{name, 14, 0}
              << TextLine{QStringLiteral("Signé le ") + frenchDate(QDate::currentDate()), 9, 0.35};
    return layoutMark(lines, picture, pageSize, where);
}

// A file in the temporary folder, removed when the holder goes.
class TemporaryFile {
public:
    // Only a path is reserved; nothing creates the file here. The destructor removes the path on
    // every exit, whether or not it was created.
    explicit TemporaryFile(const QString &ext) : m_path(Paths::temporaryFile(ext)) {}
    ~TemporaryFile() { QFile::remove(m_path); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// A coordinate in points as typed: a decimal comma or point; zero or more.
double coordinate(const QString &typed) {
    bool ok = false;
    // A decimal comma is accepted: "12,5" reads as 12.5. Negative, infinite and non-numeric values
    // are refused.
    const double v = QString(typed).replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        throw ToolError::badInput(
            QStringLiteral("Coordonnée invalide : « %1 » (un nombre de points, 0 ou plus).").arg(typed));
    return v;
}

// `openDatabase` keeps the first folder it is given for the rest of the process.
QString databaseFolder() {
    return Paths::applicationSupport() + QStringLiteral("/Tobrix/signature");
}

QByteArray readCertificate(const QString &path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw ToolError::badInput(QStringLiteral("Certificat introuvable : %1.").arg(nameOf(path)));
    // A PKCS#12 file holds a key and a few certificates: kilobytes, never megabytes.
    if (file.size() > 1024 * 1024)
        throw ToolError::badInput(
            QStringLiteral("%1 n'est pas un certificat PKCS#12 (.p12 ou .pfx).").arg(nameOf(path)));
    return file.readAll();
}

// Steps: read the certificate, open the database, import the certificate (forgotten again on
// exit), build the texts, optionally stage a drawn mark in a temporary copy, claim the output,
// sign it, then report with an expiry warning if one applies.
ToolResult signDigitally(const QString &input, const ToolOptions &options, const QImage &picture, QSizeF pageSize,
                         const Placement &where, const RunContext &context) {
    const QString certificatePath = options.string(u"certificate"_s).trimmed();
    const QByteArray p12 = readCertificate(certificatePath);
    PdfSigning::Signer &s = signer();
    PdfEngine::Failure error;
    if (!s.openDatabase(databaseFolder(), &error)) {
        // A nonzero `errnum` means the folder could not be written and is reported as such; any
        // other failure gets a generic message.
        if (error.errnum != 0)
            throw FileSystemError::writeFailed(error.path, error.errnum);
        throw ToolError::failed(QStringLiteral("Base de certificats indisponible."));
    }
    // Cancellation is checked before the import, which is the step that changes the database.
    context.checkCancelled();
    PdfSigning::Certificate certificate;
    // Every status except `ok` throws with its own French message, so the code below runs only
    // with an imported certificate.
    switch (s.importPkcs12(p12, options.string(u"password"_s), &certificate, &error)) {
    case PdfSigning::ImportStatus::ok:
        break;
    case PdfSigning::ImportStatus::badPassword:
        throw ToolError::badInput(
            QStringLiteral("Mot de passe incorrect pour le certificat %1.").arg(nameOf(certificatePath)));
    case PdfSigning::ImportStatus::notPkcs12:
        throw ToolError::badInput(
            QStringLiteral("%1 n'est pas un certificat PKCS#12 (.p12 ou .pfx).").arg(nameOf(certificatePath)));
    case PdfSigning::ImportStatus::noKey:
        throw ToolError::badInput(
            QStringLiteral("Le fichier %1 ne contient pas de clé privée : il ne permet pas de signer.")
                .arg(nameOf(certificatePath)));
    case PdfSigning::ImportStatus::failed:
        throw ToolError::failed(QStringLiteral("Import du certificat %1 impossible.").arg(nameOf(certificatePath)));
    }
    // The key stays in the database only for this signature.
    const std::unique_ptr<const PdfSigning::Certificate, std::function<void(const PdfSigning::Certificate *)>> imported(
        &certificate, [&s](const PdfSigning::Certificate *c) { s.forget(*c); });
    // Reports 30 % progress once the import is done.
    context.report(0.3);

    const bool visible = !options.flag(u"invisible"_s);
    const QString signerName = options.string(u"signer"_s).trimmed();
    // The `signer` option wins; otherwise the certificate's common name is shown.
    const QString shownName = signerName.isEmpty() ? certificate.commonName : signerName;
    const QString reason = options.string(u"reason"_s).trimmed();
    const QString location = options.string(u"location"_s).trimmed();
    QString text = options.string(u"signatureText"_s).trimmed();
    // The default text is the signer and the date, plus reason and location lines only when those
    // are given, joined with newlines.
    if (text.isEmpty()) {
        QStringList lines{QStringLiteral("Signé numériquement par ") + certificate.commonName,
                          QStringLiteral("Le ") + frenchDate(QDate::currentDate())};
        if (!reason.isEmpty())
            lines << QStringLiteral("Motif : ") + reason;
        if (!location.isEmpty())
            lines << QStringLiteral("Lieu : ") + location;
        text = lines.join(u'\n');
    }
    PdfSigning::Signature signature;
    signature.nickname = certificate.nickname;
    signature.page = where.page;
    signature.leftText = shownName;
    signature.text = text;
    signature.reason = reason;
    signature.location = location;
    // With a picture of the handwritten signature, the page shows the signature the way a
    // signature without a certificate is shown (the picture, then the name and the signature's
    // lines), drawn first as an update of its own; the signature's field then covers it, without
    // a frame or text of its own (Poppler would stretch the picture behind its text).
    QString source = input;
    // Created even when nothing is staged; its destructor then removes a path that was never
    // created.
    const TemporaryFile staged(u"pdf"_s);
    // With a picture, the name (14 pt) and each text line (8 pt, grey 0.3) are drawn first into
    // the staged copy. The signature is then made on that copy, with a field that exactly covers
    // the mark and is told to show only a frame.
    if (visible && !picture.isNull()) {
        QList<TextLine> lines{{shownName, 14, 0}};
        // Splitting on newlines keeps '\n' out of `winAnsi`, which refuses it.
        for (const QString &line : text.split(u'\n'))
            lines << TextLine{line, 8, 0.3};
        const PdfSigning::Mark mark = layoutMark(lines, picture, pageSize, where);
        QFile claim(staged.path());
        // `NewOnly` creates the file and fails if it already exists, so the staged name is claimed
        // before `addMark` writes over it.
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw FileSystemError::writeFailed(staged.path(), ENOENT);
        claim.close();
        if (!s.addMark(input, staged.path(), mark, &error))
            throwFailure(error, QStringLiteral("Écriture du PDF échouée."));
        source = staged.path();
        signature.rect = mark.rect;
        signature.frameOnly = true;
    } else if (visible) {
        // Without a picture, a fixed 240×72 pt field is placed by the same rules. When invisible,
        // `rect` stays empty, which makes the field invisible.
        signature.rect = placeBox(QSizeF(240, 72), pageSize, where);
    }
    context.checkCancelled();
    // The output is claimed only after staging succeeds, so earlier failures leave no output file.
    Output out(input, context);
    if (!s.sign(source, out, signature, &error)) {
        // Cancellation is checked first, so a cancelled run is reported as cancelled rather than
        // as a signing failure.
        context.checkCancelled();
        throwFailure(error, QStringLiteral("Signature numérique échouée."));
    }
    context.report(1.0);
    QString summary =
        visible ? QStringLiteral("PDF signé numériquement par %1 (page %2).")
                      .arg(certificate.commonName)
                      .arg(where.page + 1)
                : QStringLiteral("PDF signé numériquement par %1 (signature invisible).").arg(certificate.commonName);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An expired certificate still produces a kept, signed file; the summary only warns. An
    // invalid `notAfter` skips the warning.
    if (certificate.notAfter.isValid() && certificate.notAfter < now)
        summary += QStringLiteral(" Attention : le certificat a expiré le %1.")
                       .arg(frenchDate(certificate.notAfter.toLocalTime().date()));
    // `keep()` stops `out`'s destructor from deleting the signed file.
    return ToolResult::ofFiles({out.keep()}, summary, 60);
}

} // namespace

QImage inkOnly(const QImage &picture) {
    // ARGB32 lets every pixel be read and rewritten in place as a `QRgb`.
    QImage ink = picture.convertToFormat(QImage::Format_ARGB32);
    // Paper reads at least this light; ink at most `kDark`. Between them the pixel fades.
    constexpr int kLight = 225;
    constexpr int kDark = 130;
    int left = ink.width(), top = ink.height(), right = -1, bottom = -1;
    for (int y = 0; y < ink.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(ink.scanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            const QRgb p = line[x];
            const int light = qGray(p);
            // Lightness at or above 225 is paper (cover 0), at or below 130 is ink (cover 255),
            // and values in between fade linearly. For example, lightness 200 gives (225 − 200) ×
            // 255 / 95 = 67 in integer arithmetic.
            const int cover = light >= kLight ? 0 : light <= kDark ? 255 : (kLight - light) * 255 / (kLight - kDark);
            // The existing alpha is scaled by the cover, so pixels that were already transparent
            // stay transparent.
            const int alpha = qAlpha(p) * cover / 255;
            line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), alpha);
            // Only pixels with some alpha left extend the ink's bounding box.
            if (alpha > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // `right` still being −1 means no pixel kept any alpha.
    if (right < 0)
        return {};
    // The bounds are inclusive, hence the +1 on each side.
    return ink.copy(left, top, right - left + 1, bottom - top + 1);
}

// Printable ASCII and Latin-1 0xA0–0xFF map to their own byte; a few other characters use the
// table; anything else, including newline and tab, refuses the whole text.
std::optional<QByteArray> winAnsi(const QString &text) {
    static const QHash<char16_t, char> upper{
        {u'€', '\x80'}, {u'‚', '\x82'}, {u'ƒ', '\x83'}, {u'„', '\x84'},     {u'…', '\x85'}, {u'†', '\x86'},
        {u'‡', '\x87'}, {u'ˆ', '\x88'}, {u'‰', '\x89'}, {u'Š', '\x8A'},     {u'‹', '\x8B'}, {u'Œ', '\x8C'},
        {u'Ž', '\x8E'}, {u'‘', '\x91'}, {u'’', '\x92'}, {u'“', '\x93'},     {u'”', '\x94'}, {u'•', '\x95'},
        {u'–', '\x96'}, {u'—', '\x97'}, {u'˜', '\x98'}, {u'™', '\x99'},     {u'š', '\x9A'}, {u'›', '\x9B'},
        {u'œ', '\x9C'}, {u'ž', '\x9E'}, {u'Ÿ', '\x9F'}, {u'\u202f', '\xA0'}};
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF))
            bytes += char(u);
        else if (const auto it = upper.constFind(u); it != upper.constEnd())
            bytes += *it;
        else
            return std::nullopt;
    }
    return bytes;
}

// Only the first `.pdf` among the dropped files is signed; other files are ignored.
ToolResult sign(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    QString input;
    for (const DroppedFile &f : files)
        if (f.ext == u"pdf"_s) {
            input = f.path();
            break;
        }
    if (input.isEmpty())
        throw ToolError::noInput();

    // A non-empty certificate option selects the digital path. The name-or-image requirement
    // applies only when no certificate is given.
    const bool digital = !options.string(u"certificate"_s).trimmed().isEmpty();
    const QString signerName = options.string(u"signer"_s).trimmed();
    if (!digital && signerName.isEmpty() && options.string(u"image"_s).trimmed().isEmpty())
        throw ToolError::badInput(
            QStringLiteral("Indiquez un nom, une image de signature ou un certificat (.p12, .pfx)."));

    Placement where;
    where.corner = options.string(u"position"_s);
    const QString x = options.string(u"x"_s).trimmed(), y = options.string(u"y"_s).trimmed();
    // Coordinates come as a pair: one of them alone is refused.
    if (!x.isEmpty() || !y.isEmpty()) {
        if (x.isEmpty() || y.isEmpty())
            throw ToolError::badInput(QStringLiteral("Indiquez les deux coordonnées, X et Y."));
        where.at = QPointF(coordinate(x), coordinate(y));
    }
    const std::optional<int> pageOption = options.optionalInteger(u"page"_s);

    PdfSigning::Signer &s = signer();
    OpenStatus status = OpenStatus::unreadable;
    QSizeF pageSize;
    // Asks for the requested page (0-based), or −1 for the last one, and gets the page count back
    // together with that page's size.
    const int pages = s.pageSize(input, pageOption ? *pageOption - 1 : -1, &pageSize, &status);
    // An encrypted file is refused as every PDF tool refuses it; one without an opening password
    // too: what is appended to it would have to be encrypted alike.
    if (status == OpenStatus::locked || status == OpenStatus::unlocked)
        throw ToolError::badInput(QStringLiteral("PDF protégé par mot de passe : %1.").arg(nameOf(input)));
    if (pages < 0)
        throw ToolError::badInput(QStringLiteral("PDF illisible : %1.").arg(nameOf(input)));
    if (pages == 0)
        throw ToolError::badInput(QStringLiteral("PDF sans page : %1.").arg(nameOf(input)));
    where.page = pageOption ? *pageOption - 1 : pages - 1;
    if (where.page < 0 || where.page >= pages)
        throw ToolError::badInput(QStringLiteral("Page %1 absente : le PDF a %2 %3.")
                                      .arg(where.page + 1)
                                      .arg(pages)
                                      .arg(pages > 1 ? QStringLiteral("pages") : QStringLiteral("page")));
    // A NaN size fails the `> 0` tests too and is refused.
    if (!(pageSize.width() > 0 && pageSize.height() > 0))
        throw ToolError::badInput(QStringLiteral("Page %1 illisible.").arg(where.page + 1));

    // The picture is read only after the PDF checks pass, so PDF errors are reported first.
    const QImage picture = signaturePicture(options.string(u"image"_s).trimmed());
    context.checkCancelled();
    if (digital)
        return signDigitally(input, options, picture, pageSize, where, context);

    // The non-digital path: the mark is written straight into the claimed output, with no staging.
    const PdfSigning::Mark mark = visibleMark(signerName, picture, pageSize, where);
    Output out(input, context);
    PdfEngine::Failure error;
    if (!s.addMark(input, out, mark, &error)) {
        context.checkCancelled();
        throwFailure(error, QStringLiteral("Écriture du PDF échouée."));
    }
    return ToolResult::ofFiles({out.keep()}, QStringLiteral("Signature ajoutée page %1.").arg(where.page + 1), 45);
}

// The order here is the order in which the options appear.
OptionSchema options() {
    return {
        {.name = u"signer"_s,
         .label = u"Nom"_s,
         .flag = u"name"_s,
         .valueName = u"NOM"_s,
         .help = u"nom écrit sous la signature, avec la date"_s,
         .control = ControlKind::field,
         .placeholder = u"Prénom Nom"_s},
        {.name = u"image"_s,
         .type = OptionType::path,
         .label = u"Image de signature"_s,
         .flag = u"image"_s,
         .valueName = u"F"_s,
         .help = u"signature manuscrite en PNG ou JPEG (fond blanc rendu transparent)"_s,
         .control = ControlKind::field,
         .placeholder = u"/chemin/signature.png"_s},
        {.name = u"position"_s,
         .type = OptionType::choice,
         .defaultValue = u"bottom-right"_s,
         .label = u"Position"_s,
         .flag = u"position"_s,
         .valueName = u"P"_s,
         .help = u"coin de la page (bottom-right, bottom-left, top-right, top-left)"_s,
         .control = ControlKind::menu,
         .choices = {{u"Bas droite"_s, u"bottom-right"_s},
                     {u"Bas gauche"_s, u"bottom-left"_s},
                     {u"Haut droite"_s, u"top-right"_s},
                     {u"Haut gauche"_s, u"top-left"_s}}},
        {.name = u"page"_s,
         .type = OptionType::integer,
         .label = u"Page"_s,
         .flag = u"page"_s,
         .valueName = u"N"_s,
         .help = u"page signée (par défaut : la dernière)"_s,
         .control = ControlKind::numberField,
         .placeholder = u"dernière"_s,
         .width = 90,
         .minimum = 1,
         .maximum = 1'000'000},
        {.name = u"x"_s,
         .label = u"X (pt)"_s,
         .flag = u"x"_s,
         .valueName = u"PT"_s,
         .help = u"abscisse du coin haut gauche de la signature, en points depuis le bord gauche"_s,
         .control = ControlKind::fieldPair,
         .placeholder = u"400"_s},
        {.name = u"y"_s,
         .label = u"Y (pt)"_s,
         .flag = u"y"_s,
         .valueName = u"PT"_s,
         .help = u"ordonnée du coin haut gauche de la signature, en points depuis le haut"_s,
         .control = ControlKind::pairEnd,
         .placeholder = u"700"_s},
        {.name = u"certificate"_s,
         .type = OptionType::path,
         .label = u"Certificat (.p12, .pfx)"_s,
         .flag = u"certificate"_s,
         .valueName = u"F"_s,
         .help = u"certificat PKCS#12 pour une signature numérique"_s,
         .control = ControlKind::field,
         .placeholder = u"/chemin/certificat.p12"_s},
        {.name = u"password"_s,
         .label = u"Mot de passe du certificat"_s,
         .flag = u"password"_s,
         .valueName = u"MDP"_s,
         .help = u"mot de passe du certificat (« - » : lu sur l'entrée standard)"_s,
         .control = ControlKind::secureField,
         .placeholder = u"•••••"_s},
        {.name = u"reason"_s,
         .label = u"Motif"_s,
         .flag = u"reason"_s,
         .valueName = u"T"_s,
         .help = u"motif de la signature numérique"_s,
         .control = ControlKind::field,
         .placeholder = u"J'approuve ce document"_s},
        {.name = u"location"_s,
         .label = u"Lieu"_s,
         .flag = u"location"_s,
         .valueName = u"T"_s,
         .help = u"lieu de la signature numérique"_s,
         .control = ControlKind::field,
         .placeholder = u"Paris"_s},
        {.name = u"signatureText"_s,
         .label = u"Texte de la signature"_s,
         .flag = u"signature-text"_s,
         .valueName = u"T"_s,
         .help = u"texte affiché dans la signature numérique (par défaut : signataire, date, motif, lieu)"_s,
         .control = ControlKind::field,
         .placeholder = u"Signé numériquement par…"_s},
        {.name = u"invisible"_s,
         .type = OptionType::boolean,
         .defaultValue = false,
         .label = u"Signature numérique invisible"_s,
         .flag = u"invisible"_s,
         .help = u"signature numérique sans cadre sur la page"_s,
         .control = ControlKind::toggle},
    };
}

} // namespace PDFSign
