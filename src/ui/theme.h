#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

namespace Theme {

// A colour from hexadecimal text: letters and digits only are kept, read as far as they are
// hexadecimal digits; eight characters are RRGGBBAA, anything else RRGGBB (so "FFF" is 0x000FFF).
QColor colorFromHex(const QString &hex);

// The brand colour, "5B63D6".
QColor brand();

// The named colours of the screens ("green", "blue", "orange", "red", "pink", "yellow") in the
// light or dark scheme; black for an unknown name.
QColor systemColor(const QString &name, bool dark);
QStringList systemColorNames();

// The smallest contrast ratio of text on a button or a badge.
inline constexpr double kMinimumContrast = 4.5;

// The opacity of the secondary and tertiary text, drawn in the desktop's text colour over the
// window, the cards and the sidebar: the tertiary text (notes, hints, small labels) still reads at
// kMinimumContrast on each of them, the secondary text a step stronger.
inline constexpr double kSecondaryAlphaLight = 0.70;
inline constexpr double kSecondaryAlphaDark = 0.74;
inline constexpr double kTertiaryAlphaLight = 0.58;
inline constexpr double kTertiaryAlphaDark = 0.60;

// Relative luminance of an opaque colour, 0 (black) to 1 (white), with the sRGB transfer curve.
double luminance(const QColor &color);
// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);
// `top` drawn with its alpha over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom);

// A filled button or badge in an accent colour: its fill and the colour of its label.
struct OnAccent {
    QColor fill;
    QColor text;
};
// White on the accent when that reads well; dark text on a light accent (yellow, teal); a darker
// tone of the accent under white text otherwise (red). Always reaches kMinimumContrast.
OnAccent onAccent(const QColor &accent);

// The accent as text on `surface` (a badge's tinted background, already opaque): the accent
// itself when it reads well there, else a darker tone on a light surface or a lighter one on a
// dark surface, close to the accent, that reaches kMinimumContrast.
QColor readableTint(const QColor &accent, const QColor &surface);

// How much the window's type and spacing grow with the desktop's font: the design's 13-pixel
// body text stands for a 10-point desktop font; a larger font scales every size alike. Never
// below 1, so a small desktop font keeps the design's sizes; at most 2.
double fontScale(const QFont &desktopFont);

} // namespace Theme
