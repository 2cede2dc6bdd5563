/*
 * Classifies a dropped path into a FileKind and a uniform type identifier without asking the
 * desktop's MIME database. tables() parses kTypes once into an extension-to-type map and a
 * type-to-parents map, and conformsTo walks the parents to tell whether one type descends from
 * another. inspect lower-cases the path's suffix and looks its type up through typeForExtension.
 * kind then chooses the FileKind from that type's ancestry, falling back on the fixed lists of
 * byExtension when there is no type or the type says too little.
 */
#include "fileinspector.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// One row of the embedded type table; tables() splits both lists on spaces, and an empty string
// means no parents or no extensions.
struct TypeRow {
    const char *type;
    const char *parents; // space-separated direct parents
    const char *exts;    // space-separated extensions registered for the type
};

// Uniform types and their conformance. Every type ultimately conforms to public.data or
// public.item; content-bearing types also to public.content.
constexpr TypeRow kTypes[] = {
    // roots and abstract types
    {"public.item", "", ""},
    {"public.data", "public.item", ""},
    {"public.content", "", ""},
    {"public.composite-content", "public.content", ""},
    {"public.audiovisual-content", "public.data public.content", ""},
    {"public.movie", "public.audiovisual-content", ""},
    {"public.video", "public.movie", ""},
    {"public.audio", "public.audiovisual-content", ""},
    {"public.image", "public.data public.content", ""},
    {"public.text", "public.data public.content", ""},
    {"public.plain-text", "public.text", "txt text"},
    {"public.utf8-plain-text", "public.plain-text", ""},
    {"public.source-code", "public.plain-text", ""},
    {"public.script", "public.source-code", ""},
    {"public.shell-script", "public.script", "sh command bash zsh"},
    {"public.archive", "public.data", ""},
    {"public.presentation", "public.composite-content", ""},
    {"public.spreadsheet", "public.content", ""},
    {"public.database", "public.data", ""},
    {"public.executable", "public.item", ""},
    // movies
    {"com.apple.quicktime-movie", "public.movie", "mov qt"},
    {"public.mpeg-4", "public.movie", "mp4 mp4v"},
    {"com.apple.m4v-video", "public.mpeg-4", "m4v"},
    {"org.matroska.mkv", "public.movie", "mkv"},
    {"public.avi", "public.movie", "avi"},
    {"org.webmproject.webm", "public.movie", "webm"},
    {"org.smpte.mxf", "public.movie", "mxf"},
    {"public.mpeg", "public.movie", "mpg mpeg m2v"},
    {"public.mpeg-2-transport-stream", "public.movie", "ts mts m2ts"},
    {"com.microsoft.windows-media-wmv", "public.movie", "wmv"},
    {"com.adobe.flash.video", "public.movie", "flv"},
    {"public.3gpp", "public.movie", "3gp"},
    {"public.3gpp2", "public.movie", "3g2"},
    {"org.xiph.ogg-video", "public.movie", "ogv"},
    // audio
    {"public.mp3", "public.audio", "mp3"},
    {"com.microsoft.waveform-audio", "public.audio", "wav wave"},
    {"public.mpeg-4-audio", "public.audio", "m4a"},
    {"public.aac-audio", "public.audio", "aac"},
    {"public.aiff-audio", "public.audio", "aiff aif"},
    {"public.aifc-audio", "public.audio", "aifc"},
    {"org.xiph.flac", "public.audio", "flac"},
    {"org.xiph.ogg-audio", "public.audio", "ogg oga"},
    {"org.xiph.opus", "public.audio", "opus"},
    {"com.apple.coreaudio-format", "public.audio", "caf"},
    {"com.microsoft.windows-media-wma", "public.audio", "wma"},
    {"org.webmproject.webm-audio", "public.audio", "weba"},
    {"org.matroska.mka", "public.audio", "mka"},
    {"public.midi-audio", "public.audio", "mid midi"},
    // images
    {"public.png", "public.image", "png"},
    {"public.jpeg", "public.image", "jpg jpeg jpe"},
    {"org.webmproject.webp", "public.image", "webp"},
    {"public.avif", "public.image", "avif"},
    {"public.tiff", "public.image", "tiff tif"},
    {"public.heif-standard", "public.image", ""},
    {"public.heic", "public.heif-standard", "heic"},
    {"public.heif", "public.heif-standard", "heif"},
    {"com.compuserve.gif", "public.image", "gif"},
    {"com.microsoft.bmp", "public.image", "bmp"},
    {"com.microsoft.ico", "public.image", "ico"},
    {"public.svg-image", "public.image", "svg"},
    {"public.camera-raw-image", "public.image", "dng cr2 nef arw"},
    // documents
    {"com.adobe.pdf", "public.data public.composite-content", "pdf"},
    {"public.rtf", "public.text", "rtf"},
    {"com.microsoft.word.doc", "public.data public.composite-content", "doc"},
    {"org.openxmlformats.wordprocessingml.document", "public.data public.composite-content", "docx"},
    {"org.openxmlformats.spreadsheetml.sheet", "public.data public.spreadsheet", "xlsx"},
    {"org.openxmlformats.presentationml.presentation", "public.data public.presentation", "pptx"},
    {"com.microsoft.excel.xls", "public.data public.spreadsheet", "xls"},
    {"com.microsoft.powerpoint.ppt", "public.data public.presentation", "ppt"},
    {"org.oasis-open.opendocument.text", "public.data public.composite-content", "odt"},
    {"org.oasis-open.opendocument.spreadsheet", "public.data public.spreadsheet", "ods"},
    {"org.oasis-open.opendocument.presentation", "public.data public.presentation", "odp"},
    {"com.apple.iwork.pages.sffpages", "public.composite-content", "pages"},
    {"com.apple.iwork.keynote.sffkey", "public.presentation", "key"},
    {"public.epub", "public.data public.composite-content", "epub"},
    // text-based formats that are neither plain text nor source code
    {"public.json", "public.text", "json"},
    {"public.xml", "public.text", "xml"},
    {"public.html", "public.text", "html htm"},
    {"public.delimited-values-text", "public.text", ""},
    {"public.comma-separated-values-text", "public.delimited-values-text", "csv"},
    {"public.tab-separated-values-text", "public.delimited-values-text", "tsv"},
    {"public.yaml", "public.text", "yaml yml"},
    // plain text
    {"net.daringfireball.markdown", "public.plain-text", "md markdown"},
    {"public.log", "public.plain-text", "log"},
    {"com.apple.property-list", "public.data", "plist"},
    // source code and scripts
    {"public.c-source", "public.source-code", "c"},
    {"public.c-header", "public.source-code", "h"},
    {"public.c-plus-plus-source", "public.source-code", "cpp cc cxx c++"},
    {"public.c-plus-plus-header", "public.source-code", "hpp hh hxx"},
    {"public.objective-c-source", "public.source-code", "m"},
    {"public.swift-source", "public.source-code", "swift"},
    {"com.sun.java-source", "public.source-code", "java"},
    {"org.golang.go-source", "public.source-code", "go"},
    {"org.rust-lang.rust-source", "public.source-code", "rs"},
    {"public.kotlin-source", "public.source-code", "kt"},
    {"com.netscape.javascript-source", "public.source-code", "js mjs cjs"},
    {"com.microsoft.typescript", "public.source-code", "tsx"},
    {"public.css", "public.plain-text", "css"},
    {"public.python-script", "public.script", "py"},
    {"public.ruby-script", "public.script", "rb"},
    {"public.perl-script", "public.script", "pl pm"},
    {"public.php-script", "public.script", "php"},
    {"public.assembly-source", "public.source-code", "s asm"},
    {"public.make-source", "public.script", "mk"},
    // archives
    {"com.pkware.zip-archive", "public.data public.archive", ""},
    {"public.zip-archive", "com.pkware.zip-archive", "zip"},
    {"org.gnu.gnu-zip-archive", "public.data public.archive", "gz gzip"},
    {"org.gnu.gnu-zip-tar-archive", "org.gnu.gnu-zip-archive", "tgz"},
    {"public.tar-archive", "public.data public.archive", "tar"},
    {"public.bzip2-archive", "public.data public.archive", "bz2 bzip2"},
    {"org.tukaani.xz-archive", "public.data public.archive", "xz"},
    {"org.7-zip.7-zip-archive", "public.data public.archive", "7z"},
    {"com.rarlab.rar-archive", "public.data public.archive", "rar"},
    {"public.disk-image", "public.data public.archive", "iso img"},
    {"org.debian.deb-archive", "public.data public.archive", "deb"},
    // launchers and binaries
    {"org.freedesktop.desktop-entry", "public.data", "desktop"},
    {"com.apple.application-bundle", "public.executable", "app"},
    {"public.font", "public.data public.content", "ttf otf woff woff2"},
    {"public.calendar-event", "public.data public.content", "ics"},
    {"public.vcard", "public.data public.content", "vcf"},
};

