#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Symbol names ("drop.fill", "doc.richtext") as the catalog and the screens speak of them, drawn
// with the Material Icons font compiled into the resources.
namespace Icons {

// Resource path of the font file.
QString fontPath();

// Registers the font with the application once and returns its family name.
QString fontFamily();

// The codepoint a symbol maps to, or nothing for a name outside the table.
std::optional<char32_t> codepoint(const QString &symbol);

// The glyph text to draw for a symbol. A name outside the table (a remote catalog entry may name
// anything) gets a neutral puzzle-piece glyph rather than a blank.
QString glyph(const QString &symbol);

// Every symbol name the screens use besides the catalog's tool and category symbols.
const QStringList &screenSymbols();

// The whole table: symbol name -> codepoint.
const QHash<QString, char32_t> &table();

} // namespace Icons
