// The design system without a window: colours from hexadecimal text, the contrast of every label
// on an accent, the scale taken from the desktop's font, the icon table against the font compiled
// into the resources, and the home screen's popular tools.
#include "core/toolregistry.h"
#include "support/windowtest.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/uisupport.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QPalette>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every accent a button or a badge is filled or tinted with: the categories' colours, the brand
// colour and the named colours of both schemes.
QList<std::pair<QString, QColor>> accents() {
    QList<std::pair<QString, QColor>> out;
    for (const ToolCategory c : ToolCategories::allCases())
        out.append({QStringLiteral("category ") + rawValue(c), Theme::colorFromHex(ToolCategories::hex(c))});
    out.append({QStringLiteral("brand"), Theme::brand()});
    for (const QString &name : Theme::systemColorNames())
        for (const bool dark : {false, true})
            out.append({name + (dark ? QStringLiteral(" (dark)") : QStringLiteral(" (light)")),
                        Theme::systemColor(name, dark)});
    return out;
}

// What badges sit on: the cards and the window of the light and the dark desktop, as the theme
// draws them.
QList<std::pair<QString, QColor>> surfaces() {
    const QPalette light = QGuiApplication::palette();
    const QPalette dark = WindowTest::darkPalette();
    return {{QStringLiteral("light card"), light.color(QPalette::Base)},
            {QStringLiteral("light window"), light.color(QPalette::Window)},
            {QStringLiteral("dark card"), dark.color(QPalette::Window).lighter(125)},
            {QStringLiteral("dark window"), dark.color(QPalette::Window)}};
}

} // namespace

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

    // The measures the choices rest on, against published reference values.
    void contrastRatio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x5b, 0x63, 0xd6) << QColor(0x5b, 0x63, 0xd6) << 1.0;
        QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        // The labels as they were: white on the files category's yellow, the web teal, video red.
        QTest::newRow("white on yellow") << QColor(Qt::white) << Theme::colorFromHex(u"EAB308"_qs) << 1.92;
        QTest::newRow("white on teal") << QColor(Qt::white) << Theme::colorFromHex(u"06B6D4"_qs) << 2.43;
        QTest::newRow("white on red") << QColor(Qt::white) << Theme::colorFromHex(u"EF4444"_qs) << 3.76;
    }
    void contrastRatio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(Theme::contrast(a, b) - ratio) < 0.01, qPrintable(QString::number(Theme::contrast(a, b))));
        QCOMPARE(Theme::contrast(a, b), Theme::contrast(b, a));
    }

    // Every filled button (GO, "Choisir des fichiers…") in every accent: its label reads at 4.5:1
    // or better, and the fill stays the accent's hue (a darker tone at most, never another colour).
    void labelsOnAccents_data() {
        QTest::addColumn<QColor>("accent");
        for (const auto &[name, color] : accents())
            QTest::newRow(qPrintable(name)) << color;
    }
    void labelsOnAccents() {
        QFETCH(QColor, accent);
        const Theme::OnAccent pair = Theme::onAccent(accent);
        QVERIFY2(Theme::contrast(pair.fill, pair.text) >= Theme::kMinimumContrast,
                 qPrintable(QStringLiteral("%1 on %2: %3")
                                .arg(pair.text.name(), pair.fill.name())
                                .arg(Theme::contrast(pair.fill, pair.text))));
        QVERIFY(qAbs(pair.fill.hslHueF() - accent.toHsl().hslHueF()) < 0.02 || accent.hslSaturationF() < 0.05);
        QVERIFY(Theme::luminance(pair.fill) <= Theme::luminance(accent) + 1e-9);
        // An accent white already reads on is left as it is.
        if (Theme::contrast(accent, Qt::white) >= Theme::kMinimumContrast)
            QCOMPARE(pair.fill.rgb(), accent.rgb());
    }

    // Every badge (mode, "Bientôt", "NEW") in every accent on every surface of both schemes: the
    // label reads at 4.5:1 on the tinted badge, in a tone of the accent.
    void badgeLabels_data() {
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("surface");
        for (const auto &[name, color] : accents())
            for (const auto &[where, surface] : surfaces())
                QTest::newRow(qPrintable(name + QStringLiteral(" on ") + where)) << color << surface;
    }
    void badgeLabels() {
        QFETCH(QColor, accent);
        QFETCH(QColor, surface);
        constexpr double alpha = 0.14; // the badge's tint, as PillBadge draws it
        QColor tinted = accent;
        tinted.setAlphaF(alpha);
        const QColor badge = Theme::over(tinted, surface);
        UiSupport ui;
        const QColor label = ui.badgeText(accent, surface, alpha);
        QVERIFY2(
            Theme::contrast(label, badge) >= Theme::kMinimumContrast,
            qPrintable(
                QStringLiteral("%1 on %2: %3").arg(label.name(), badge.name()).arg(Theme::contrast(label, badge))));
        if (accent.hslSaturationF() > 0.05 && label.hslSaturationF() > 0.05)
            QVERIFY(qAbs(label.hslHueF() - accent.toHsl().hslHueF()) < 0.03);
    }

    // The secondary and tertiary text (notes, "Catégories", the Ctrl+K hint, the palette's
    // category labels, footers) on every surface of both schemes, and on a row tinted by the
    // hover or the selection: 4.5:1 or better, the tertiary lighter than the secondary.
    void secondaryAndTertiaryText_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("surface");
        const QPalette light = QGuiApplication::palette();
        const QPalette dark = WindowTest::darkPalette();
        for (const bool isDark : {false, true}) {
            const QPalette &p = isDark ? dark : light;
            const QColor window = p.color(QPalette::Window);
            const QColor card = isDark ? window.lighter(125) : p.color(QPalette::Base);
            const QColor sidebar = isDark ? window.darker(115) : window.darker(103);
            QColor tint = p.color(QPalette::WindowText);
            tint.setAlphaF(0.06);
            const QString scheme = isDark ? QStringLiteral("dark ") : QStringLiteral("light ");
            for (const auto &[name, surface] :
                 QList<std::pair<QString, QColor>>{{QStringLiteral("window"), window},
                                                   {QStringLiteral("card"), card},
                                                   {QStringLiteral("sidebar"), sidebar},
                                                   {QStringLiteral("tinted sidebar row"), Theme::over(tint, sidebar)},
                                                   {QStringLiteral("tinted card row"), Theme::over(tint, card)}})
                QTest::newRow(qPrintable(scheme + name)) << isDark << surface;
        }
    }
    void secondaryAndTertiaryText() {
        QFETCH(bool, dark);
        QFETCH(QColor, surface);
        UiSupport ui;
        const QColor text = (dark ? WindowTest::darkPalette() : QGuiApplication::palette()).color(QPalette::WindowText);
        const auto drawn = [&](int level) {
            QColor c = text;
            c.setAlphaF(ui.textAlpha(level, dark));
            return Theme::over(c, surface);
        };
        for (const int level : {2, 3})
            QVERIFY2(Theme::contrast(drawn(level), surface) >= Theme::kMinimumContrast,
                     qPrintable(QStringLiteral("level %1: %2").arg(level).arg(Theme::contrast(drawn(level), surface))));
        QVERIFY(Theme::contrast(drawn(2), surface) > Theme::contrast(drawn(3), surface));
    }

    void fontScale_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<double>("scale");
        const auto points = [](double size) {
            QFont f;
            f.setPointSizeF(size);
            return f;
        };
        const auto pixels = [](int size) {
            QFont f;
            f.setPixelSize(size);
            return f;
        };
        QTest::newRow("10 pt: the design's sizes") << points(10) << 1.0;
        QTest::newRow("9 pt: never smaller") << points(9) << 1.0;
        QTest::newRow("11 pt") << points(11) << 1.1;
        QTest::newRow("large, 14 pt") << points(14) << 1.4;
        QTest::newRow("given in pixels, 20 px") << pixels(20) << 1.5;
        QTest::newRow("huge, capped") << points(40) << 2.0;
    }
    void fontScale() {
        QFETCH(QFont, font);
        QFETCH(double, scale);
        QCOMPARE(Theme::fontScale(font), scale);
    }

    // The scale follows the application's font while it runs, so the QML sizes grow at once.
    void fontScaleFollowsTheDesktop() {
        UiSupport ui;
        const QFont before = QGuiApplication::font();
        QSignalSpy changed(&ui, &UiSupport::fontScaleChanged);
        QFont large = before;
        large.setPointSizeF(15);
        QGuiApplication::setFont(large);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ui.fontScale(), 1.5);
        QGuiApplication::setFont(before);
        QCOMPARE(ui.fontScale(), Theme::fontScale(before));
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
