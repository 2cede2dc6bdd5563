/*
 * Runs the developer tools end to end through the tool registry and the runner. Each data-driven
 * slot feeds a text, an optional second field and a decode flag into a tool, then compares either
 * the result's text, summary and seconds saved, or the description carried by a thrown ToolError.
 * Helpers in the anonymous namespace build the options, run a tool by id or on files written to
 * disk, and turn a thrown ToolError into a string, so success and refusal rows share one
 * comparison. The JSON formatter is also held to QJsonDocument as a strict reader, on pinned texts
 * and on thousands of randomly mutated documents. The regex tester is held to a time bound that
 * must interrupt runaway backtracking.
 */
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "tools/devtools.h"
#include "tools/jsonformatter.h"
#include "tools/toolrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

// The exact refusal the regex tester must raise when its time bound stops a search. Two slots
// compare against it, so a change of wording in the tool must be copied here.
const QString kTooCostly = QStringLiteral("Recherche interrompue : le motif demande trop de calcul sur ce texte.");

// The text, the tool's second field under its former name ("secondary": the pattern, the count)
// and the decoding switch; the runner checks them against the tool's own options.
ToolOptions opts(const QString &text, const QString &secondary = {}, bool decode = false) {
    ToolOptions o;
    o.set(u"text"_s, text);
    // An empty second field is left unset rather than set to "", so rows with "" exercise the
    // tool's default. The count rows show this: an empty field gives 1 UUID and 3 paragraphs.
    if (!secondary.isEmpty())
        o.set(u"secondary"_s, secondary);
    // The switch is only set when true; a false flag leaves the key absent, which every encode row
    // relies on.
    if (decode)
        o.set(u"decode"_s, true);
    return o;
}

// The regex tester's own options, for calling it directly.
ToolOptions regexOpts(const QString &text, const QString &pattern) {
    // Starts from the tester's declared options so every other option keeps its default. Only text
    // and pattern are overwritten, under the tester's own key names rather than "secondary".
    ToolOptions o = ToolRunner::optionsFor(u"regex-tester"_s);
    o.set(u"text"_s, text);
    o.set(u"pattern"_s, pattern);
    return o;
}

ToolResult runTool(const QString &id, const ToolOptions &o) {
    // The empty braces are the dropped-file list. A ToolError thrown by the tool propagates to the
    // caller; failure() is the helper that catches it.
    return ToolRunner::run(*ToolRegistry::tool(id), {}, o);
}

// The strict reader's verdict, on the text wrapped in an array as the formatter's refusals are
// worded.
std::optional<QJsonDocument> strictlyRead(const QString &text) {
    QJsonParseError error;
    // The text becomes the single element of an array, so a bare scalar such as 42 is read too.
    // The size check then refuses texts that would split into several elements: "1,2" becomes
    // "[1,2\n]", a two-element array, and is rejected, as the formatter rejects it. An empty text
    // gives an empty array and is rejected as well.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text.toUtf8() + "\n]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc;
}

// Whether the text holds a number a double cannot hold (1e400, 1e-400), which the strict reader
// refuses although it is JSON.
bool beyondDouble(const QString &text) {
    // The first alternative matches any number with an exponent, the second a decimal with at
    // least 300 fraction digits. Each match is converted, and one failed conversion marks the
    // whole text. For example, "6.02E+23" converts and the scan goes on, while "1e400" fails and
    // returns true. The scan runs over string contents too.
    static const QRegularExpression kNumber(QStringLiteral(R"(-?(\d+\.?\d*|\.\d+)[eE][+-]?\d+|-?\d*\.\d{300,}\d*)"));
    for (auto it = kNumber.globalMatch(text); it.hasNext();) {
        bool ok = false;
        it.next().captured().toDouble(&ok);
        if (!ok)
            return true;
    }
    return false;
}

// Builds one DroppedFile per path, in the given order, and runs with empty options. The text
// option is unset, so the tool can only take its input from the files.
ToolResult runOn(const QString &id, const QStringList &paths) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return ToolRunner::run(*ToolRegistry::tool(id), files, ToolOptions{});
}

