/*
 * Formats byte counts and dates as French text; bytes picks a decimal unit and hands the scaled
 * value to decimal for rounding and the decimal comma.
 */
#include "formats.h"

#include <cmath>

namespace Formats {

namespace {

// Rounds to `decimals`, drops trailing zero decimals, uses a decimal comma.
QString decimal(double value, int decimals) {
    // The 'f' format always writes a point and exactly decimals digits. 1.5 with two decimals is
    // 1.50, trimmed to 1.5 and printed 1,5, while a string without a point, such as 1200, loses no
    // zero.
    QString s = QString::number(value, 'f', decimals);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    s.replace(u'.', u',');
    return s;
}

} // namespace

QString bytes(qint64 count) {
    if (count == 0)
        return QStringLiteral("Zéro Ko");
    const bool negative = count < 0;
    const double v = std::abs(static_cast<double>(count));
    QString text;
    if (v == 1)
        text = QStringLiteral("1 octet");
    else if (v < 1000)
        text = QString::number(static_cast<qint64>(v)) + QStringLiteral(" octets");
    else {
        struct Unit {
            double scale;
            const char *name;
            int decimals;
        };
        static const Unit units[] = {{1e3, "Ko", 0}, {1e6, "Mo", 1}, {1e9, "Go", 2}, {1e12, "To", 2}, {1e15, "Po", 2}};
        int i = 0;
        // Move to the next unit when rounding would print 1000 of the current one.
        while (i + 1 < int(std::size(units))) {
            // Example: 999 500 bytes rounds to 1000 Ko, so the loop moves on to Mo, where 0.9995
            // at one decimal prints 1 Mo. Po is the last unit, so larger counts stay in Po.
            const double rounded =
                std::round(v / units[i].scale * std::pow(10, units[i].decimals)) / std::pow(10, units[i].decimals);
            if (rounded < 1000)
                break;
            ++i;
        }
        text = decimal(v / units[i].scale, units[i].decimals) + u' ' + QLatin1String(units[i].name);
    }
    return negative ? QStringLiteral("-") + text : text;
}

QString dateTime(const QDateTime &when) {
    // Indexed by month minus one; fromUtf8 is needed for the accented names.
    static const char *months[] = {"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                                   "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    return QStringLiteral("%1 %2 %3 à %4")
        .arg(d.day())
        .arg(QString::fromUtf8(months[d.month() - 1]))
        .arg(d.year())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

} // namespace Formats
