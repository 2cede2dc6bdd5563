// The design system without a window: colours from hexadecimal text, the icon table against
// the font compiled into the resources, and the home screen's popular tools.
#include "core/toolregistry.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/uisupport.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

class TestDesignSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colorFromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rgba");
        QTest::addColumn<int>("alpha");
        QTest::newRow("brand") << "5B63D6" << 0x5B63D6 << 255;
        QTest::newRow("number sign") << "#5B63D6" << 0x5B63D6 << 255;
        QTest::newRow("lower case") << "5b63d6" << 0x5B63D6 << 255;
        QTest::newRow("spaces") << "  #5b63d6 " << 0x5B63D6 << 255;
        QTest::newRow("eight digits") << "FF000080" << 0xFF0000 << 0x80;
        QTest::newRow("three digits are RRGGBB") << "FFF" << 0x000FFF << 255;
        QTest::newRow("scan stops at a non-hex letter") << "12G456" << 0x000012 << 255;
        QTest::newRow("nothing readable") << "zz" << 0 << 255;
        QTest::newRow("empty") << "" << 0 << 255;
    }
    void colorFromHex() {
        QFETCH(QString, text);
        QFETCH(int, rgba);
        QFETCH(int, alpha);
        const QColor c = Theme::colorFromHex(text);
        QCOMPARE(c.rgb() & 0xFFFFFF, QRgb(rgba));
        QCOMPARE(c.alpha(), alpha);
        QCOMPARE(c.convertTo(QColor::Rgb), c); // an RGB colour: converting it changes nothing
    }

    // Every symbol the catalog, the categories and the screens name maps to a glyph that the
    // bundled font really has: no tool, row or button shows a blank square.
    void everySymbolHasAGlyph() {
        QStringList symbols = Icons::screenSymbols();
        for (const ToolDefinition &t : ToolRegistry::all())
            symbols << t.systemImage;
        for (const ToolCategory c : ToolCategories::allCases())
            symbols << ToolCategories::systemImage(c);
        symbols.removeDuplicates();

        const QRawFont font(Icons::fontPath(), 24);
        QVERIFY2(font.isValid(), "the icon font is not in the resources");
        QStringList missing;
        for (const QString &s : std::as_const(symbols)) {
            const auto cp = Icons::codepoint(s);
            if (!cp || !font.supportsCharacter(uint(*cp)))
                missing << s;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
        QCOMPARE(Icons::fontFamily(), QStringLiteral("Material Icons"));
    }

    // The QML files name their symbols as string literals; each one must be in the screens' list
    // (and so checked above), or a screen would draw the fallback glyph.
    void screensNameOnlyKnownSymbols() {
        static const QRegularExpression literal(QStringLiteral(R"re(\b(?:name|systemImage|symbol)\s*:\s*[^\n]*)re"));
        static const QRegularExpression quoted(QStringLiteral(R"re("([a-z0-9]+(?:\.[a-z0-9]+)*)")re"));
        QDirIterator it(QStringLiteral(TOBRIX_SOURCE_DIR "/src/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList unknown;
        int seen = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString line = m.next().captured(0);
                for (auto q = quoted.globalMatch(line); q.hasNext();) {
                    const QString name = q.next().captured(1);
                    ++seen;
                    if (!Icons::screenSymbols().contains(name))
                        unknown << QFileInfo(f.fileName()).fileName() + u':' + name;
                }
            }
        }
        QVERIFY(seen > 20);
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(u", ")));
    }

    void unknownSymbolGetsAFallbackGlyph() {
        QVERIFY(!Icons::codepoint(QStringLiteral("no.such.symbol")));
        QCOMPARE(Icons::glyph(QStringLiteral("no.such.symbol")).size(), 1);
        QVERIFY(Icons::glyph(QStringLiteral("drop.fill")) != Icons::glyph(QStringLiteral("no.such.symbol")));
    }

    void popularTools() {
        QStringList ids;
        for (const ToolDefinition &t : Popular::tools())
            ids << t.id;
        // Every popular id is in the catalog, so all twelve show, in their order.
        QCOMPARE(ids, Popular::ids());
        QCOMPARE(ids.size(), 12);
    }

    void fileKindsNamesAndSymbols_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("video") << "video"
                               << "Vidéo"
                               << "film";
        QTest::newRow("audio") << "audio"
                               << "Audio"
                               << "waveform";
        QTest::newRow("image") << "image"
                               << "Image"
                               << "photo";
        QTest::newRow("pdf") << "pdf"
                             << "PDF"
                             << "doc.richtext";
        QTest::newRow("document") << "document"
                                  << "Document"
                                  << "doc.text";
        QTest::newRow("archive") << "archive"
                                 << "Archive"
                                 << "archivebox";
        QTest::newRow("text") << "text"
                              << "Texte"
                              << "text.alignleft";
        QTest::newRow("code") << "code"
                              << "Code"
                              << "curlybraces";
        QTest::newRow("other") << "other"
                               << "Fichier"
                               << "doc";
    }
    void fileKindsNamesAndSymbols() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QCOMPARE(FileKinds::name(kind), name);
        QCOMPARE(FileKinds::symbol(kind), symbol);
    }
};

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    TestDesignSystem t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_designsystem.moc"
