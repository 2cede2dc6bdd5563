#pragma once

#include <QString>

// The text of a Word document (.docx): the paragraphs of word/document.xml, one a line, and its
// tables one row a line, cells separated by " | ". Read in process with libarchive and the XML
// stream reader, bounded so that a compressed bomb cannot fill the memory.
namespace DocxText {

// The most word/document.xml may unpack to before the document is refused.
inline constexpr qint64 kMaxXmlBytes = qint64(256) << 20;

// Throws ToolError::badInput "Document Word illisible : NAME" for a file that is not a Word
// document (no ZIP, no word/document.xml, broken XML) or unpacks past kMaxXmlBytes.
QString read(const QString &path);

} // namespace DocxText
