#pragma once

#include <QString>

namespace Text {

// `s` without the spaces and tabs at either end; other white space (line breaks, non-breaking
// spaces) is kept.
QString trimSpacesAndTabs(const QString &s);

} // namespace Text
