#pragma once

#include <QString>

// Character references of web pages and caption tracks.
namespace HtmlEntities {

// `text` with every character reference replaced by its character: the named ones of HTML 4
// (and &apos;), decimal (&#64;) and hexadecimal (&#x40;) ones. A number that names no character
// (zero, a surrogate, past U+10FFFF) becomes U+FFFD; an unknown name is left as written.
QString decode(const QString &text);

} // namespace HtmlEntities
