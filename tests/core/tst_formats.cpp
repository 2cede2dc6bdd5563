/*
 * Checks the French text that Formats produces for byte counts and for date-times. The rows show
 * decimal units, with 1000 bytes per step from octets up to To. Whole Ko are rounded, larger units
 * keep up to two decimals with a comma and trailing zeros dropped, octet takes a plural, and zero
 * is written "Zéro Ko".
 */
#include "core/formats.h"

#include <QTest>

class TestFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bytes_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zéro Ko";
        QTest::newRow("one") << qint64(1) << "1 octet";
        QTest::newRow("few") << qint64(999) << "999 octets";
        // 1500 bytes is 1.5 Ko, which is shown rounded as the whole number 2.
        QTest::newRow("kilo rounds") << qint64(1500) << "2 Ko";
        QTest::newRow("kilo") << qint64(1000) << "1 Ko";
        // 999600 bytes is 999.6 Ko; the rounding carries over into the next unit, so the text is
        // "1 Mo", not "1000 Ko".
        QTest::newRow("almost mega") << qint64(999600) << "1 Mo";
        QTest::newRow("mega with decimal") << qint64(1500000) << "1,5 Mo";
        QTest::newRow("mega round") << qint64(1000000) << "1 Mo";
        // 1234567890 bytes is 1.23456789 Go, which is cut to two decimals, "1,23".
        QTest::newRow("giga") << qint64(1234567890) << "1,23 Go";
        // 2500000000 bytes gives 2.50 Go; the trailing zero is dropped to leave "2,5".
        QTest::newRow("giga trailing zero dropped") << qint64(2500000000) << "2,5 Go";
        QTest::newRow("tera") << qint64(3210000000000) << "3,21 To";
        QTest::newRow("negative") << qint64(-1500000) << "-1,5 Mo";
    }

    void bytes() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(Formats::bytes(count), text);
    }

    void dateTime() {
        // Shown in the local time zone.
        const QDateTime when(QDate(2026, 12, 13), QTime(7, 40, 12));
        // Day, abbreviated French month and year, then "à" and a 24-hour hour and minute; seconds
        // are dropped.
        QCOMPARE(Formats::dateTime(when), QStringLiteral("13 déc. 2026 à 07:40"));
        const QDateTime may(QDate(2027, 5, 1), QTime(23, 5));
        // The day has no leading zero, while the hour and minute keep two digits.
        QCOMPARE(Formats::dateTime(may), QStringLiteral("1 mai 2027 à 23:05"));
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
