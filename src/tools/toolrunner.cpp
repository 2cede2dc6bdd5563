#include "toolrunner.h"

#include "devtools.h"
#include "utilitytools.h"
#include "filetools.h"
#include "imagetools.h"

#include <QHash>

namespace ToolRunner {

namespace {

struct Job {
    const ToolDefinition &tool;
    const QList<DroppedFile> &files;
    const ToolOptions &options;
    const ProgressHandler &progress;
};

using Operation = std::function<ToolResult(const Job &)>;

struct Row {
    QStringList ids;
    Operation op;
    bool gui = false;
};

// The dispatch table: every wired tool id and the family operation that implements it.
const QList<Row> &table() {
    static const QList<Row> rows{
        // Developer tools
        {{"json-formatter"}, [](const Job &j) { return DevTools::formatJSON(j.options); }},
        {{"csv-cleaner"}, [](const Job &j) { return DevTools::csvClean(j.options); }},
        {{"markdown-cleaner"}, [](const Job &j) { return DevTools::markdownClean(j.options); }},
        {{"base64"}, [](const Job &j) { return DevTools::base64(j.options); }},
        {{"url-encode"}, [](const Job &j) { return DevTools::urlCode(j.options); }},
        {{"uuid-generator"}, [](const Job &j) { return DevTools::uuid(j.options); }},
        {{"timestamp-converter"}, [](const Job &j) { return DevTools::timestamp(j.options); }},
        {{"color-converter"}, [](const Job &j) { return DevTools::color(j.options); }},
        {{"lorem-ipsum"}, [](const Job &j) { return DevTools::lorem(j.options); }},
        {{"regex-tester"}, [](const Job &j) { return DevTools::regex(j.options); }},
        // Image tools
        {{"image-convert"}, [](const Job &j) { return ImageTools::convert(j.files, j.options); }},
        {{"image-compress"}, [](const Job &j) { return ImageTools::compress(j.files, j.options); }},
        {{"image-resize"}, [](const Job &j) { return ImageTools::resize(j.files, j.options); }},
        {{"image-upscale"}, [](const Job &j) { return ImageTools::upscale(j.files, j.options); }},
        {{"watermark"}, [](const Job &j) { return ImageTools::watermark(j.files, j.options); }, true},
        {{"screenshot-beautifier"}, [](const Job &j) { return ImageTools::beautify(j.files); }},
        {{"image-metadata-cleaner"}, [](const Job &j) { return ImageTools::stripMetadata(j.files); }},
        {{"add-white-bg"}, [](const Job &j) { return ImageTools::addWhiteBackground(j.files); }},
        {{"ocr-image"}, [](const Job &j) { return ImageTools::ocr(j.files); }},
        {{"color-extractor"}, [](const Job &j) { return ImageTools::extractColors(j.files); }},
        {{"icon-extractor"}, [](const Job &j) { return ImageTools::extractAppIcon(j.files); }, true},
        {{"app-icon-generator"}, [](const Job &j) { return ImageTools::generateAppIconSet(j.files); }},
        {{"batch-rename-images"}, [](const Job &j) { return ImageTools::batchRename(j.files, j.options); }},
        // PDF tools
        // Utility tools
        {{"qr-generator"}, [](const Job &j) { return UtilityTools::generateQR(j.options); }},
        {{"qr-reader"}, [](const Job &j) { return UtilityTools::readQR(j.files); }},
        {{"link-cleaner"}, [](const Job &j) { return UtilityTools::cleanLink(j.options); }},
        {{"hash-generator"}, [](const Job &j) { return UtilityTools::hash(j.files); }},
        {{"archive-creator"}, [](const Job &j) { return UtilityTools::createZip(j.files); }},
        {{"archive-extractor"}, [](const Job &j) { return UtilityTools::extractArchive(j.files, j.progress); }},
        {{"project-folder-generator"}, [](const Job &j) { return UtilityTools::projectFolders(j.options); }},
        {{"clipboard-cleaner"}, [](const Job &) { return UtilityTools::cleanClipboard(); }, true},
        // File tools
        {{"folder-size-analyzer", "disk-space-helper"}, [](const Job &j) { return FileTools::folderSize(j.files); }},
        {{"duplicate-finder"}, [](const Job &j) { return FileTools::duplicates(j.files); }},
        {{"file-cleaner"}, [](const Job &j) { return FileTools::cleaner(j.files, j.options); }},
        {{"smart-folder-organizer"}, [](const Job &j) { return FileTools::organizer(j.files, j.options); }},
        {{"checksum-verify"}, [](const Job &j) { return FileTools::checksumVerify(j.files, j.options); }},
        {{"batch-rename"}, [](const Job &j) { return FileTools::batchRename(j.files, j.options); }},
        // Video tools
        // Audio tools
        // Web tools (youtube-transcript returns its text through transcriptResult)
        // AI tools
    };
    return rows;
}

const QHash<QString, const Row *> &index() {
    static const QHash<QString, const Row *> h = [] {
        QHash<QString, const Row *> map;
        for (const auto &row : table())
            for (const auto &id : row.ids)
                map.insert(id, &row);
        return map;
    }();
    return h;
}

} // namespace

ToolResult run(const ToolDefinition &tool, const QList<DroppedFile> &files, ToolOptions options,
               const ProgressHandler &progress) {
    const Row *row = index().value(tool.id);
    if (!row)
        throw ToolError::notImplemented(tool.name);
    const ProgressHandler report = progress ? progress : ProgressHandler([](double) {});
    return row->op(Job{tool, files, options, report});
}

ToolResult transcriptResult(const QString &transcript) {
    ToolResult r;
    r.text = transcript;
    r.summary = QStringLiteral("Transcription YouTube récupérée.");
    r.bytesSaved = 0;
    r.secondsSaved = 300.0;
    return r;
}

bool isWired(const QString &id) { return index().contains(id); }

bool needsGui(const QString &id) {
    const Row *row = index().value(id);
    return row && row->gui;
}

} // namespace ToolRunner
