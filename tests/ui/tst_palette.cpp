// The command palette in the real window (Xvfb in the test environment): Ctrl+K opens it with
// the keyboard in the search field, typing filters, the arrows move a clamped highlight kept in
// view, Return or a click opens the tool's detail sheet, Escape closes, and the arrows reach the
// window again once it is closed. Screenshots of the palette with a query are saved into the
// build folder.
#include "app/appmodel.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "ui/window.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the arrow keys that reach one item.
class ArrowCounter : public QObject {
public:
    int arrows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                ++arrows;
        }
        return false;
    }
};

} // namespace

class TestPalette : public WindowTest::WindowTestCase {
    Q_OBJECT

    QQuickItem *palette() const { return find(u"commandPalette"_s); }
    QQuickItem *field() const { return find(u"paletteField"_s); }
    int selectedIndex() const { return palette()->property("selectedIndex").toInt(); }
    QStringList resultIds() const {
        QStringList ids;
        const auto *results = qobject_cast<ToolListModel *>(palette()->property("results").value<QObject *>());
        return results ? results->ids() : QStringList{u"<no results>"_s};
    }
    // The rows the list has built, by result index.
    QList<QQuickItem *> rows() const {
        QList<QQuickItem *> out;
        for (QQuickItem *row : items(u"paletteRow"_s))
            if (row->isVisible())
                out << row;
        std::sort(out.begin(), out.end(),
                  [](auto *a, auto *b) { return a->property("index").toInt() < b->property("index").toInt(); });
        return out;
    }
    QQuickItem *row(int index) const {
        for (QQuickItem *r : rows())
            if (r->property("index").toInt() == index)
                return r;
        return nullptr;
    }
    // The highlighted rows (a single one, or none without results).
    QStringList highlightedIds() const {
        QStringList ids;
        for (QQuickItem *r : rows())
            if (r->property("selected").toBool())
                ids << r->property("toolId").toString();
        return ids;
    }
    void openPalette() {
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(m_model->showCommandPalette());
        QTRY_VERIFY(field() && field()->hasActiveFocus());
    }
    void type(const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }
    void press(Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(m_window, key);
    }
    QStringList expectedIds(const QString &query) const {
        QStringList ids;
        for (const ToolDefinition &t : m_model->paletteResults(query))
            ids << t.id;
        return ids;
    }

private Q_SLOTS:
    void initTestCase() { prepareApplication(); }

    void init() { openWindowForTest(); }

    void cleanup() { closeWindowAfterTest(); }

    // Ctrl+K opens an empty palette listing the first 40 built-in tools, the first highlighted,
    // with the keyboard in the field; the sheet is the size of the palette.
    void opensWithFocusInTheField() {
        openPalette();
        QCOMPARE(field()->property("text").toString(), QString());
        QCOMPARE(field()->property("placeholderText").toString(), u"Rechercher un outil, un format, une action…"_s);
        QCOMPARE(find(u"escHint"_s)->property("text").toString(), u"esc"_s);
        QStringList first40;
        for (const ToolDefinition &t : ToolRegistry::all().mid(0, 40))
            first40 << t.id;
        QCOMPARE(resultIds(), first40);
        QCOMPARE(selectedIndex(), 0);
        QTRY_COMPARE(highlightedIds(), QStringList{first40.first()});
        const QObject *sheet = m_window->findChild<QObject *>(u"paletteSheet"_s);
        QVERIFY(sheet);
        QCOMPARE(sheet->property("width").toReal(), 600.0);
        QCOMPARE(sheet->property("height").toReal(), 440.0);
    }

