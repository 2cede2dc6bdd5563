#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>

// The PDF tools: assembling pictures into a PDF, recompressing, merging, splitting, exporting
// pages as PNG or JPEG, extracting pictures, extracting or recognising text, reordering, password protection and a
// text-only Word document. Reading and drawing go through Poppler, assembling and encryption through qpdf, both in the
// PDF engine module opened at the first run (see pdfengine.h).
namespace PDFTools {

ToolResult imagesToPDF(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult compress(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult merge(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult split(const QList<DroppedFile> &files, const RunContext &context = {});
// Pages drawn at 144 dpi as PNG, or JPEG when `outputFormat` is "jpg".
ToolResult toImages(const QList<DroppedFile> &files, const ToolOptions &options = {}, const RunContext &context = {});
ToolResult extractImages(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult extractText(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult ocr(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult reorder(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult protect(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult toWord(const QList<DroppedFile> &files, const RunContext &context = {});

// The document's whole text as Poppler reads it, pages joined by line feeds; empty when the file
// cannot be opened (unreadable, password-protected) or holds no text layer. Throws only when the
// PDF module is missing or the run is cancelled.
QString documentText(const QString &path, const RunContext &context = {});

// The page numbers of a reorder text: pieces between commas, semicolons and spaces that read as
// decimal integers, in order.
QList<int> pageOrder(const QString &text);

// The paragraphs of the Word document for `text`: one per line, XML-escaped, without the
// characters XML cannot hold.
QString wordParagraphs(const QString &text);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace PDFTools