// A run that throws gives the error's description. A run that succeeds gives a marker, so a
// refusal row that unexpectedly passes fails its comparison with a readable value. Exceptions
// other than ToolError still propagate.
QString failure(const QString &id, const ToolOptions &o) {
    try {
        runTool(id, o);
    } catch (const ToolError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The QtTest object whose private slots are the test functions. Each slot that has a _data partner
// runs once per row of that table.
class TestDevTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Successful runs through the runner: text, summary and seconds saved.
    void results_data() {
        // Every newRow below must stream its values in this column order. "secondary" becomes the
        // pattern or count, and "flagA" the decode switch, through opts().
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("flagA");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<double>("seconds");

        // Keys come out sorted, indented by two spaces, with " : " between key and value, and the
        // slash in "x/y" is written bare.
        QTest::newRow("json sorted, slash kept") << "json-formatter"
                                                 << "{\"b\":1,\"a\":\"x/y\"}"
                                                 << "" << false << "{\n  \"a\" : \"x/y\",\n  \"b\" : 1\n}"
                                                 << "JSON valide et formaté." << 20.0;
        // Sorting is by UTF-16 code unit, so the key "é" (0xE9) comes after "z" (0x7A).
        QTest::newRow("json nested")
            << "json-formatter"
            << "{\"z\":[1,{\"y\":null,\"x\":true}],\"é\":\"ü\"}"
            << "" << false
            << "{\n  \"z\" : [\n    1,\n    {\n      \"x\" : true,\n      \"y\" : null\n    }\n  ],\n"
               "  \"é\" : \"ü\"\n}"
            << "JSON valide et formaté." << 20.0;
        // A scalar at top level is accepted and written alone. The next row shows that surrounding
        // whitespace is dropped.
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
        // "k" appears twice and the later empty object wins. The escaped key decodes to "aé/".
        // Empty containers are written with a blank line between their brackets.
        QTest::newRow("json key given twice, escapes in keys")
            << "json-formatter"
            << "{\"k\":1,\"a\\u00e9\\/\":[],\"k\":{ }}"
            << "" << false << "{\n  \"aé/\" : [\n\n  ],\n  \"k\" : {\n\n  }\n}"
            << "JSON valide et formaté." << 20.0;
        // Spaces around unquoted fields are trimmed, and the summary counts the kept lines: 2
        // here.
        QTest::newRow("csv") << "csv-cleaner"
                             << " a , b ,c\n1, 2 ,3"
                             << "" << false << "a,b,c\n1,2,3"
                             << "2 ligne(s) nettoyées." << 20.0;
        // CRLF becomes LF, and lines holding only spaces or tabs are dropped and not counted. Of
        // the four input lines, two remain, hence "2 ligne(s)".
        QTest::newRow("csv crlf and blanks") << "csv-cleaner"
                                             << "a ,\tb\r\n\r\n \t \n\"x, y\""
                                             << "" << false << "a,b\n\"x, y\""
                                             << "2 ligne(s) nettoyées." << 20.0;
        // Inside quotes nothing changes: commas, spaces, doubled quotes, line breaks; spaces
        // outside the quotes go.
        QTest::newRow("csv quoted fields") << "csv-cleaner"
                                           << "nom , ville\n \"Dupont, Jean\" ,  \" Paris \"\n"
                                              "\"Il a dit \"\"oui\"\"\",\"ligne 1\r\n  ligne 2 \"\n,\"\","
                                           << "" << false
                                           << "nom,ville\n\"Dupont, Jean\",\" Paris \"\n"
                                              "\"Il a dit \"\"oui\"\"\",\"ligne 1\r\n  ligne 2 \"\n,\"\","
                                           << "4 ligne(s) nettoyées." << 20.0;
        // A line holding "" is an empty quoted field, not a blank line, so it is kept and counted:
        // 3 lines are kept out of 4.
        QTest::newRow("csv quoted empty line kept") << "csv-cleaner"
                                                    << "a\n\"\"\n\nb"
                                                    << "" << false << "a\n\"\"\nb"
                                                    << "3 ligne(s) nettoyées." << 20.0;
        // Runs of blank lines collapse to one, and trailing blank lines and trailing spaces at the
        // end are removed. This tool reports 15 seconds saved where the others report 10 or 20.
        QTest::newRow("markdown") << "markdown-cleaner"
                                  << "# Titre\n\n\n\ntexte   \n\n\n"
                                  << "" << false << "# Titre\n\ntexte"
                                  << "Markdown nettoyé." << 15.0;
        // A leading tab is removed, while a single trailing space is kept, unlike the runs of
        // trailing spaces removed in the previous row.
        QTest::newRow("markdown tabs, single trailing space") << "markdown-cleaner"
                                                              << "\tcode \nfin"
                                                              << "" << false << "code \nfin"
                                                              << "Markdown nettoyé." << 15.0;
        // Two spaces or more before a line of the same paragraph are a line break: kept as two.
        QTest::newRow("markdown hard line breaks") << "markdown-cleaner"
                                                   << "Adresse :   \n12 rue Haute  \nParis  \n\nfin   "
                                                   << "" << false << "Adresse :  \n12 rue Haute  \nParis\n\nfin"
                                                   << "Markdown nettoyé." << 15.0;
        // A fenced block is code: tabs, trailing spaces and blank lines inside stay as they are.
        QTest::newRow("markdown fenced code") << "markdown-cleaner"
                                              << "Texte\t\n\n\n```make\nall:\n\tcc   \n\n\n\tdone\n```\n\n\n"
                                                 "~~~~\n\tx  \n```\n\n\n~~~~\n\n\nsuite\t"
                                              << "" << false
                                              << "Texte\n\n```make\nall:\n\tcc   \n\n\n\tdone\n```\n\n"
                                                 "~~~~\n\tx  \n```\n\n\n~~~~\n\nsuite"
                                              << "Markdown nettoyé." << 15.0;
        // Encoding works on the UTF-8 bytes of the text, and the trailing space is encoded too:
        // input is not trimmed when encoding.
        QTest::newRow("base64 encode") << "base64"
                                       << "héllo wörld "
                                       << "" << false << "aMOpbGxvIHfDtnJsZCA="
                                       << "Encodé en Base64." << 10.0;
        // When decoding, surrounding whitespace is ignored.
        QTest::newRow("base64 decode") << "base64"
                                       << "  aMOpbGxvIHfDtnJsZCA=\n"
                                       << "" << true << "héllo wörld "
                                       << "Décodé depuis Base64." << 10.0;
        // Line breaks and spaces inside wrapped Base64 are skipped before decoding.
        QTest::newRow("base64 decode wrapped") << "base64"
                                               << "aMOpbGxv\r\nIHfD tnJs\nZCA=\n"
                                               << "" << true << "héllo wörld "
                                               << "Décodé depuis Base64." << 10.0;
        // Space and é are percent-encoded, é as its two UTF-8 bytes (%C3%A9), while & = / ? ~ are
        // left as they are.
        QTest::newRow("url encode") << "url-encode"
                                    << "a b&c=d/é?x~"
                                    << "" << false << "a%20b&c=d/%C3%A9?x~"
                                    << "URL encodée." << 10.0;
        // A plus sign stays a plus sign; it is not read as a space.
        QTest::newRow("url decode") << "url-encode"
                                    << "a%20b%C3%A9+"
                                    << "" << true << "a bé+"
                                    << "URL décodée." << 10.0;
        // A "%" that starts no valid escape leaves the whole text unchanged instead of failing.
        QTest::newRow("url decode malformed kept") << "url-encode"
                                                   << "100%"
                                                   << "" << true << "100%"
                                                   << "URL décodée." << 10.0;
        // Escapes whose bytes do not form UTF-8 are also returned unchanged.
        QTest::newRow("url decode non-utf8 kept") << "url-encode"
                                                  << "%FF%FE"
                                                  << "" << true << "%FF%FE"
                                                  << "URL décodée." << 10.0;
        // Surrounding whitespace is trimmed, and the number is read as seconds.
        QTest::newRow("timestamp seconds") << "timestamp-converter"
                                           << " 1700000000\n"
                                           << "" << false << "2023-11-14T22:13:20Z"
                                           << "Timestamp → date ISO 8601." << 10.0;
        // A value a thousand times larger gives the same instant, so this input is taken as
        // milliseconds.
        QTest::newRow("timestamp millis") << "timestamp-converter"
                                          << "1700000000000"
                                          << "" << false << "2023-11-14T22:13:20Z"
                                          << "Timestamp → date ISO 8601." << 10.0;
        // Exponent notation is accepted: 1.7e9 equals 1700000000 and gives the same result.
        QTest::newRow("timestamp exponent") << "timestamp-converter"
                                            << "1.7e9"
                                            << "" << false << "2023-11-14T22:13:20Z"
                                            << "Timestamp → date ISO 8601." << 10.0;
        // The direction of conversion is chosen by the input's form: an ISO text converts back to
        // seconds.
        QTest::newRow("date to unix") << "timestamp-converter"
                                      << "2023-11-14T22:13:20Z"
                                      << "" << false << "1700000000"
                                      << "Date → Unix timestamp." << 10.0;
        // The offset is applied: 23:13:20 at +01:00 is the same instant as 22:13:20Z, so it gives
        // the same count.
        QTest::newRow("date with offset") << "timestamp-converter"
                                          << "2023-11-14T23:13:20+01:00"
                                          << "" << false << "1700000000"
                                          << "Date → Unix timestamp." << 10.0;
        // Hex is accepted without "#" and written back in uppercase, as three labelled lines with
        // two spaces after each label.
        QTest::newRow("colour") << "color-converter"
                                << "5b63d6"
                                << "" << false << "HEX  #5B63D6\nRGB  rgb(91, 99, 214)\nHSL  hsl(236, 60%, 59%)"
                                << "Couleur convertie." << 10.0;
        // Whitespace is trimmed. A grey such as white has hue 0 and saturation 0%.
        QTest::newRow("white") << "color-converter"
                               << " #ffffff "
                               << "" << false << "HEX  #FFFFFF\nRGB  rgb(255, 255, 255)\nHSL  hsl(0, 0%, 100%)"
                               << "Couleur convertie." << 10.0;
        // A doubled leading "#" is still accepted.
        QTest::newRow("red") << "color-converter"
                             << "##FF0000"
                             << "" << false << "HEX  #FF0000\nRGB  rgb(255, 0, 0)\nHSL  hsl(0, 100%, 50%)"
                             << "Couleur convertie." << 10.0;
        // Each match is written on its own line, and the summary gives the count.
        QTest::newRow("regex") << "regex-tester"
                               << "a1 b22 c333"
                               << "\\d+" << false << "1\n22\n333"
                               << "3 correspondance(s)." << 20.0;
        // Empty text with a valid pattern is not an error: it gives the "no match" line and a
        // count of 0.
        QTest::newRow("regex no text") << "regex-tester"
                                       << ""
                                       << "x" << false << "(aucune correspondance)"
                                       << "0 correspondance(s)." << 20.0;
        // \w matches accented letters, so "été" and "Noël" are each one match.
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
        // Each tool has its own message for an empty input; Base64 and URL share one.
        QTest::newRow("json empty") << "json-formatter"
                                    << ""
                                    << "" << false << "Collez du JSON.";
        QTest::newRow("csv empty") << "csv-cleaner"
                                   << ""
                                   << "" << false << "Collez du CSV.";
        QTest::newRow("csv quote never closed")
            << "csv-cleaner"
            << "a,b\n1,\"deux\n3,4"
            << "" << false << "CSV invalide : guillemet ouvert ligne 2 et jamais fermé.";
        QTest::newRow("markdown empty") << "markdown-cleaner"
                                        << ""
                                        << "" << false << "Collez du Markdown.";
        QTest::newRow("base64 empty") << "base64"
                                      << ""
                                      << "" << false << "Saisissez du texte.";
        // These rows all decode (flag true), and every refusal shares the single message "Base64
        // invalide.".
        QTest::newRow("base64 bangs") << "base64"
                                      << "!!!!"
                                      << "" << true << "Base64 invalide.";
        QTest::newRow("base64 accent") << "base64"
                                       << "é"
                                       << "" << true << "Base64 invalide.";
        // Three characters without "=" are refused, so padding is required.
        QTest::newRow("base64 unpadded") << "base64"
                                         << "aGk"
                                         << "" << true << "Base64 invalide.";
        QTest::newRow("base64 wrapped, bad letter") << "base64"
                                                    << "aGVs\nbG8*"
                                                    << "" << true << "Base64 invalide.";
        // Each line alone is valid Base64, but padding in the middle of the joined text is
        // refused.
        QTest::newRow("base64 wrapped, padding inside") << "base64"
                                                        << "aGk=\naGk="
                                                        << "" << true << "Base64 invalide.";
        // This text is not empty, so it gets the decode refusal rather than the empty-input
        // message of the earlier row.
        QTest::newRow("base64 only line breaks") << "base64"
                                                 << "\n \n"
                                                 << "" << true << "Base64 invalide.";
        QTest::newRow("base64 not utf8") << "base64"
                                         << "//79"
                                         << "" << true << "Base64 invalide.";
        QTest::newRow("url empty") << "url-encode"
                                   << ""
                                   << "" << false << "Saisissez du texte.";
        // Words, "nan", values out of range, fractional seconds and impossible calendar days all
        // get the same refusal.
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
        // February 30 is refused rather than rolled over into March.
        QTest::newRow("impossible date") << "timestamp-converter"
                                         << "2023-02-30T00:00:00Z"
                                         << "" << false << "Entrez un timestamp Unix ou une date ISO 8601.";
        // The three-digit shorthand is not expanded; only six digits are taken.
        QTest::newRow("three-digit colour") << "color-converter"
                                            << "#FFF"
                                            << "" << false << "Entrez une couleur HEX (ex. 5B63D6).";
        // A leading sign is refused even though six characters follow it.
        QTest::newRow("signed colour") << "color-converter"
                                       << "+FFFFF"
                                       << "" << false << "Entrez une couleur HEX (ex. 5B63D6).";
        // Positions are 0-based, so the 513th opening bracket sits at position 512.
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
            // Each block is 1000 characters, 500 opening and 500 closing, and 120 of them with
            // commas make about 120 KB. The refusal uses "JSON refusé" rather than "JSON
            // invalide", since the text is valid and only its formatted size is refused.
            QStringList blocks(120, block);
            QTest::newRow("json wide and deep")
                << "json-formatter" << u'[' + blocks.join(u',') + u']' << "" << false
                << "JSON refusé : le texte formaté serait démesuré (imbrication trop large et profonde).";
        }
        // An empty pattern is refused, and the message points at the second field.
        QTest::newRow("regex no pattern") << "regex-tester"
                                          << "abc"
                                          << "" << false << "Saisissez un motif (champ secondaire).";
    }

    // A dropped .json or .csv file is read when the editor is empty: one block per file, headed
    // by its name, when there are several.
    void droppedFilesAreRead_data() {
        // One row per case; the names and contents lists must be the same length, since they are
        // paired by index.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<QString>("expected");
        // The byte order mark at the start of a file is skipped, whereas a pasted text starting
        // with one is refused at position 0 further down. 1e400 stays as written.
        QTest::newRow("json") << "json-formatter" << QStringList{"data.json"}
                              << QList<QByteArray>{"\xEF\xBB\xBF{\"b\":1e400,\"a\":[]}"}
                              << "{\n  \"a\" : [\n\n  ],\n  \"b\" : 1e400\n}";
        // CRLF becomes LF, and the final line ending is dropped.
        QTest::newRow("csv") << "csv-cleaner" << QStringList{"clients.csv"}
                             << QList<QByteArray>{"nom , ville\r\n\"Dupont, Jean\" , Paris\r\n"}
                             << "nom,ville\n\"Dupont, Jean\",Paris";
        // With two files, each block is headed by the file's name, and the blocks are separated by
        // a blank line.
        QTest::newRow("two csv") << "csv-cleaner" << QStringList{"a.csv", "b.csv"}
                                 << QList<QByteArray>{" x ,y", "\"é, è\" "} << "a.csv\nx,y\n\nb.csv\n\"é, è\"";
    }

    void droppedFilesAreRead() {
        QFETCH(QString, id);
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, contents);
        // The directory and its files are removed when the slot returns, after runOn has read
        // them.
        QTemporaryDir tmp;
        QStringList paths;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The QFile is destroyed at the end of each iteration, which closes it and flushes its
            // bytes before runOn reads the path.
            QFile f(tmp.filePath(names[i]));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents[i]);
            paths << f.fileName();
        }
        // QTEST fetches the "expected" column itself, so it is not declared with QFETCH above.
        QTEST(runOn(id, paths).text.value_or(QString()), "expected");
    }

    void droppedFileErrorsNameTheFile() {
        QTemporaryDir tmp;
        QFile bad(tmp.filePath(QStringLiteral("latin1.csv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // A lone 0xE9 byte is not valid UTF-8, so reading the file fails. The message names the
        // file by its base name only.
        bad.write("caf\xE9,1\n");
        // Closed explicitly because both QFile objects live until the end of the slot, and their
        // bytes must be on disk before the run.
        bad.close();
        QFile broken(tmp.filePath(QStringLiteral("cassé.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"a\":");
        broken.close();
        const auto message = [](const QString &id, const QString &path) {
            try {
                runOn(id, {path});
            } catch (const ToolError &e) {
                return e.description();
            }
            return QStringLiteral("<no error>");
        };
        QCOMPARE(message(u"csv-cleaner"_s, bad.fileName()),
                 QStringLiteral("Le fichier « latin1.csv » n'est pas un texte UTF-8."));
        // A JSON refusal from a file is the pasted-text refusal, prefixed by the file name in
        // guillemets, with the same position.
        QCOMPARE(message(u"json-formatter"_s, broken.fileName()),
                 QStringLiteral("« cassé.json » : JSON invalide : objet attendu (position 5)"));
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
        // The prefix is 16 characters long, so a longer string means a reason follows it. The
        // exact wording is not pinned here.
        QVERIFY2(json.startsWith(QStringLiteral("JSON invalide : ")) && json.size() > 16, qPrintable(json));
        const QString garbage = failure(QStringLiteral("json-formatter"), opts(QStringLiteral("1 2")));
        QVERIFY2(garbage.startsWith(QStringLiteral("JSON invalide : ")), qPrintable(garbage));
        const QString blank = failure(QStringLiteral("json-formatter"), opts(QStringLiteral("   ")));
        QVERIFY2(blank.startsWith(QStringLiteral("JSON invalide : ")), qPrintable(blank));
        // The text is empty, yet the invalid pattern is still refused, so the pattern is checked
        // before the empty-text path that gives "no match". "Regex invalide : " is 17 characters.
        const QString regex = failure(QStringLiteral("regex-tester"), opts(QString(), QStringLiteral("[")));
        QVERIFY2(regex.startsWith(QStringLiteral("Regex invalide : ")) && regex.size() > 17, qPrintable(regex));
    }

    void base64RoundTrip() {
        // The text mixes a character outside the BMP, stored as a surrogate pair, with a tab and a
        // newline, so the round trip covers multi-byte UTF-8 and whitespace.
        const QString text = QStringLiteral("Ça marche — 🚀 \n\tfin");
        const ToolResult enc = runTool(QStringLiteral("base64"), opts(text));
        const ToolResult dec = runTool(QStringLiteral("base64"), opts(*enc.text, {}, true));
        QCOMPARE(*dec.text, text);
    }

    void countsAreParsedAndClamped_data() {
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<int>("uuids");
        QTest::addColumn<int>("paragraphs");
        // Empty, non-numeric, space-prefixed or overflowing input falls back to the defaults of 1
        // UUID and 3 paragraphs.
        QTest::newRow("empty") << "" << 1 << 3;
        // Zero and negative counts are raised to 1 for both tools.
        QTest::newRow("zero") << "0" << 1 << 1;
        QTest::newRow("negative") << "-5" << 1 << 1;
        QTest::newRow("words") << "abc" << 1 << 3;
        QTest::newRow("spaces") << " 4" << 1 << 3;
        // A leading plus is parsed, unlike a leading space.
        QTest::newRow("plus") << "+4" << 4 << 4;
        // The counts are capped at 100 UUIDs and 20 paragraphs; 50 is within the first cap but
        // above the second.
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
        // Version 4, uppercase, with the variant nibble from 8 to B. The set comparison below
        // requires the ids of one run to be distinct.
        static const QRegularExpression v4(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
        for (const auto &id : ids)
            QVERIFY2(v4.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

        const ToolResult l = runTool(QStringLiteral("lorem-ipsum"), opts({}, secondary));
        const QStringList paras = l.text->split(QStringLiteral("\n\n"));
        QCOMPARE(paras.size(), paragraphs);
        // The first paragraph is fixed: it is always 231 characters and starts with the classic
        // opening.
        QCOMPARE(paras.first().size(), 231);
        QCOMPARE(QSet<QString>(paras.cbegin(), paras.cend()).size(), paras.size()); // no paragraph twice
        QVERIFY(paras.first().startsWith(QStringLiteral("Lorem ipsum dolor sit amet")));
        QCOMPARE(l.summary, QString::number(paragraphs) + QStringLiteral(" paragraphe(s) générés."));
    }

    // Each text gives the formatted text or the refusal it gave when the strict reader read every
    // text first (messages and positions pinned), and the checking pass agrees with that reader.
    void jsonAgreesWithTheStrictReader_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Rows are written one per call, so each refusal reads as a single line.
        const auto row = [](const char *name, const QString &text, const QString &expected) {
            QTest::newRow(name) << text << expected;
        };
        // Adds the shared prefix. The slot tells refusals from formatted output by its leading
        // "JSON ".
        const auto refused = [](const char *what) -> QString {
            return QStringLiteral("JSON invalide : ") + QString::fromUtf8(what);
        };
        // Truncated texts.
        row("object after colon", u"{\"a\":"_s, refused("objet attendu (position 5)"));
        row("array", u"[1,2"_s, refused("tableau non terminé (position 4)"));
        row("string", u"\"abc"_s, refused("chaîne non terminée (position 4)"));
        row("string after backslash", u"\"\\"_s, refused("chaîne non terminée (position 2)"));
        row("array after comma", u"[1,\"a\","_s, refused("objet attendu (position 7)"));
        // Whitespace alone gives "valeur non reconnue" at position 0, not the empty-input message.
        row("blank", u"   "_s, refused("valeur non reconnue (position 0)"));
        // Separators.
        row("missing colon", u"{\"a\" 1}"_s, refused("« : » manquant après une clé (position 6)"));
        row("key alone", u"{\"a\"}"_s, refused("« : » manquant après une clé (position 5)"));
        row("value missing", u"{\"a\":}"_s, refused("objet attendu (position 6)"));
        row("missing comma", u"[1 2]"_s, refused("« , » manquante entre deux valeurs (position 4)"));
        row("literals side by side", u"[true false]"_s, refused("« , » manquante entre deux valeurs (position 7)"));
        row("trailing comma in array", u"[1,]"_s, refused("objet attendu (position 4)"));
        row("trailing comma in object", u"{\"a\":1,}"_s, refused("objet attendu (position 8)"));
        row("leading comma", u"[,1]"_s, refused("valeur non reconnue (position 2)"));
        row("double comma", u"[1,,2]"_s, refused("valeur non reconnue (position 4)"));
        row("comma alone in object", u"{,}"_s, refused("objet non terminé (position 2)"));
        row("number as key", u"{1:2}"_s, refused("objet non terminé (position 2)"));
        row("members without comma", u"{\"a\":1 \"b\":2}"_s, refused("objet non terminé (position 8)"));
        // Escapes.
        row("unknown escape kept", u"\"a\\xb\""_s, u"\"axb\""_s);
        row("escape before non-ASCII", u"\"\\é\""_s, refused("texte UTF-8 invalide (position 3)"));
        row("short unicode escape", u"\"\\u12\""_s, refused("séquence d'échappement invalide (position 5)"));
        row("bad hex digit", u"\"\\u12g4\""_s, refused("séquence d'échappement invalide (position 5)"));
        row("escapes written once", u"\"\\u001F\\u00e9\\b\\f\\n\\r\\t\\/\""_s, u"\"\\u001fé\\b\\f\\n\\r\\t/\""_s);
        // A high and low surrogate escape pair becomes one character outside the BMP.
        row("escaped pair", u"\"\\ud800\\udc00\""_s, u"\"\U00010000\""_s);
        // Numbers: the lenient scan, then the double conversion.
        row("exponent without digits", u"1e"_s, refused("nombre mal formé (position 2)"));
        row("exponent sign alone", u"1e+"_s, refused("nombre mal formé (position 3)"));
        row("plus sign", u"+1"_s, refused("nombre mal formé (position 0)"));
        row("minus twice", u"--1"_s, refused("nombre mal formé (position 1)"));
        // "01" is read as the number 0 followed by a second value, so the refusal is a missing
        // comma, not a malformed number.
        row("leading zero", u"01"_s, refused("« , » manquante entre deux valeurs (position 2)"));
        row("two points", u"1.5.3"_s, refused("« , » manquante entre deux valeurs (position 4)"));
        // Past the range of a double, still JSON numbers: written as they are.
        row("overflow", u"1e400"_s, u"1e400"_s);
        row("underflow", u"[1e-400, -2.5E+999]"_s, u"[\n  1e-400,\n  -2.5E+999\n]"_s);
        row("underflow by a long fraction", u"0."_s + QString(400, u'0') + u"1"_s,
            u"0."_s + QString(400, u'0') + u"1"_s);
        row("overflow without exponent digits", u"1e400e"_s, refused("nombre mal formé (position 5)"));
        // Forms such as -.5, 0.e1, 1. and .5 are accepted and kept unchanged.
        row("lenient forms kept", u"[-.5,0.e1,1.,-0,.5]"_s, u"[\n  -.5,\n  0.e1,\n  1.,\n  -0,\n  .5\n]"_s);
        // Literals and stray characters.
        row("literal cut", u"nul"_s, refused("valeur non reconnue (position 3)"));
        row("literal too long", u"nulx"_s, refused("valeur non reconnue (position 4)"));
        row("literals glued", u"nullnull"_s, refused("« , » manquante entre deux valeurs (position 5)"));
        // Any unexpected first character falls into the number scan, so "True", a no-break space,
        // a BOM and a control character all report "nombre mal formé".
        row("capital letter", u"True"_s, refused("nombre mal formé (position 0)"));
        row("literal then accent", u"né"_s, refused("valeur non reconnue (position 2)"));
        // The text is 9 UTF-16 units but 10 UTF-8 bytes, because é takes two. The position
        // reported is 10, so positions count bytes.
        row("offset in bytes", u"{\"é\":tru}"_s, refused("valeur non reconnue (position 10)"));
        row("no-break space", u"\u00a0[]"_s, refused("nombre mal formé (position 0)"));
        row("byte order mark", u"\ufeff{}"_s, refused("nombre mal formé (position 0)"));
        row("control character outside strings", u"[\u0001]"_s, refused("nombre mal formé (position 1)"));
        // Trailing content.
        row("word after", u"{} x"_s, refused("« , » manquante entre deux valeurs (position 4)"));
        row("two values", u"1 2"_s, refused("« , » manquante entre deux valeurs (position 3)"));
        row("two strings", u"\"é\" \"x\""_s, refused("« , » manquante entre deux valeurs (position 6)"));
        // An extra closing bracket and a top-level comma both count as content after the value,
        // unlike the missing-comma cases above.
        row("bracket after", u"[1]]"_s, refused("contenu en trop après la valeur (position 4)"));
        row("values with comma", u"1,2"_s, refused("contenu en trop après la valeur (position 0)"));
        // Inside strings anything goes, control characters and lone surrogates too.
        row("control characters in a string", u"[\"a\tb\u0001\u0000\"]"_s, u"[\n  \"a\\tb\\u0001\\u0000\"\n]"_s);
        // Lone surrogates inside strings, raw or escaped, are kept as they are; outside a string
        // one is refused.
        row("lone surrogate in a string", u"\"a"_s + QChar(0xd800) + u"b\""_s, u"\"a"_s + QChar(0xd800) + u"b\""_s);
        row("lone surrogate after a backslash", u"\"\\"_s + QChar(0xdc00) + u"\""_s, u"\""_s + QChar(0xdc00) + u"\""_s);
        row("escaped lone surrogate", u"\"\\ud800\""_s, u"\""_s + QChar(0xd800) + u"\""_s);
        row("lone surrogate outside strings", u"["_s + QChar(0xd800) + u"]"_s,
            refused("nombre mal formé (position 1)"));
        // Keys: sorted by UTF-16 code unit after decoding; of equal keys, written or escaped, the last counts.
        row("escaped key equal to a plain one", u"{\"b\":1,\"\\u0061\":2,\"a\":3}"_s,
            u"{\n  \"a\" : 3,\n  \"b\" : 1\n}"_s);
        // U+1F600 is stored as the pair D83D DE00. D83D is below E000, so the emoji sorts before
        // U+E000 although its code point is larger.
        row("key order by code unit", u"{\"\U0001F600\":2,\"\ue000\":1,\"\":0}"_s,
            u"{\n  \"\" : 0,\n  \"\U0001F600\" : 2,\n  \"\ue000\" : 1\n}"_s);
        // The later scalar replaces the earlier array entirely, nested object included.
        row("repeated key holding a container", u"{\"a\":[1,{\"b\":null}],\"c\":{},\"a\":2}"_s,
            u"{\n  \"a\" : 2,\n  \"c\" : {\n\n  }\n}"_s);
        // Depth: counted first, before any other refusal.
        row("deep after a stray letter", u"x"_s + QString(600, u'['),
            refused("imbrication trop profonde (plus de 512 niveaux, position 513)"));
    }

    void jsonAgreesWithTheStrictReader() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const ToolOptions o = opts(text);
        // Rows whose expected text starts "JSON " are refusals; the others must format to the
        // expected text.
        const QString got =
            expected.startsWith(u"JSON ") ? failure(u"json-formatter"_s, o) : *runTool(u"json-formatter"_s, o).text;
        QCOMPARE(got, expected);
        // Depth refusals and texts holding numbers past a double's range are skipped, because the
        // strict reader cannot be compared on them. Every other row must also agree with the
        // strict reader on acceptance.
        if (!expected.contains(u"imbrication") && !beyondDouble(text))
            QCOMPARE(JsonFormatter::accepts(text), strictlyRead(text).has_value());
    }

    // Texts a few random edits away from valid documents: the checking pass takes exactly what the
    // strict reader takes, and what it writes reads back as the same document.
    void jsonMutantsAgreeWithTheStrictReader() {
        // All three seeds are valid; the first repeats the key "a" to feed duplicate handling into
        // the mutants.
        const QStringList seeds = {
            u"{\"a\":[1,-2.5e3,true,false,null,\"x\\u00e9\\n\"],\"b\":{\"c\":\"d/é\",\"\":0.5},\"a\":{}}"_s,
            u"[[],{},[[{\"k\":\"\\\"\"}]],-0.0e+1, \"\\\\\" ]"_s,
            u" \"str\\/ing\" "_s,
        };
        // Edits draw from JSON punctuation, digits, literal letters, whitespace, é, a lone
        // surrogate and a control character, so mutants hit each refusal path.
        const QString alphabet = u"{}[]\":,\\ u0123456789eE.-+tfnalrs\t\né/"_s + QChar(0xd800) + QChar(0x1);
        // The fixed seed makes the same mutants every run, so a failure reproduces.
        std::mt19937 random(18);
        int accepted = 0;
        for (int i = 0; i < 6000; ++i) {
            // Seeds are used in turn, 2000 mutants each.
            QString text = seeds[i % seeds.size()];
            // One to three edits per mutant. The loop stops once the text is empty, since random()
            // % 0 would divide by zero.
            for (int edits = 1 + int(random() % 3); edits > 0 && !text.isEmpty(); --edits) {
                const qsizetype at = qsizetype(random() % text.size());
                const QChar c = alphabet[qsizetype(random() % alphabet.size())];
                // Replace, insert, delete or truncate at a random position.
                switch (random() % 4) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(at, c);
                    break;
                case 2:
                    text.remove(at, 1);
                    break;
                default:
                    text.truncate(at);
                }
            }
            // Numbers past a double's range are JSON the strict reader alone refuses.
            if (beyondDouble(text))
                continue;
            const auto strict = strictlyRead(text);
            QVERIFY2(JsonFormatter::accepts(text) == strict.has_value(), qPrintable(text));
            if (!strict)
                continue;
            ++accepted;
            // The formatted text must read back to a document equal to the strict reading of the
            // mutant.
            const auto again = strictlyRead(JsonFormatter::format(text));
            QVERIFY2(again && *again == *strict, qPrintable(text));
        }
        // Guards the round-trip check: if edits broke nearly every text, the writing would go
        // untested.
        QVERIFY2(accepted > 300, "too few mutants were valid to check the writing");
    }

    void largeAndHostileInputsAnswer() {
        // 50 MB of JSON formats without trouble.
        QString big;
        // Reserving once avoids repeated reallocation while about 50 M characters are appended.
        big.reserve(52'000'000);
        big += u'[';
        const QString row = QStringLiteral("{\"name\":\"abcdefghij\",\"value\":12345,\"ok\":true},");
        while (big.size() < 50'000'000)
            big += row;
        // Closes the array after the trailing comma left by the last row.
        big += QStringLiteral("{}]");
        // Calls the formatter directly, without the runner.
        const ToolResult r = DevTools::formatJSON(opts(big));
        QVERIFY(r.text->startsWith(QStringLiteral("[\n  {\n    \"name\" : \"abcdefghij\",")));

        // 512 levels, the bound, still format.
        const ToolResult deepest =
            runTool(QStringLiteral("json-formatter"), opts(QString(512, u'[') + QString(512, u']')));
        // The innermost empty array, at level 512, is indented by 2×511 spaces, with a blank line
        // inside and its closing bracket at the same indent. The enclosing array then closes at
        // 2×510 spaces.
        QVERIFY(deepest.text->contains(QString(2 * 511, u' ') + QStringLiteral("[\n\n") + QString(2 * 511, u' ') +
                                       QStringLiteral("]\n") + QString(2 * 510, u' ') + u']'));

        // 100 000 levels of nesting are refused with a message, not a crash.
        const QString deep = QString(100000, u'[') + QString(100000, u']');
        // Only the prefix is checked, not the exact message.
        QVERIFY(failure(QStringLiteral("json-formatter"), opts(deep)).startsWith(QStringLiteral("JSON invalide : ")));

        // A pattern that backtracks catastrophically past the engine's own limit says so, rather
        // than reporting no match.
        QElapsedTimer clock;
        clock.start();
        // The final 'b' means "$" never matches after the run of a's, so (a+)+ backtracks through
        // every way of splitting 5000 a's.
        const QString text = QString(5000, u'a') + u'b';
        // The search must end in the time-out refusal, not in "no match".
        QCOMPARE(failure(QStringLiteral("regex-tester"), opts(text, QStringLiteral("(a+)+$"))), kTooCostly);
        // The 60-second limit only catches a hang; it does not measure the tool's own bound.
        QVERIFY2(clock.elapsed() < 60000, "regex run did not stop");
    }

    // The time bound holds inside a single long match attempt, not only between matches. The
    // bound is lowered to keep the test short; this pattern takes many seconds on this text.
    void regexTimeBoundHoldsInsideAMatch() {
        QString text;
        // 7919 has no factor 5, so i*7919 is divisible by 5 only when i is. That gives 'b' at i =
        // 0, 5, 10… and 'a' elsewhere, repeating "baaaa". There is no "=", so the pattern never
        // matches and every attempt explores the .* splits.
        for (int i = 0; i < 8192; ++i)
            text += (i * 7919) % 5 ? u'a' : u'b';
        const auto run = [&] {
            // The second argument replaces the tester's default time bound for this call.
            DevTools::regex(regexOpts(text, QStringLiteral(".*.*.*.*=.*(a+)+$")), std::chrono::milliseconds(300));
        };
        QString answer = QStringLiteral("<no error>");
        try {
            run();
        } catch (const ToolError &e) {
            answer = e.description();
        }
        // The bounded run must give the same time-out message. In the following easy search, "b*"
        // on "ab" matches empty at 0, "b" at 1 and empty at 2; joined by newlines, that gives
        // "\nb\n".
        QCOMPARE(answer, kTooCostly);
        // An easy search under the same bound still lists its matches, empty ones included.
        QCOMPARE(*DevTools::regex(regexOpts(QStringLiteral("ab"), QStringLiteral("b*")), std::chrono::milliseconds(300))
                      .text,
                 QStringLiteral("\nb\n"));
    }
};

// Builds a QCoreApplication, so no display is needed. The moc include supplies the meta-object for
// the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestDevTools)
#include "tst_devtools.moc"