// The parsed form of kTypes: typeByExt sends each lower-case extension to the type that lists it,
// and parents sends each type to its direct parents.
struct Tables {
    QHash<QString, QString> typeByExt;
    QHash<QString, QStringList> parents;
};

const Tables &tables() {
    // A function-local static is built once, on first use, and its initialisation is thread-safe,
    // so concurrent inspections share one table. If two rows listed the same extension, the later
    // insert would replace the earlier one.
    static const Tables t = [] {
        Tables t;
        for (const auto &row : kTypes) {
            const QString type = QString::fromLatin1(row.type);
            t.parents.insert(type, QString::fromLatin1(row.parents).split(u' ', Qt::SkipEmptyParts));
            for (const auto &e : QString::fromLatin1(row.exts).split(u' ', Qt::SkipEmptyParts))
                t.typeByExt.insert(e, type);
        }
        return t;
    }();
    return t;
}

// Depth-first search over the parent lists, in which a type missing from the table has no parents
// and so conforms only to itself. Past sixteen levels the walk gives up and answers false, which
// also keeps a cycle in the table from recursing forever. Example: public.heic goes to
// public.heif-standard, then public.image, and finds public.data at depth three.
bool conformsWalk(const QString &type, const QString &target, int depth) {
    if (type == target)
        return true;
    if (depth > 16)
        return false;
    for (const auto &p : tables().parents.value(type))
        if (conformsWalk(p, target, depth + 1))
            return true;
    return false;
}

