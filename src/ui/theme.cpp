#include "theme.h"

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

} // namespace Theme
