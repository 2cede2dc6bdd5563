#include "theme.h"

#include <algorithm>
#include <cmath>

namespace Theme {

QColor colorFromHex(const QString &hex) {
    QString cleaned;
    for (const QChar c : hex)
        if (c.isLetterOrNumber())
            cleaned.append(c);

    // Scanning stops at the first character that is not a hexadecimal digit.
    quint64 value = 0;
    for (const QChar c : cleaned) {
        const int digit = QStringView(&c, 1).toInt(nullptr, 16);
        const bool isHexDigit = (c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f');
        if (!isHexDigit)
            break;
        value = (value << 4) | quint64(digit);
    }

    const auto channel = [&](int shift) { return int((value >> shift) & 0xff); };
    QColor color = cleaned.size() == 8 ? QColor(channel(24), channel(16), channel(8), channel(0))
                                       : QColor(channel(16), channel(8), channel(0));
    return color;
}

QColor brand() {
    return colorFromHex(QStringLiteral("5B63D6"));
}

namespace {

struct NamedColor {
    const char *name;
    const char *light;
    const char *dark;
};

constexpr NamedColor kSystemColors[]{
    {"green", "28A745", "32D74B"}, {"blue", "007AFF", "0A84FF"}, {"orange", "F08C00", "FF9F0A"},
    {"red", "E5342B", "FF453A"},   {"pink", "E8336B", "FF375F"}, {"yellow", "F5B800", "FFD60A"},
};

} // namespace

QColor systemColor(const QString &name, bool dark) {
    for (const NamedColor &c : kSystemColors)
        if (name == QLatin1String(c.name))
            return colorFromHex(QLatin1String(dark ? c.dark : c.light));
    return QColor(Qt::black);
}

QStringList systemColorNames() {
    QStringList names;
    for (const NamedColor &c : kSystemColors)
        names << QLatin1String(c.name);
    return names;
}

} // namespace Theme

namespace Theme {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The dark label used on light accents: near black, as the desktop's own text.
QColor darkLabel() {
    return QColor(0x1d, 0x1d, 0x1f);
}

// Steps `color` towards black (factor < 1) or white in HSL lightness until `accepts` holds.
template <typename Accepts> QColor shade(const QColor &color, bool darker, Accepts accepts) {
    QColor c = color.toHsl();
    for (int step = 0; step < 100 && !accepts(c); ++step) {
        const double l = c.lightnessF();
        c.setHslF(c.hslHueF(), c.hslSaturationF(), std::clamp(darker ? l - 0.01 : l + 0.01, 0.0, 1.0));
    }
    return c.toRgb();
}

} // namespace

double luminance(const QColor &color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &bottom) {
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const double a = t.alphaF();
    const auto mix = [a](double x, double y) { return x * a + y * (1 - a); };
    return QColor::fromRgbF(float(mix(t.redF(), b.redF())), float(mix(t.greenF(), b.greenF())),
                            float(mix(t.blueF(), b.blueF())));
}

OnAccent onAccent(const QColor &accent) {
    const QColor fill = accent.toRgb();
    const QColor white(Qt::white);
    if (contrast(fill, white) >= kMinimumContrast)
        return {fill, white};
    // A light accent keeps its colour under a dark label; a middle one is darkened under white,
    // which reads as the same colour where a dark label would look dirty.
    if (contrast(fill, darkLabel()) >= kMinimumContrast && luminance(fill) >= 0.3)
        return {fill, darkLabel()};
    return {shade(fill, true, [&](const QColor &c) { return contrast(c, white) >= kMinimumContrast; }), white};
}

QColor readableTint(const QColor &accent, const QColor &surface) {
    const bool lightSurface = luminance(surface) >= 0.18;
    return shade(accent, lightSurface, [&](const QColor &c) { return contrast(c, surface) >= kMinimumContrast; });
}

double fontScale(const QFont &desktopFont) {
    // A font given in pixels: at 96 dots per inch, 10 points are 13⅓ pixels.
    const double points = desktopFont.pointSizeF() > 0 ? desktopFont.pointSizeF() : desktopFont.pixelSize() * 0.75;
    return std::clamp(points / 10.0, 1.0, 2.0);
}

} // namespace Theme