// Exact, case-sensitive comparison, which is why callers pass lower-cased extensions.
bool inList(const QString &ext, std::initializer_list<const char *> list) {
    for (const char *e : list)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

} // namespace

namespace FileInspector {

std::optional<QString> typeForExtension(const QString &ext) {
    // Unknown extensions, the empty one included, give nullopt. Example: app maps to
    // com.apple.application-bundle, whose only ancestors are public.executable and public.item.
    // The check below therefore refuses it, and inspect falls back on byExtension, which gives
    // other.
    const auto it = tables().typeByExt.constFind(ext);
    if (it == tables().typeByExt.constEnd())
        return std::nullopt;
    // Only types that conform to public.data are answered, as the registry lookup is restricted to them.
    if (!conformsTo(*it, QStringLiteral("public.data")))
        return std::nullopt;
    return *it;
}

bool conformsTo(const QString &type, const QString &target) {
    return conformsWalk(type, target, 0);
}

// Used when no type is known or the type is too general. Each list is tried in turn and the first
// hit wins. These lists differ from kTypes: ts is code here, while kTypes makes it a transport
// stream, so kind classes a ts file as video.
FileKind byExtension(const QString &ext) {
    if (inList(ext, {"mov", "mp4", "m4v", "mkv", "avi", "webm", "mxf", "mpg", "mpeg", "wmv", "flv"}))
        return FileKind::video;
    if (inList(ext, {"mp3", "wav", "m4a", "aac", "aiff", "aif", "flac", "ogg", "opus", "caf"}))
        return FileKind::audio;
    if (inList(ext, {"png", "jpg", "jpeg", "webp", "avif", "tiff", "tif", "heic", "heif", "gif", "bmp"}))
        return FileKind::image;
    if (ext == QLatin1String("pdf"))
        return FileKind::pdf;
    // json, xml, html and css count as code here, but through kind a registered json, xml or html
    // file is a document and css is text, because their types are consulted first.
    if (inList(ext, {"json", "js", "ts", "swift", "py", "rb", "go", "rs", "java", "c", "cpp", "h", "sh", "yaml", "yml",
                     "xml", "html", "css"}))
        return FileKind::code;
    if (inList(ext, {"txt", "md", "markdown", "log", "srt", "vtt"}))
        return FileKind::text;
    if (inList(ext, {"doc", "docx", "pages", "rtf", "odt", "key", "ppt", "pptx", "xls", "xlsx", "csv"}))
        return FileKind::document;
    if (inList(ext, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2"}))
        return FileKind::archive;
    // An empty extension also ends here.
    return FileKind::other;
}

// The tests run in this order and the first match decides, so a type with several ancestries takes
// the earliest kind. Anything under public.source-code, which itself descends from
// public.plain-text, is therefore code, not text.
FileKind kind(const QString &ext, const std::optional<QString> &type) {
    if (!type)
        return byExtension(ext);
    const QString &t = *type;
    auto is = [&](const char *target) { return conformsTo(t, QString::fromLatin1(target)); };
    if (is("public.movie") || is("public.video"))
        return FileKind::video;
    if (is("public.audio"))
        return FileKind::audio;
    if (is("public.image"))
        return FileKind::image;
    if (is("com.adobe.pdf"))
        return FileKind::pdf;
    if (is("public.source-code") || is("public.shell-script"))
        return FileKind::code;
    if (is("public.archive") || t == QLatin1String("public.zip-archive") ||
        t == QLatin1String("org.gnu.gnu-zip-archive"))
        return FileKind::archive;
    if (is("public.plain-text"))
        return FileKind::text;
    // Types outside public.content, such as com.apple.property-list for plist or
    // org.freedesktop.desktop-entry for desktop, carry no kind of their own and go back to the
    // extension lists, which give other for both.
    if (!is("public.content"))
        return byExtension(ext);
    // Remaining text types that are neither plain text nor code become documents: csv goes through
    // comma-separated-values-text and delimited-values-text to public.text, so kind gives
    // document.
    if (is("public.text"))
        return FileKind::document;
    if (t == QLatin1String("public.rtf"))
        return FileKind::document;
    // Content types that are not text are decided by extension: public.font for ttf gives other,
    // and the spreadsheet type for xlsx gives document.
    return byExtension(ext);
}

// Each call creates a fresh id, so two inspections of the same path never compare equal.
DroppedFile inspect(const QUrl &url) {
    DroppedFile f;
    f.url = url;
    // A non-local URL keeps its path so that a suffix can be taken from it, but it is never
    // treated as a folder.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (url.isLocalFile() && QFileInfo(path).isDir()) {
        // A folder's name may hold a dot ("photos.2024"): that is no extension.
        f.kind = FileKind::folder;
        f.utType = QStringLiteral("public.folder");
        f.id = QUuid::createUuid();
        return f;
    }
    f.ext = QFileInfo(path).suffix().toLower();
    const auto type = f.ext.isEmpty() ? std::nullopt : typeForExtension(f.ext);
    const QFileInfo info(path);
    // Zero for a missing path or anything that is not a regular file; the max keeps the size from
    // going negative.
    f.byteSize = (info.exists() && info.isFile()) ? std::max<qint64>(0, info.size()) : 0;
    f.kind = kind(f.ext, type);
    // Without a registered data type the file still reports public.data.
    f.utType = type.value_or(QStringLiteral("public.data"));
    f.id = QUuid::createUuid();
    return f;
}

// A relative path is resolved against the current working directory before the URL is made.
DroppedFile inspect(const QString &path) {
    return inspect(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace FileInspector