    void typingFilters_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("someTool");
        QTest::newRow("by name") << u"json"_s << u"json-formatter"_s;
        QTest::newRow("by extension, upper case") << u"MP4"_s << u"black-bar-remover"_s;
        QTest::newRow("by category title") << u"vid"_s << u"black-bar-remover"_s;
        QTest::newRow("pdf") << u"pdf"_s << u"pdf-sign"_s;
        QTest::newRow("French action word") << u"fusionner"_s << u"pdf-merge"_s;
        QTest::newRow("two words") << u"compresser video"_s << u"video-compress"_s;
    }
    // Each keystroke filters; the rows show the model's results, the first highlighted.
    void typingFilters() {
        QFETCH(QString, query);
        QFETCH(QString, someTool);
        openPalette();
        press(Qt::Key_Down, 2);
        QCOMPARE(selectedIndex(), 2);
        type(query.left(1));
        QCOMPARE(selectedIndex(), 0); // every change of the query starts again on the first row
        QCOMPARE(resultIds(), expectedIds(query.left(1)));
        type(query.mid(1));
        QCOMPARE(field()->property("text").toString(), query);
        const QStringList expected = expectedIds(query);
        QVERIFY(expected.contains(someTool));
        QVERIFY(expected.size() < 40);
        QCOMPARE(resultIds(), expected);
        QCOMPARE(selectedIndex(), 0);
        QTRY_COMPARE(highlightedIds(), QStringList{expected.first()});
        // The rows drawn are the results, in order, from the top.
        // (Rows of the previous list may linger for a moment before they go.)
        const auto drawnAsResults = [&] {
            const QList<QQuickItem *> drawn = rows();
            if (drawn.isEmpty() || drawn.first()->property("index").toInt() != 0)
                return false;
            for (QQuickItem *r : drawn)
                if (r->property("toolId").toString() != expected.value(r->property("index").toInt()))
                    return false;
            return true;
        };
        QTRY_VERIFY(drawnAsResults());
    }

    // Up on the first row and Down on the last keep them; the highlighted row is kept in the
    // middle of the list while the list can scroll.
    void arrowsAreClamped() {
        openPalette();
        press(Qt::Key_Up);
        QCOMPARE(selectedIndex(), 0);
        const int count = int(resultIds().size());
        QCOMPARE(count, 40);

        press(Qt::Key_Down, 20);
        QCOMPARE(selectedIndex(), 20);
        QTRY_COMPARE(highlightedIds(), QStringList{resultIds().at(20)});
        const QQuickItem *list = find(u"paletteList"_s);
        const auto offsetFromMiddle = [&](int index) {
            const QQuickItem *r = row(index);
            if (!r)
                return 1e9;
            const QPointF mid = r->mapToItem(list, QPointF(0, r->height() / 2));
            return std::abs(mid.y() - list->height() / 2);
        };
        // Centred to within a few pixels (rows are about 45 high; sizes are rounded).
        QTRY_VERIFY2(offsetFromMiddle(20) < 10, qPrintable(QString::number(offsetFromMiddle(20))));

        press(Qt::Key_Down, count); // well past the end
        QCOMPARE(selectedIndex(), count - 1);
        QTRY_COMPARE(highlightedIds(), QStringList{resultIds().last()});
        // The last row cannot come to the middle; it is shown whole at the bottom.
        QTRY_VERIFY(row(count - 1));
        const auto box = [&](int index) {
            const QQuickItem *r = row(index);
            return r ? r->mapRectToItem(list, QRectF(0, 0, r->width(), r->height())) : QRectF();
        };
        const auto shownWhole = [&](int index) {
            const QRectF b = box(index);
            return b.isValid() && b.top() >= -0.5 && b.bottom() <= list->height() + 0.5;
        };
        const auto where = [&](int index) {
            const QRectF b = box(index);
            return QStringLiteral("row %1 from %2 to %3 in a list %4 high, contentY %5")
                .arg(index)
                .arg(b.top())
                .arg(b.bottom())
                .arg(list->height())
                .arg(list->property("contentY").toReal());
        };
        QTRY_VERIFY2(shownWhole(count - 1), qPrintable(where(count - 1)));

        press(Qt::Key_Up, count + 5);
        QCOMPARE(selectedIndex(), 0);
        QTRY_VERIFY2(shownWhole(0), qPrintable(where(0)));
        QVERIFY(m_model->showCommandPalette());
    }

    // Return opens the highlighted tool: the detail sheet shows it and the palette is gone.
    void returnOpensTheTool() {
        openPalette();
        type(u"pdf"_s);
        press(Qt::Key_Down, 2);
        const QString chosen = resultIds().at(2);
        press(Qt::Key_Return);
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, chosen);
        QVERIFY(!m_model->showCommandPalette());
        QTRY_VERIFY(!palette());
        QTRY_VERIFY(find(u"toolDetailView"_s));
        QCOMPARE(m_model->favorites()->recentIDs().value(0), chosen);
    }

    // A click highlights the row and opens its tool.
    void clickOpensTheTool() {
        openPalette();
        type(u"json"_s);
        QTRY_VERIFY(row(0));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(row(0)));
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, u"json-formatter"_s);
        QTRY_VERIFY(!palette());
    }

    // Escape closes; the next opening starts empty on the first row.
    void escapeClosesAndTheNextOpeningIsFresh() {
        openPalette();
        type(u"image"_s);
        press(Qt::Key_Down, 3);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!m_model->showCommandPalette());
        QTRY_VERIFY(!palette());
        QVERIFY(!m_model->presentedTool());

        openPalette();
        QCOMPARE(field()->property("text").toString(), QString());
        QCOMPARE(selectedIndex(), 0);
        QCOMPARE(resultIds().size(), 40);
    }

    // Without results, Return and the arrows change nothing; a query that matches again starts on
    // its first row.
    void noResult() {
        openPalette();
        type(u"zqxw"_s);
        QCOMPARE(resultIds(), QStringList());
        QTRY_VERIFY(rows().isEmpty());
        // Said in words, not an empty panel.
        QQuickItem *line = find(u"noResultLine"_s);
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->property("text").toString(), u"Aucun outil ne correspond."_s);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        press(Qt::Key_Up);
        QTest::qWait(50);
        QVERIFY(m_model->showCommandPalette());
        QVERIFY(!m_model->presentedTool());
        QCOMPARE(highlightedIds(), QStringList());

        press(Qt::Key_Backspace, 4);
        type(u"qr"_s);
        const QStringList found = resultIds();
        QVERIFY(found.contains(u"qr-generator"_s));
        QVERIFY(!line->isVisible());
        QCOMPARE(selectedIndex(), 0);
        QTRY_COMPARE(highlightedIds(), QStringList{found.first()});
        press(Qt::Key_Return);
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, found.first());
    }

    // The remote catalog's tools come after the built-in ones and open like them.
    void remoteExtras() {
        closeMainWindow();
        const QJsonArray tools{QJsonObject{{u"id"_s, u"vault-export"_s},
                                           {u"name"_s, u"Coffre-fort"_s},
                                           {u"category"_s, u"files"_s},
                                           {u"summary"_s, u"Liste les entrées d'un coffre."_s},
                                           {u"systemImage"_s, u"lock"_s},
                                           {u"accepts"_s, QJsonArray{u"kdbx"_s}}},
                               QJsonObject{{u"id"_s, u"folder-report"_s},
                                           {u"name"_s, u"Folder Report"_s},
                                           {u"category"_s, u"files"_s},
                                           {u"summary"_s, u"Rapport d'un dossier."_s},
                                           {u"systemImage"_s, u"folder"_s}}};
        // Found in the cache at start.
        openMainWindow(QJsonDocument(QJsonObject{{u"version"_s, u"1"_s}, {u"tools"_s, tools}}).toJson());
        QCOMPARE(m_model->remote()->extraTools().size(), 2);
        openPalette();
        type(u"kdbx"_s);
        QCOMPARE(resultIds(), QStringList{u"vault-export"_s});
        // A remote tool not marked ready is shown as coming soon.
        QTRY_VERIFY(row(0));
        QList<QQuickItem *> badges;
        collect(row(0), u"soonBadge"_s, badges);
        QCOMPARE(badges.size(), 1);
        QVERIFY(badges.first()->isVisible());

        press(Qt::Key_Backspace, 4);
        type(u"folder"_s);
        const QStringList found = resultIds();
        // Names beginning with the query first, a built-in before an extra: "Folder Size Analyzer",
        // then "Folder Report"; the other built-in folder tools after.
        QCOMPARE(found.mid(0, 2), (QStringList{u"folder-size-analyzer"_s, u"folder-report"_s}));
        QVERIFY(found.size() > 2);
        for (const QString &id : found.mid(2))
            QVERIFY2(ToolRegistry::tool(id), qPrintable(id));
        press(Qt::Key_Down, 1);
        press(Qt::Key_Return);
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, u"folder-report"_s);
    }

    // While the palette is open the arrows stay in it; closed, they reach the item that has the
    // keyboard in the window again.
    void arrowsReachTheWindowOnlyWhenClosed() {
        QQuickItem *focusItem = m_window->activeFocusItem();
        QVERIFY(focusItem);
        ArrowCounter counter;
        focusItem->installEventFilter(&counter);
        press(Qt::Key_Down);
        press(Qt::Key_Up);
        QCOMPARE(counter.arrows, 2);

        openPalette();
        press(Qt::Key_Down, 3);
        press(Qt::Key_Up);
        QCOMPARE(selectedIndex(), 2);
        QCOMPARE(counter.arrows, 2);
        QCOMPARE(m_model->selectionKey(), u"home"_s);

        press(Qt::Key_Escape);
        QTRY_VERIFY(!palette());
        QTRY_COMPARE(m_window->activeFocusItem(), focusItem);
        press(Qt::Key_Down);
        QCOMPARE(counter.arrows, 3);
        focusItem->removeEventFilter(&counter);
    }

    // Not an assertion of looks: the palette with a query, light then dark, for a person to check.
    void screenshots() {
        inLightAndDark([&](const QString &scheme) {
            openPalette();
            type(u"pdf"_s);
            // Down to PDF Sign, further down the list, which scrolls to show it.
            const int sign = int(resultIds().indexOf(u"pdf-sign"_s));
            QVERIFY(sign > 0);
            press(Qt::Key_Down, sign);
            saveScreenshot(u"palette-pdf-"_s + scheme);
            press(Qt::Key_Escape);
            QTRY_VERIFY(!palette());
        });
    }
};

QTEST_MAIN(TestPalette)
#include "tst_palette.moc"
