#include "core/toolregistry.h"
#include "tools/devtools.h"
#include "tools/toolrunner.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kTooCostly = QStringLiteral("Recherche interrompue : le motif demande trop de calcul sur ce texte.");

ToolOptions opts(const QString &text, const QString &secondary = {}, bool flagA = false) {
    ToolOptions o;
    o.text = text;
    o.secondary = secondary;
    o.flagA = flagA;
    return o;
}

ToolResult runTool(const QString &id, const ToolOptions &o) {
    return ToolRunner::run(*ToolRegistry::tool(id), {}, o);
}

QString failure(const QString &id, const ToolOptions &o) {
    try {
        runTool(id, o);
    } catch (const ToolError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestDevTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Successful runs through the runner: text, summary and seconds saved.
    void results_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("flagA");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<double>("seconds");

        QTest::newRow("json sorted, slash kept") << "json-formatter"
                                                 << "{\"b\":1,\"a\":\"x/y\"}"
                                                 << "" << false << "{\n  \"a\" : \"x/y\",\n  \"b\" : 1\n}"
                                                 << "JSON valide et formaté." << 20.0;
        QTest::newRow("json nested")
            << "json-formatter"
            << "{\"z\":[1,{\"y\":null,\"x\":true}],\"é\":\"ü\"}"
            << "" << false
            << "{\n  \"z\" : [\n    1,\n    {\n      \"x\" : true,\n      \"y\" : null\n    }\n  ],\n"
               "  \"é\" : \"ü\"\n}"
            << "JSON valide et formaté." << 20.0;
        QTest::newRow("json top-level scalar") << "json-formatter"
                                               << "42"
                                               << "" << false << "42"
                                               << "JSON valide et formaté." << 20.0;
        QTest::newRow("json top-level string") << "json-formatter"
                                               << " \"a/b\" "
                                               << "" << false << "\"a/b\""
                                               << "JSON valide et formaté." << 20.0;
        QTest::newRow("json escapes") << "json-formatter"
                                      << "[\"a\\\"b\\\\c\\n\\u0001\", 1.5, -0.25, 1e3]"
                                      << "" << false << "[\n  \"a\\\"b\\\\c\\n\\u0001\",\n  1.5,\n  -0.25,\n  1e3\n]"
                                      << "JSON valide et formaté." << 20.0;
        // A formatter never changes data: numbers stay as written, whatever a double would make of them.
        QTest::newRow("json numbers as written")
            << "json-formatter"
            << "{\"big\":12345678901234567890,\"neg\":-98765432109876543210,\"dec\":0.1000,\"one\":1.0,"
               "\"exp\":6.02E+23,\"tiny\":1e-300}"
            << "" << false
            << "{\n  \"big\" : 12345678901234567890,\n  \"dec\" : 0.1000,\n  \"exp\" : 6.02E+23,\n"
               "  \"neg\" : -98765432109876543210,\n  \"one\" : 1.0,\n  \"tiny\" : 1e-300\n}"
            << "JSON valide et formaté." << 20.0;
        QTest::newRow("json key given twice, escapes in keys")
            << "json-formatter"
            << "{\"k\":1,\"a\\u00e9\\/\":[],\"k\":{ }}"
            << "" << false << "{\n  \"aé/\" : [\n\n  ],\n  \"k\" : {\n\n  }\n}"
            << "JSON valide et formaté." << 20.0;
        QTest::newRow("csv") << "csv-cleaner"
                             << " a , b ,c\n1, 2 ,3"
                             << "" << false << "a,b,c\n1,2,3"
                             << "2 ligne(s) nettoyées." << 20.0;
        QTest::newRow("csv crlf and blanks") << "csv-cleaner"
                                             << "a ,\tb\r\n\r\n \t \n\"x, y\""
                                             << "" << false << "a,b\n\"x,y\""
                                             << "2 ligne(s) nettoyées." << 20.0;
        QTest::newRow("markdown") << "markdown-cleaner"
                                  << "# Titre\n\n\n\ntexte   \n\n\n"
                                  << "" << false << "# Titre\n\ntexte"
                                  << "Markdown nettoyé." << 15.0;
        QTest::newRow("markdown tabs, single trailing space") << "markdown-cleaner"
                                                              << "\tcode \nfin"
                                                              << "" << false << "code \nfin"
                                                              << "Markdown nettoyé." << 15.0;
        QTest::newRow("base64 encode") << "base64"
                                       << "héllo wörld "
                                       << "" << false << "aMOpbGxvIHfDtnJsZCA="
                                       << "Encodé en Base64." << 10.0;
        QTest::newRow("base64 decode") << "base64"
                                       << "  aMOpbGxvIHfDtnJsZCA=\n"
                                       << "" << true << "héllo wörld "
                                       << "Décodé depuis Base64." << 10.0;
        QTest::newRow("base64 decode wrapped") << "base64"
                                               << "aMOpbGxv\r\nIHfD tnJs\nZCA=\n"
                                               << "" << true << "héllo wörld "
                                               << "Décodé depuis Base64." << 10.0;
        QTest::newRow("url encode") << "url-encode"
                                    << "a b&c=d/é?x~"
                                    << "" << false << "a%20b&c=d/%C3%A9?x~"
                                    << "URL encodée." << 10.0;
        QTest::newRow("url decode") << "url-encode"
                                    << "a%20b%C3%A9+"
                                    << "" << true << "a bé+"
                                    << "URL décodée." << 10.0;
        QTest::newRow("url decode malformed kept") << "url-encode"
                                                   << "100%"
                                                   << "" << true << "100%"
                                                   << "URL décodée." << 10.0;
        QTest::newRow("url decode non-utf8 kept") << "url-encode"
                                                  << "%FF%FE"
                                                  << "" << true << "%FF%FE"
                                                  << "URL décodée." << 10.0;
        QTest::newRow("timestamp seconds") << "timestamp-converter"
                                           << " 1700000000\n"
                                           << "" << false << "2023-11-14T22:13:20Z"
                                           << "Timestamp → date ISO 8601." << 10.0;
        QTest::newRow("timestamp millis") << "timestamp-converter"
                                          << "1700000000000"
                                          << "" << false << "2023-11-14T22:13:20Z"
                                          << "Timestamp → date ISO 8601." << 10.0;
        QTest::newRow("timestamp exponent") << "timestamp-converter"
                                            << "1.7e9"
                                            << "" << false << "2023-11-14T22:13:20Z"
                                            << "Timestamp → date ISO 8601." << 10.0;
        QTest::newRow("date to unix") << "timestamp-converter"
                                      << "2023-11-14T22:13:20Z"
                                      << "" << false << "1700000000"
                                      << "Date → Unix timestamp." << 10.0;
        QTest::newRow("date with offset") << "timestamp-converter"
                                          << "2023-11-14T23:13:20+01:00"
                                          << "" << false << "1700000000"
                                          << "Date → Unix timestamp." << 10.0;
        QTest::newRow("colour") << "color-converter"
                                << "5b63d6"
                                << "" << false << "HEX  #5B63D6\nRGB  rgb(91, 99, 214)\nHSL  hsl(236, 60%, 59%)"
                                << "Couleur convertie." << 10.0;
        QTest::newRow("white") << "color-converter"
                               << " #ffffff "
                               << "" << false << "HEX  #FFFFFF\nRGB  rgb(255, 255, 255)\nHSL  hsl(0, 0%, 100%)"
                               << "Couleur convertie." << 10.0;
        QTest::newRow("red") << "color-converter"
                             << "##FF0000"
                             << "" << false << "HEX  #FF0000\nRGB  rgb(255, 0, 0)\nHSL  hsl(0, 100%, 50%)"
                             << "Couleur convertie." << 10.0;
        QTest::newRow("regex") << "regex-tester"
                               << "a1 b22 c333"
                               << "\\d+" << false << "1\n22\n333"
                               << "3 correspondance(s)." << 20.0;
        QTest::newRow("regex no text") << "regex-tester"
                                       << ""
                                       << "x" << false << "(aucune correspondance)"
                                       << "0 correspondance(s)." << 20.0;
        QTest::newRow("regex unicode") << "regex-tester"
                                       << "été à Noël"
                                       << "\\w+" << false << "été\nà\nNoël"
                                       << "3 correspondance(s)." << 20.0;
    }

    void results() {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, secondary);
        QFETCH(bool, flagA);
        QFETCH(QString, expected);
        QFETCH(QString, summary);
        QFETCH(double, seconds);
        const ToolResult r = runTool(id, opts(text, secondary, flagA));
        QCOMPARE(r.text.value_or(QStringLiteral("<none>")), expected);
        QCOMPARE(r.summary, summary);
        QCOMPARE(r.secondsSaved, seconds);
        QCOMPARE(r.bytesSaved, 0);
        QVERIFY(r.outputs.isEmpty());
    }

    void failures_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("flagA");
        QTest::addColumn<QString>("message");
        QTest::newRow("json empty") << "json-formatter"
                                    << ""
                                    << "" << false << "Collez du JSON.";
        QTest::newRow("csv empty") << "csv-cleaner"
                                   << ""
                                   << "" << false << "Collez du CSV.";
        QTest::newRow("markdown empty") << "markdown-cleaner"
                                        << ""
                                        << "" << false << "Collez du Markdown.";
        QTest::newRow("base64 empty") << "base64"
                                      << ""
                                      << "" << false << "Saisissez du texte.";
        QTest::newRow("base64 bangs") << "base64"
                                      << "!!!!"
                                      << "" << true << "Base64 invalide.";
        QTest::newRow("base64 accent") << "base64"
                                       << "é"
                                       << "" << true << "Base64 invalide.";
        QTest::newRow("base64 unpadded") << "base64"
                                         << "aGk"
                                         << "" << true << "Base64 invalide.";
        QTest::newRow("base64 wrapped, bad letter") << "base64"
                                                    << "aGVs\nbG8*"
                                                    << "" << true << "Base64 invalide.";
        QTest::newRow("base64 wrapped, padding inside") << "base64"
                                                        << "aGk=\naGk="
                                                        << "" << true << "Base64 invalide.";
        QTest::newRow("base64 only line breaks") << "base64"
                                                 << "\n \n"
                                                 << "" << true << "Base64 invalide.";
        QTest::newRow("base64 not utf8") << "base64"
                                         << "//79"
                                         << "" << true << "Base64 invalide.";
        QTest::newRow("url empty") << "url-encode"
                                   << ""
                                   << "" << false << "Saisissez du texte.";
        QTest::newRow("timestamp words") << "timestamp-converter"
                                         << "hier"
                                         << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        QTest::newRow("timestamp nan") << "timestamp-converter"
                                       << "nan"
                                       << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        QTest::newRow("timestamp huge") << "timestamp-converter"
                                        << "1e300"
                                        << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        QTest::newRow("date with fraction") << "timestamp-converter"
                                            << "2023-11-14T22:13:20.5Z"
                                            << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        QTest::newRow("impossible date") << "timestamp-converter"
                                         << "2023-02-30T00:00:00Z"
                                         << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        QTest::newRow("three-digit colour") << "color-converter"
                                            << "#FFF"
                                            << "" << false << "Entrez une couleur HEX (ex. 5B63D6).";
        QTest::newRow("signed colour") << "color-converter"
                                       << "+FFFFF"
                                       << "" << false << "Entrez une couleur HEX (ex. 5B63D6).";
        QTest::newRow("json 513 levels") << "json-formatter" << QString(513, u'[') + QString(513, u']') << "" << false
                                         << "JSON invalide : imbrication trop profonde (plus de 512 niveaux, position "
                                            "512)";
        // Brackets inside strings are text, not nesting; the bound still counts the real ones.
        QTest::newRow("json deep behind a string")
            << "json-formatter" << QStringLiteral("[\"[[[\\\"\",") + QString(512, u'{') << "" << false
            << "JSON invalide : imbrication trop profonde (plus de 512 niveaux, position 520)";
        {
            // 120 KB of arrays 500 levels deep: within the depth bound, but indenting it would take
            // some 60 M characters.
            const QString block = QString(500, u'[') + QString(500, u']');
            QStringList blocks(120, block);
            QTest::newRow("json wide and deep")
                << "json-formatter" << u'[' + blocks.join(u',') + u']' << "" << false
                << "JSON refusé : le texte formaté serait démesuré (imbrication trop large et profonde).";
        }
        QTest::newRow("regex no pattern") << "regex-tester"
                                          << "abc"
                                          << "" << false << "Saisissez un motif (champ secondaire).";
    }

    void failures() {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, secondary);
        QFETCH(bool, flagA);
        QFETCH(QString, message);
        QCOMPARE(failure(id, opts(text, secondary, flagA)), message);
    }

    void errorsCarryTheEngineDescription() {
        const QString json = failure(QStringLiteral("json-formatter"), opts(QStringLiteral("{\"a\":")));
        QVERIFY2(json.startsWith(QStringLiteral("JSON invalide : ")) && json.size() > 16, qPrintable(json));
        const QString garbage = failure(QStringLiteral("json-formatter"), opts(QStringLiteral("1 2")));
        QVERIFY2(garbage.startsWith(QStringLiteral("JSON invalide : ")), qPrintable(garbage));
        const QString blank = failure(QStringLiteral("json-formatter"), opts(QStringLiteral("   ")));
        QVERIFY2(blank.startsWith(QStringLiteral("JSON invalide : ")), qPrintable(blank));
        const QString regex = failure(QStringLiteral("regex-tester"), opts(QString(), QStringLiteral("[")));
        QVERIFY2(regex.startsWith(QStringLiteral("Regex invalide : ")) && regex.size() > 17, qPrintable(regex));
    }

    void base64RoundTrip() {
        const QString text = QStringLiteral("Ça marche — 🚀 \n\tfin");
        const ToolResult enc = runTool(QStringLiteral("base64"), opts(text));
        const ToolResult dec = runTool(QStringLiteral("base64"), opts(*enc.text, {}, true));
        QCOMPARE(*dec.text, text);
    }

    void countsAreParsedAndClamped_data() {
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<int>("uuids");
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("empty") << "" << 1 << 3;
        QTest::newRow("zero") << "0" << 1 << 1;
        QTest::newRow("negative") << "-5" << 1 << 1;
        QTest::newRow("words") << "abc" << 1 << 3;
        QTest::newRow("spaces") << " 4" << 1 << 3;
        QTest::newRow("plus") << "+4" << 4 << 4;
        QTest::newRow("large") << "250" << 100 << 20;
        QTest::newRow("fifty") << "50" << 50 << 20;
        QTest::newRow("overflow") << "99999999999999999999" << 1 << 3;
    }

    void countsAreParsedAndClamped() {
        QFETCH(QString, secondary);
        QFETCH(int, uuids);
        QFETCH(int, paragraphs);
        const ToolResult u = runTool(QStringLiteral("uuid-generator"), opts({}, secondary));
        const QStringList ids = u.text->split(u'\n');
        QCOMPARE(ids.size(), uuids);
        QCOMPARE(u.summary, QString::number(uuids) + QStringLiteral(" UUID généré(s)."));
        static const QRegularExpression v4(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
        for (const auto &id : ids)
            QVERIFY2(v4.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

        const ToolResult l = runTool(QStringLiteral("lorem-ipsum"), opts({}, secondary));
        const QStringList paras = l.text->split(QStringLiteral("\n\n"));
        QCOMPARE(paras.size(), paragraphs);
        QCOMPARE(paras.first().size(), 231);
        QVERIFY(paras.first().startsWith(QStringLiteral("Lorem ipsum dolor sit amet")));
        QCOMPARE(l.summary, QString::number(paragraphs) + QStringLiteral(" paragraphe(s) générés."));
    }

    void largeAndHostileInputsAnswer() {
        // 50 MB of JSON formats without trouble.
        QString big;
        big.reserve(52'000'000);
        big += u'[';
        const QString row = QStringLiteral("{\"name\":\"abcdefghij\",\"value\":12345,\"ok\":true},");
        while (big.size() < 50'000'000)
            big += row;
        big += QStringLiteral("{}]");
        const ToolResult r = DevTools::formatJSON(opts(big));
        QVERIFY(r.text->startsWith(QStringLiteral("[\n  {\n    \"name\" : \"abcdefghij\",")));

        // 512 levels, the bound, still format.
        const ToolResult deepest =
            runTool(QStringLiteral("json-formatter"), opts(QString(512, u'[') + QString(512, u']')));
        QVERIFY(deepest.text->contains(QString(2 * 511, u' ') + QStringLiteral("[\n\n") + QString(2 * 511, u' ') +
                                       QStringLiteral("]\n") + QString(2 * 510, u' ') + u']'));

        // 100 000 levels of nesting are refused with a message, not a crash.
        const QString deep = QString(100000, u'[') + QString(100000, u']');
        QVERIFY(failure(QStringLiteral("json-formatter"), opts(deep)).startsWith(QStringLiteral("JSON invalide : ")));

        // A pattern that backtracks catastrophically past the engine's own limit says so, rather
        // than reporting no match.
        QElapsedTimer clock;
        clock.start();
        const QString text = QString(5000, u'a') + u'b';
        QCOMPARE(failure(QStringLiteral("regex-tester"), opts(text, QStringLiteral("(a+)+$"))), kTooCostly);
        QVERIFY2(clock.elapsed() < 60000, "regex run did not stop");
    }

    // The time bound holds inside a single long match attempt, not only between matches. The
    // bound is lowered to keep the test short; this pattern takes many seconds on this text.
    void regexTimeBoundHoldsInsideAMatch() {
        QString text;
        for (int i = 0; i < 8192; ++i)
            text += (i * 7919) % 5 ? u'a' : u'b';
        const auto run = [&] {
            DevTools::regex(opts(text, QStringLiteral(".*.*.*.*=.*(a+)+$")), std::chrono::milliseconds(300));
        };
        QString answer = QStringLiteral("<no error>");
        try {
            run();
        } catch (const ToolError &e) {
            answer = e.description();
        }
        QCOMPARE(answer, kTooCostly);
        // An easy search under the same bound still lists its matches, empty ones included.
        QCOMPARE(
            *DevTools::regex(opts(QStringLiteral("ab"), QStringLiteral("b*")), std::chrono::milliseconds(300)).text,
            QStringLiteral("\nb\n"));
    }
};

QTEST_GUILESS_MAIN(TestDevTools)
#include "tst_devtools.moc"
