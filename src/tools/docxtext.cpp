/*
 * Extracts the visible text of a Word document. documentXml() unpacks the word/document.xml entry
 * from the ZIP package with libarchive, and read() streams that XML token by token. A closed
 * paragraph becomes a line when it is outside any table, and otherwise joins the innermost open
 * cell. The `tables` stack follows nesting: a finished row becomes a line at the top level, or
 * joins the enclosing table's current cell when the table is nested.
 */
#include "docxtext.h"

#include "core/toolengine.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace DocxText {

namespace {

constexpr QStringView kWordNamespace = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";

[[noreturn]] void unreadable(const QString &path) {
    throw ToolError::badInput(u"Document Word illisible : %1"_s.arg(QFileInfo(path).fileName()));
}

// The bytes of word/document.xml inside the package.
QByteArray documentXml(const QString &path) {
    // The deleter frees the archive on every exit, including the throws from unreadable().
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        unreadable(path);
    archive_entry *entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        if (qstrcmp(archive_entry_pathname(entry), "word/document.xml") != 0)
            continue;
        QByteArray xml;
        char block[1 << 16];
        // A zero return ends the entry. The size is checked before appending, so xml never grows
        // past kMaxXmlBytes.
        for (la_ssize_t n; (n = archive_read_data(a.get(), block, sizeof block)) != 0;) {
            if (n < 0 || xml.size() + n > kMaxXmlBytes)
                unreadable(path);
            xml.append(block, n);
        }
        return xml;
    }
    // Reached when the archive ends, or a header fails to read, before word/document.xml is found.
    unreadable(path);
}

// One table being read; tables nest inside cells.
struct Table {
    QStringList cells; // of the current row
    QString cell;
};

} // namespace

QString read(const QString &path) {
    QXmlStreamReader xml(documentXml(path));
    QString out;
    QString paragraph;
    QList<Table> tables;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        // Only elements of the Word main namespace count, so elements from other namespaces with
        // the same local names are ignored.
        if (xml.namespaceUri() != kWordNamespace)
            continue;
        const QStringView name = xml.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == u"t") {
                // Only the text runs: deleted text (w:delText) and field codes (w:instrText)
                // are not what the reader sees.
                paragraph += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == u"tab") {
                paragraph += u'\t';
            } else if (name == u"br" || name == u"cr") {
                paragraph += u'\n';
            } else if (name == u"tbl") {
                tables.append(Table{});
            } else if (name == u"tc" && !tables.isEmpty()) {
                tables.last().cell.clear();
            }
            continue;
        }
        if (name == u"p") {
            if (tables.isEmpty()) {
                out += paragraph + u'\n';
            } else {
                QString &cell = tables.last().cell;
                // Empty paragraphs add nothing to a cell. Several paragraphs in one cell are
                // joined by single spaces: "a" then "b" gives "a b".
                if (!paragraph.isEmpty())
                    cell += (cell.isEmpty() ? QString() : u" "_s) + paragraph;
            }
            paragraph.clear();
        } else if (name == u"tc" && !tables.isEmpty()) {
            // simplified() collapses tabs and breaks from w:tab and w:br, so a cell stays on its
            // row's single line.
            tables.last().cells << tables.last().cell.simplified();
            tables.last().cell.clear();
        } else if (name == u"tr" && !tables.isEmpty()) {
            const QString row = tables.last().cells.join(u" | "_s);
            tables.last().cells.clear();
            // Only rows of the outermost table become lines. A nested row such as "x | y" is
            // appended to the current cell of the table that holds it.
            if (tables.size() == 1) {
                out += row + u'\n';
            } else {
                QString &outer = tables[tables.size() - 2].cell;
                outer += (outer.isEmpty() ? QString() : u" "_s) + row;
            }
        } else if (name == u"tbl" && !tables.isEmpty()) {
            tables.removeLast();
        }
    }
    // Malformed or truncated XML ends the loop with an error set instead of throwing, so it is
    // checked here.
    if (xml.hasError())
        unreadable(path);
    return out;
}

} // namespace DocxText
