#pragma once

#include <QColor>
#include <QString>

namespace Theme {

// A colour from hexadecimal text: letters and digits only are kept, read as far as they are
// hexadecimal digits; eight characters are RRGGBBAA, anything else RRGGBB (so "FFF" is 0x000FFF).
QColor colorFromHex(const QString &hex);

// The brand colour, "5B63D6".
QColor brand();

} // namespace Theme
