// The main window under a real display (Xvfb in the test environment): QML loads without a
// warning, the sidebar, the figures, the suggestions sheet, drops and shortcuts reach the model.
// Screenshots of the main screens, light and dark, are saved into the build folder.
#include "app/appmodel.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "ui/uisupport.h"
#include "ui/window.h"

#include <QAccessible>

#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

class TestWindow : public WindowTest::WindowTestCase {
    Q_OBJECT

    QTemporaryDir m_files;

    // Objects that are not items (popups, actions) are found among the window's children.
    template <typename T = QQuickItem> T *find(const QString &name) const {
        const QList<QQuickItem *> found = items(name);
        for (QQuickItem *i : found)
            if (auto *t = qobject_cast<T *>(i))
                return t;
        return m_window->findChild<T *>(name);
    }
    QString text(const QString &name) const {
        const QObject *o = find<QObject>(name);
        return o ? o->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    // The visible items with this object name, in creation order.
    QList<QQuickItem *> visibleItems(const QString &name) const {
        QList<QQuickItem *> out;
        for (QQuickItem *i : items(name))
            if (i->isVisible())
                out << i;
        return out;
    }
    QList<QUrl> makeFiles(const QStringList &names) {
        QList<QUrl> urls;
        for (const QString &n : names)
            urls << QUrl::fromLocalFile(TestSupport::writeFile(m_files.filePath(n), QByteArray(1500, 'x')));
        return urls;
    }
    static void collectCards(QQuickItem *item, QList<QQuickItem *> &out) {
        if (item->objectName().startsWith(QLatin1String("toolCard_")))
            out << item;
        for (QQuickItem *child : item->childItems())
            collectCards(child, out);
    }
    // The cards of every visible grid of that name, grid after grid down the screen.
    QStringList visibleCardIds(const QString &gridName) const {
        QStringList ids;
        QList<QQuickItem *> grids = visibleItems(gridName);
        if (grids.isEmpty())
            return {QStringLiteral("<no %1>").arg(gridName)};
        std::sort(grids.begin(), grids.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->mapToScene({}).y() < b->mapToScene({}).y();
        });
        for (QQuickItem *grid : grids) {
            QList<QQuickItem *> all;
            collectCards(grid, all);
            for (QQuickItem *card : all)
                ids << card->objectName().mid(9);
        }
        return ids;
    }
    // Whether `item` shows the keyboard focus: a focus ring of its own is visible (for the
    // sidebar, the ring of its current row).
    static bool showsFocusRing(QQuickItem *item) {
        QList<QQuickItem *> rings;
        collect(item, QStringLiteral("focusRing"), rings);
        return std::any_of(rings.begin(), rings.end(),
                           [](QQuickItem *r) { return r->isVisible() && r->opacity() > 0; });
    }

    // The desktop's font size (0: as the test machine has it) and a large one, as "points".
    static void fontSizeRows() {
        QTest::addColumn<double>("points");
        QTest::newRow("desktop font") << 0.0;
        QTest::newRow("large font") << 14.0;
        QTest::newRow("16 pt") << 16.0;
    }

private Q_SLOTS:
    void initTestCase() { prepareApplication(); }

    void init() { openWindowForTest(); }

    void cleanup() { closeWindowAfterTest(); }

    // Every place and every sheet is built once; the message handler fails on any QML warning.
    void everyScreenLoadsWithoutWarnings() {
        QCOMPARE(m_window->minimumSize(), QSize(940, 620));
        QCOMPARE(m_model->selectionKey(), QStringLiteral("home"));
        const QVariantList rows = find<QObject>(QStringLiteral("sidebarList"))->property("model").toList();
        for (const QVariant &row : rows) {
            m_model->setSelectionKey(row.toMap().value(QStringLiteral("key")).toString());
            QTest::qWait(30);
        }
        m_model->handleDrop(makeFiles({QStringLiteral("a.pdf")}));
        QTRY_VERIFY(find(QStringLiteral("suggestionsView")));
        m_model->openTool(QStringLiteral("json-formatter"));
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        m_model->setShowCommandPalette(true);
        QTRY_VERIFY(find(QStringLiteral("commandPalette")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->showCommandPalette());
    }

    void sidebarRowsInOrder() {
        const QStringList expected{QStringLiteral("home|Accueil"),
                                   QStringLiteral("favorites|Favoris"),
                                   QStringLiteral("recent|Récents"),
                                   QStringLiteral("category:audio|Audio"),
                                   QStringLiteral("category:video|Vidéo"),
                                   QStringLiteral("category:images|Images"),
                                   QStringLiteral("category:pdf|PDF"),
                                   QStringLiteral("category:ai|IA"),
                                   QStringLiteral("category:files|Fichiers"),
                                   QStringLiteral("category:web|Web"),
                                   QStringLiteral("category:freelance|Freelance"),
                                   QStringLiteral("category:developer|Développeur"),
                                   QStringLiteral("category:system|Système"),
                                   QStringLiteral("runs|Traitements"),
                                   QStringLiteral("recipes|Recettes"),
                                   QStringLiteral("watch|Dossiers surveillés"),
                                   QStringLiteral("whatsNew|Nouveautés"),
                                   QStringLiteral("requestTool|Demander un outil"),
                                   QStringLiteral("settings|Réglages")};
        QStringList shown;
        const QVariantList rows = find<QObject>(QStringLiteral("sidebarList"))->property("model").toList();
        for (const QVariant &row : rows)
            shown << row.toMap().value(QStringLiteral("key")).toString() + u'|' +
                         row.toMap().value(QStringLiteral("title")).toString();
        QCOMPARE(shown, expected);
        // Each row is drawn, under the "Catégories" title for the ten categories.
        for (const QVariant &row : rows)
            QVERIFY(find(QStringLiteral("sidebarRow_") + row.toMap().value(QStringLiteral("key")).toString()));
    }

    // Clicking a row selects it; clicking it again, or empty space below the rows, changes nothing.
    void selectionNeverBecomesEmpty() {
        click(find(QStringLiteral("sidebarRow_category:video")));
        QCOMPARE(m_model->selectionKey(), QStringLiteral("category:video"));
        QTRY_COMPARE(text(QStringLiteral("categoryCount")), QStringLiteral("20 outils"));
        click(find(QStringLiteral("sidebarRow_category:video")));
        QCOMPARE(m_model->selectionKey(), QStringLiteral("category:video"));

        const QQuickItem *list = find(QStringLiteral("sidebarList"));
        const QPoint below = list->mapToScene(QPointF(list->width() / 2, list->height() - 4)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, below);
        QCOMPARE(m_model->selectionKey(), QStringLiteral("category:video"));

        click(find(QStringLiteral("sidebarRow_favorites")));
        QCOMPARE(m_model->selectionKey(), QStringLiteral("favorites"));
        QTRY_VERIFY(find(QStringLiteral("emptyState")) && find(QStringLiteral("emptyState"))->isVisible());
        QCOMPARE(text(QStringLiteral("emptyText")), QStringLiteral("Ajoutez des outils en favoris avec l'étoile."));
    }

    void figuresFollowTheHistory() {
        const auto figure = [&](const QString &name) {
            const QQuickItem *card = find(name);
            const QObject *value = card ? childNamed(const_cast<QQuickItem *>(card), QStringLiteral("value")) : nullptr;
            return value ? value->property("text").toString() : QString();
        };
        QCOMPARE(figure(QStringLiteral("figureRuns")), QStringLiteral("0"));
        QCOMPARE(figure(QStringLiteral("figureBytes")), QStringLiteral("Zéro Ko"));
        QCOMPARE(figure(QStringLiteral("figureTime")), QStringLiteral("0 min"));
        QVERIFY(figure(QStringLiteral("figureEngine")).startsWith(QStringLiteral("Local")));

        const ToolDefinition tool = *ToolRegistry::tool(QStringLiteral("image-compress"));
        ToolResult a;
        a.bytesSaved = 1'500'000;
        a.secondsSaved = 7000;
        ToolResult b;
        b.bytesSaved = -500; // a run that grew the file does not lower the total
        b.secondsSaved = 530;
        m_model->history()->record(HistoryEntry::fromRun(tool, 1, a));
        m_model->history()->record(HistoryEntry::fromRun(tool, 1, b));
        QTRY_COMPARE(figure(QStringLiteral("figureRuns")), QStringLiteral("2"));
        QCOMPARE(figure(QStringLiteral("figureBytes")), QStringLiteral("1,5 Mo"));
        QCOMPARE(figure(QStringLiteral("figureTime")), QStringLiteral("2 h 5 min"));
    }

    void suggestionsSheet_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QStringList>("someTools");
        QTest::newRow("one pdf") << QStringList{QStringLiteral("report.pdf")} << 1 << QString()
                                 << QStringList{QStringLiteral("pdf-merge"), QStringLiteral("hash-generator")};
        QStringList six, nine;
        for (int i = 1; i <= 9; ++i)
            (i <= 6 ? six : nine) << QStringLiteral("photo%1.png").arg(i);
        QTest::newRow("six files") << six << 6 << QString() << QStringList{QStringLiteral("image-convert")};
        QTest::newRow("nine files") << six + nine << 6 << QStringLiteral("+ 3 autres")
                                    << QStringList{QStringLiteral("image-convert")};
        QTest::newRow("unknown kind") << QStringList{QStringLiteral("notes.xyz")} << 1 << QString()
                                      << QStringList{QStringLiteral("hash-generator")};
        QTest::newRow("pdf and photo") << QStringList{QStringLiteral("report.pdf"), QStringLiteral("photo.jpg")} << 2
                                       << QString()
                                       << QStringList{QStringLiteral("pdf-merge"), QStringLiteral("image-convert")};
    }
    void suggestionsSheet() {
        QFETCH(QStringList, names);
        QFETCH(int, rows);
        QFETCH(QString, more);
        QFETCH(QStringList, someTools);
        m_model->handleDrop(makeFiles(names));
        QTRY_VERIFY(find(QStringLiteral("suggestionsView")));
        QTRY_COMPARE(visibleItems(QStringLiteral("fileRow")).size(), rows);
        QCOMPARE(text(QStringLiteral("dropTitle")), QStringLiteral("Fichiers déposés"));
        QCOMPARE(text(QStringLiteral("fileCount")),
                 QString::number(names.size()) + QStringLiteral(" fichier(s) prêt(s)"));
        const QQuickItem *moreLine = find(QStringLiteral("moreFiles"));
        QCOMPARE(moreLine->isVisible(), !more.isEmpty());
        if (!more.isEmpty())
            QCOMPARE(moreLine->property("text").toString(), more);

        // The grid shows the model's suggestions, in its order.
        QStringList expected;
        for (const ToolDefinition &t : m_model->suggestedTools())
            expected << t.id;
        QTRY_COMPARE(visibleCardIds(QStringLiteral("suggestionsGrid")), expected);
        for (const QString &id : someTools)
            QVERIFY2(expected.contains(id), qPrintable(id));
        if (names.first().endsWith(QLatin1String(".xyz")))
            QCOMPARE(expected, QStringList{QStringLiteral("hash-generator")});
        // A mixed drop has a titled grid per kind, the tools for both kinds last; one kind, no title.
        QStringList titles;
        for (const QQuickItem *t : visibleItems(QStringLiteral("suggestionGroupTitle")))
            titles << t->property("text").toString();
        if (names.size() == 2)
            QCOMPARE(titles,
                     (QStringList{QStringLiteral("Pour les fichiers PDF"), QStringLiteral("Pour les fichiers Image"),
                                  QStringLiteral("Pour tous ces fichiers")}));
        else
            QVERIFY(titles.isEmpty());

        // "Fermer" closes the sheet and keeps the pending files.
        click(find(QStringLiteral("closeButton")));
        QTRY_VERIFY(!m_model->showSuggestions());
        QCOMPARE(m_model->pendingFiles().size(), names.size());
    }

    // A card opens its tool (the sheet) with the pending files kept; its star only toggles.
    // Starring a tool from the keyboard adds the favourites above its card: the star keeps the
    // focus and is brought back into view.
    void starredFromTheKeyboardStaysInView() {
        m_window->resize(940, 620);
        QTRY_COMPARE(m_window->size(), QSize(940, 620));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = find(QStringLiteral("toolCard_video-compress"))));
        QQuickItem *star = childNamed(card, QStringLiteral("favoriteStar"));
        QVERIFY(star);
        star->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(100);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(m_model->favorites()->isFavorite(QStringLiteral("video-compress")));
        QVERIFY(star->hasActiveFocus());
        const QQuickItem *view = find(QStringLiteral("homeView"));
        const auto inView = [&] {
            const QRectF box = star->mapRectToItem(view, QRectF(0, 0, star->width(), star->height()));
            return box.top() >= 0 && box.bottom() <= view->height();
        };
        QTRY_VERIFY(inView());
    }

    void cardsOpenToolsAndStarsToggle() {
        m_model->handleDrop(makeFiles({QStringLiteral("clip.mp4")}));
        // The first suggestion (the home screen behind the sheet has cards of its own).
        QTRY_VERIFY(find(QStringLiteral("suggestionsGrid")));
        const QString first = m_model->suggestedTools().first().id;
        QQuickItem *card = childNamed(find(QStringLiteral("suggestionsGrid")), QStringLiteral("toolCard_") + first);
        QVERIFY(card);
        QQuickItem *star = childNamed(card, QStringLiteral("favoriteStar"));
        QTest::qWait(50);
        click(star);
        QTRY_VERIFY(m_model->favorites()->isFavorite(first));
        QVERIFY(!m_model->presentedTool());
        QVERIFY(m_model->showSuggestions());

        click(card);
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, first);
        QVERIFY(!m_model->showSuggestions());
        QCOMPARE(m_model->pendingFiles().size(), 1);
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->presentedTool());
    }

    void drops_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two files") << "files" << true;
        QTest::newRow("plain text") << "text" << false;
        QTest::newRow("web image") << "web" << false;
        QTest::newRow("image data") << "image" << false;
    }
    // Only file URLs are taken: text, a web page's image or raw image data are refused.
    void drops() {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QMimeData mime;
        QList<QUrl> files;
        if (kind == QLatin1String("files")) {
            files = makeFiles({QStringLiteral("b.png"), QStringLiteral("a.pdf")});
            mime.setUrls(files);
        } else if (kind == QLatin1String("text")) {
            mime.setText(QStringLiteral("du texte"));
        } else if (kind == QLatin1String("web")) {
            mime.setUrls({QUrl(QStringLiteral("https://example.org/image.png"))});
        } else {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            mime.setImageData(image);
        }
        const QPoint at = centre(find(QStringLiteral("dropHero")));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &move);
        QCOMPARE(move.isAccepted(), accepted);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &drop);
        QTest::qWait(50);

        QCOMPARE(m_model->showSuggestions(), accepted);
        QStringList pending;
        for (const DroppedFile &f : m_model->pendingFiles())
            pending << f.url.toString();
        QStringList expected;
        for (const QUrl &u : files)
            expected << u.toString();
        QCOMPARE(pending, expected); // in drop order
    }

    // Ctrl+K opens the palette (also over a tool sheet); Ctrl+O opens the import dialog, whose
    // choice reaches the suggestions and whose cancel changes nothing.
    void shortcutsReachTheModel() {
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(m_model->showCommandPalette());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->showCommandPalette());

        m_model->openTool(QStringLiteral("json-formatter"));
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(m_model->showCommandPalette());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->showCommandPalette());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->presentedTool());

        QSignalSpy requested(m_model.get(), &AppModel::importFilesRequested);
        QTest::keyClick(m_window, Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(requested.size(), 1);
        QObject *dialog = find<QObject>(QStringLiteral("importDialog"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(!find(QStringLiteral("importOpen"))->isEnabled());
        click(find(QStringLiteral("importCancel")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(m_model->pendingFiles().isEmpty());
        QVERIFY(!m_model->showSuggestions());

        // A file and a folder picked together (the second with Ctrl) both become pending files.
        makeFiles({QStringLiteral("pick/one.png")});
        QDir(m_files.path()).mkpath(QStringLiteral("pick/folder"));
        QTest::keyClick(m_window, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, m_files.filePath(QStringLiteral("pick"))));
        QTest::qWait(50);
        const QList<QQuickItem *> rows = [&] {
            QList<QQuickItem *> out;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
                if (i->property("isChosen").isValid())
                    out << i;
                for (QQuickItem *c : i->childItems())
                    walk(c);
            };
            walk(find(QStringLiteral("importList")));
            std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
            return out;
        }();
        QCOMPARE(rows.size(), 2); // "folder" first, then "one.png"
        click(rows.at(0));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::ControlModifier, centre(rows.at(1)));
        QTRY_VERIFY(find(QStringLiteral("importOpen"))->isEnabled());
        click(find(QStringLiteral("importOpen")));
        QTRY_VERIFY(m_model->showSuggestions());
        QCOMPARE(m_model->pendingFiles().size(), 2);
        QCOMPARE(m_model->pendingFiles().at(0).path(), m_files.filePath(QStringLiteral("pick/folder")));
        QCOMPARE(m_model->pendingFiles().at(1).path(), m_files.filePath(QStringLiteral("pick/one.png")));
    }

    // Tab goes over the sidebar, the toolbar, the drop area's button, then card after card with
    // its star; every stop shows a focus ring.
    void tabReachesEveryPartWithAVisibleRing() {
        m_model->favorites()->markUsed(QStringLiteral("pdf-merge"));
        QTest::qWait(50);
        QStringList stops;
        QStringList withoutRing;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem *focused = m_window->activeFocusItem();
            QVERIFY(focused);
            stops << focusName();
            if (!showsFocusRing(focused))
                withoutRing << focusName();
        }
        // The sidebar's stop is its list, whose current row (the selected place) takes the focus.
        const QStringList expectedStart{QStringLiteral("sidebarRow_home"),    QStringLiteral("searchButton"),
                                        QStringLiteral("importButton"),       QStringLiteral("chooseFilesButton"),
                                        QStringLiteral("toolCard_pdf-merge"), QStringLiteral("favoriteStar")};
        QCOMPARE(stops.mid(0, expectedStart.size()), expectedStart);
        QVERIFY(stops.at(6).startsWith(QStringLiteral("toolCard_")));
        QVERIFY2(withoutRing.isEmpty(), qPrintable(withoutRing.join(u", ")));
        // Shift+Tab walks back.
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QCOMPARE(focusName(), stops.at(stops.size() - 2));
    }

    // The arrows move inside the sidebar and the grids; Return and Space act.
    void arrowsAndKeysAct() {
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("sidebarRow_home"));
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("sidebarRow_recent"));
        QCOMPARE(m_model->selectionKey(), QStringLiteral("home")); // moving does not select
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(m_model->selectionKey(), QStringLiteral("recent"));
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(m_model->selectionKey(), QStringLiteral("category:audio"));

        m_model->setSelectionKey(QStringLiteral("category:pdf"));
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = find(QStringLiteral("toolCard_pdf-compress"))));
        first->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Right);
        QCOMPARE(focusName(), QStringLiteral("toolCard_pdf-merge"));
        QTest::keyClick(m_window, Qt::Key_Left);
        QCOMPARE(focusName(), QStringLiteral("toolCard_pdf-compress"));
        QTest::keyClick(m_window, Qt::Key_Tab); // its star
        QCOMPARE(focusName(), QStringLiteral("favoriteStar"));
        QVERIFY(!m_model->favorites()->isFavorite(QStringLiteral("pdf-compress")));
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(m_model->favorites()->isFavorite(QStringLiteral("pdf-compress")));
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(m_model->presentedTool());
        QCOMPARE(m_model->presentedTool()->id, QStringLiteral("pdf-compress"));
    }

    // Screen readers get a name for the controls that only show a symbol or a card.
    void controlsHaveAccessibleNames_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::newRow("search") << "searchButton"
                                << "Rechercher un outil";
        QTest::newRow("import") << "importButton"
                                << "Importer des fichiers";
        QTest::newRow("drop area button") << "chooseFilesButton"
                                          << "Choisir des fichiers…";
        QTest::newRow("sidebar") << "sidebarList"
                                 << "Emplacements";
        QTest::newRow("sidebar row") << "sidebarRow_favorites"
                                     << "Favoris";
        QTest::newRow("card") << "toolCard_pdf-merge"
                              << "PDF Merge";
    }
    void controlsHaveAccessibleNames() {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QQuickItem *found = nullptr;
        QTRY_VERIFY((found = find(item)));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(found);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    // What a screen reader is given (the tree the AT-SPI bridge exports): the home, the palette and
    // a tool sheet, with their names, roles and states.
    void accessibilityTree() {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        closeMainWindow(); // built again with accessibility on, as a screen reader's session does
        openMainWindow();

        struct Node {
            QAccessible::Role role;
            QString name, description;
            QAccessible::State state;
        };
        const auto tree = [&] {
            QList<Node> nodes;
            std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *i, int depth) {
                if (!i || !i->isValid() || depth > 60)
                    return;
                nodes << Node{i->role(), i->text(QAccessible::Name), i->text(QAccessible::Description), i->state()};
                for (int c = 0; c < i->childCount(); ++c)
                    walk(i->child(c), depth + 1);
            };
            walk(QAccessible::queryAccessibleInterface(m_window), 0);
            return nodes;
        };
        const auto named = [](const QList<Node> &nodes, QAccessible::Role role, const QString &name) {
            QList<Node> out;
            for (const Node &n : nodes)
                if (n.role == role && (name.isNull() || n.name == name))
                    out << n;
            return out;
        };

        // The home: the menus without their mnemonic marker, cards as named buttons; hidden
        // badges say nothing.
        QList<Node> home = tree();
        bool fileMenu = false;
        for (const Node &n : std::as_const(home))
            fileMenu |= n.name == QStringLiteral("Fichier");
        QVERIFY(fileMenu);
        for (const Node &n : std::as_const(home)) {
            QVERIFY2(!n.name.contains(u'&'), qPrintable(n.name));
            if (n.name == QStringLiteral("Bientôt") || n.name == QStringLiteral("NEW"))
                QVERIFY2(!n.state.invisible, "a hidden badge is exposed");
        }
        QStringList toolNames;
        for (const ToolDefinition &t : ToolRegistry::all())
            toolNames << t.name;
        int cards = 0;
        for (const Node &n : named(home, QAccessible::Button, QString()))
            cards += toolNames.contains(n.name) && !n.description.isEmpty() ? 1 : 0;
        QVERIFY2(cards >= 3, qPrintable(QString::number(cards)));

        // The palette: a named dialog, a named field, its rows as list items, the first selected.
        m_model->setShowCommandPalette(true);
        QTRY_VERIFY(find(QStringLiteral("commandPalette")));
        QTest::qWait(100);
        QList<Node> palette = tree();
        QCOMPARE(named(palette, QAccessible::Dialog, QStringLiteral("Recherche rapide")).size(), 1);
        QCOMPARE(named(palette, QAccessible::EditableText, QStringLiteral("Rechercher un outil")).size(), 1);
        QList<Node> rows;
        for (const Node &n : named(palette, QAccessible::ListItem, QString()))
            if (!n.description.isEmpty())
                rows << n;
        QVERIFY(rows.size() >= 5);
        QVERIFY(!rows.first().name.isEmpty() && !rows.first().description.isEmpty());
        QVERIFY(rows.first().state.selected);
        QVERIFY(!rows.at(1).state.selected);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->showCommandPalette());

        // A sheet: the dialog has the tool's name and summary, its title is a heading; a choice
        // is a group of radio buttons, one checked; GO without files is disabled.
        m_model->openTool(QStringLiteral("pdf-compress"));
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        QTest::qWait(100);
        const ToolDefinition pdfCompress = *ToolRegistry::tool(QStringLiteral("pdf-compress"));
        QList<Node> sheet = tree();
        const QList<Node> dialogs = named(sheet, QAccessible::Dialog, pdfCompress.name);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().description, pdfCompress.summary);
        QCOMPARE(named(sheet, QAccessible::Heading, pdfCompress.name).size(), 1);
        QCOMPARE(named(sheet, QAccessible::StaticText, pdfCompress.summary).size(), 1);
        const QList<Node> radios = named(sheet, QAccessible::RadioButton, QString());
        QVERIFY2(radios.size() >= 3, qPrintable(QString::number(radios.size())));
        int checked = 0;
        for (const Node &r : radios)
            checked += r.state.checked ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(!named(sheet, QAccessible::Grouping, QString()).isEmpty());
        // GO without files cannot run: its name says so (Qt 6.4 exports no disabled state).
        QCOMPARE(named(sheet, QAccessible::Button, QStringLiteral("Lancer l'outil")).size(), 0);
        QCOMPARE(
            named(sheet, QAccessible::Button, QStringLiteral("Lancer l'outil (indisponible pour l'instant)")).size(),
            1);
    }

    // The two pictures of the AppStream file (src/ui/desktop/screenshots, made from these): the
    // home at the size the window opens with, and a tool's sheet with a dropped file.
    void appStreamScreenshots() {
        m_window->resize(1180, 780);
        QTRY_COMPARE(m_window->width(), 1180);
        saveScreenshot(QStringLiteral("appstream-home"));
        m_model->handleDrop(makeFiles({QStringLiteral("vacances.jpg")}));
        m_model->openTool(QStringLiteral("image-compress"));
        QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
        saveScreenshot(QStringLiteral("appstream-tool"));
        // The committed pictures have the size the AppStream file gives.
        for (const char *name : {"home", "tool"}) {
            const QImage shipped(
                QStringLiteral(TOBRIX_SOURCE_DIR "/src/ui/desktop/screenshots/%1.png").arg(QLatin1String(name)));
            QVERIFY2(!shipped.isNull(), name);
            QCOMPARE(shipped.size(), QSize(1180, 780));
        }
        // The icon beside the SVG at the sizes software centres ask for, drawn (not blank).
        for (const int side : {48, 64, 128, 256, 512}) {
            const QImage icon(
                QStringLiteral(TOBRIX_SOURCE_DIR "/src/ui/desktop/icons/%1x%1/io.orvane.tobrix.png").arg(side));
            QCOMPARE(icon.size(), QSize(side, side));
            QVERIFY(icon.pixelColor(side / 2, side / 2).alpha() == 255 && icon.pixelColor(0, 0).alpha() < 255);
        }
    }

    // A window never opens larger than its screen: a size or a minimum beyond the available area
    // (144 dpi makes 940 × 620 into 1410 × 930) is cut to it; a window that fits is left alone.
    void windowFitsTheScreen() {
        QCOMPARE(UiSupport::fitted(QSize(1410, 930), QSize(1366, 738)), QSize(1366, 738));
        QCOMPARE(UiSupport::fitted(QSize(940, 620), QSize(1366, 738)), QSize(940, 620));
        QCOMPARE(UiSupport::fitted(QSize(940, 620), QSize()), QSize(940, 620));
        const QSize available = m_window->screen()->availableGeometry().size();
        m_window->setMinimumSize(available + QSize(200, 100));
        m_window->resize(available + QSize(400, 300));
        UiSupport().fitToScreen(m_window);
        QCOMPARE(m_window->minimumSize(), available);
        QVERIFY(m_window->width() <= available.width() && m_window->height() <= available.height());
        m_window->setMinimumSize(QSize(940, 620));
        m_window->resize(1180, 780);
        UiSupport().fitToScreen(m_window);
        QCOMPARE(m_window->minimumSize(), QSize(940, 620));
    }

    // The menus show their shortcuts; Aide › À propos tells the version.
    void menusShowShortcutsAndAbout() {
        QTest::keyClick(m_window, Qt::Key_F, Qt::AltModifier);
        QQuickItem *palette = nullptr;
        QTRY_VERIFY((palette = find(QStringLiteral("paletteActionItem"))) && palette->isVisible());
        QCOMPARE(palette->property("keys").toString(), QStringLiteral("Ctrl+K"));
        QCOMPARE(find(QStringLiteral("importActionItem"))->property("keys").toString(), QStringLiteral("Ctrl+O"));
        QCOMPARE(find(QStringLiteral("quitActionItem"))->property("keys").toString(), QStringLiteral("Ctrl+Q"));
        QTest::keyClick(m_window, Qt::Key_Escape);

        QObject *about = m_window->findChild<QObject *>(QStringLiteral("aboutAction"));
        QVERIFY(about);
        QMetaObject::invokeMethod(about, "trigger");
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("aboutDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(text(QStringLiteral("aboutVersion")), QStringLiteral("Version ") + UiSupport().version());
        // Its one button is French, and closes it.
        QQuickItem *close = nullptr;
        QTRY_VERIFY((close = find(QStringLiteral("aboutClose"))) && close->isVisible());
        QCOMPARE(close->property("text").toString(), QStringLiteral("Fermer"));
        click(close);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // At the smallest size, with the desktop's font or a large one, no figure, place or title is
    // cut: the figures go two by two rather than elide.
    void nothingClippedAtTheMinimumSize_data() { fontSizeRows(); }
    void nothingClippedAtTheMinimumSize() {
        QFETCH(double, points);
        const WindowTest::FontSize font(points);
        m_window->resize(940, 620);
        QTRY_COMPARE(m_window->width(), 940);
        QTest::qWait(100);
        QStringList cut;
        const auto check = [&](QQuickItem *root) {
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
                if (i->isVisible() && i->property("truncated").toBool())
                    cut << i->property("text").toString();
                for (QQuickItem *c : i->childItems())
                    walk(c);
            };
            walk(root);
        };
        for (const QString &name : {QStringLiteral("figures"), QStringLiteral("sidebarList")})
            check(find(name));
        // The cards' names, and the search field's label when it shows.
        for (QQuickItem *name : items(QStringLiteral("cardName")))
            if (name->isVisible() && name->property("truncated").toBool())
                cut << name->property("text").toString();
        check(find(QStringLiteral("searchButton")));
        // The drop area's texts stay inside its frame.
        QQuickItem *hero = find(QStringLiteral("dropHero"));
        std::function<void(QQuickItem *)> inside = [&](QQuickItem *i) {
            if (i->isVisible() && i->property("text").isValid() && i->width() > 0) {
                const QRectF box = i->mapRectToItem(hero, QRectF(0, 0, i->width(), i->height()));
                if (box.left() < 0 || box.right() > hero->width())
                    cut << i->property("text").toString();
            }
            for (QQuickItem *c : i->childItems())
                inside(c);
        };
        inside(hero);
        const QQuickItem *figures = find(QStringLiteral("figures"));
        const QQuickItem *engine = find(QStringLiteral("figureEngine"));
        const qreal engineRight = engine->mapToItem(figures, QPointF(engine->width(), 0)).x();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
        QVERIFY(engineRight <= figures->width() + 0.5);
    }

    // A card's summary takes its two lines before it is cut: a text that is elided on its first
    // line lost words that had room below.
    void cardSummariesUseTheirTwoLines_data() { fontSizeRows(); }
    void cardSummariesUseTheirTwoLines() {
        QFETCH(double, points);
        const WindowTest::FontSize font(points);
        m_window->resize(1100, 800);
        QTRY_COMPARE(m_window->width(), 1100);
        QTest::qWait(100);
        int summaries = 0;
        QStringList cut;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->isVisible() && i->property("maximumLineCount").toInt() == 2) {
                ++summaries;
                if (i->property("truncated").toBool() && i->property("lineCount").toInt() < 2)
                    cut << i->property("text").toString();
            }
            for (QQuickItem *c : i->childItems())
                walk(c);
        };
        walk(find(QStringLiteral("homeView")));
        QVERIFY(summaries >= 6);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
    }

    // Without graphics hardware the window is drawn by the software renderer, unless the user
    // chose one through Qt's variables; software OpenGL asked for counts as no hardware.
    void rendererFollowsTheMachine_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("hardware");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("display card without render node") << QStringList{QStringLiteral("dri/card0")} << false;
        QTest::newRow("render node") << QStringList{QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128")}
                                     << true;
        QTest::newRow("proprietary driver") << QStringList{QStringLiteral("nvidiactl")} << true;
    }
    void rendererFollowsTheMachine() {
        QFETCH(QStringList, devices);
        QFETCH(bool, hardware);
        QTemporaryDir dev;
        QDir().mkpath(dev.filePath(QStringLiteral("dri")));
        for (const QString &name : devices)
            TestSupport::writeFile(dev.filePath(name), {});
        QCOMPARE(Window::hasGraphicsHardware(dev.path()), hardware);

        const QStringList variables{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QSG_RHI_BACKEND"),
                                    QStringLiteral("LIBGL_ALWAYS_SOFTWARE")};
        QHash<QString, QByteArray> saved;
        for (const QString &name : variables) {
            saved.insert(name, qgetenv(qPrintable(name)));
            qunsetenv(qPrintable(name));
        }
        const auto restore = qScopeGuard([&] {
            for (const QString &name : variables)
                saved[name].isNull() ? qunsetenv(qPrintable(name)) : qputenv(qPrintable(name), saved[name]);
        });
        QCOMPARE(Window::softwareSceneGraph(), !Window::hasGraphicsHardware(QStringLiteral("/dev")));
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        QVERIFY(Window::softwareSceneGraph());
        qputenv("QSG_RHI_BACKEND", "opengl");
        QVERIFY(!Window::softwareSceneGraph());
        qunsetenv("QSG_RHI_BACKEND");
        qputenv("QT_QUICK_BACKEND", "software");
        QVERIFY(!Window::softwareSceneGraph()); // Qt itself applies the user's choice
    }

    // Cards stand out of the page by a soft shadow, whatever the renderer: the page just under a
    // card is darker than the page between two cards' shadows, fading out within a few pixels.
    void cardsCastAShadow() {
        m_window->resize(1200, 1000);
        QTRY_COMPARE(m_window->size(), QSize(1200, 1000));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = find(QStringLiteral("toolCard_pdf-merge"))));
        card->forceActiveFocus(Qt::TabFocusReason); // scrolled into view
        QTest::qWait(300);
        const QPointF bottom = card->mapToScene(QPointF(card->width() / 2, card->height()));
        const QImage image = m_window->grabWindow();
        QVERIFY((bottom.y() + 12) * image.devicePixelRatio() < image.height());
        const qreal ratio = image.devicePixelRatio();
        auto lightness = [&](qreal dy) {
            return QColor(image.pixel(QPoint(int(bottom.x() * ratio), int((bottom.y() + dy) * ratio)))).lightness();
        };
        const int page = lightness(12); // past the shadow's reach, before the next row of cards
        QVERIFY2(lightness(2) < page - 2,
                 qPrintable(QStringLiteral("under the card %1, page %2").arg(lightness(2)).arg(page)));
        QVERIFY(lightness(2) < lightness(5));
        QVERIFY(lightness(5) <= lightness(8));
    }

    // Not an assertion of looks: screenshots for a person to check, light then dark.
    void screenshots() {
        inLightAndDark([&](const QString &scheme) {
            m_model->favorites()->markUsed(QStringLiteral("pdf-merge"));
            m_model->favorites()->markUsed(QStringLiteral("json-formatter"));
            saveScreenshot(QStringLiteral("home-") + scheme);
            m_model->setSelectionKey(QStringLiteral("category:video"));
            saveScreenshot(QStringLiteral("category-") + scheme);
            m_model->setSelectionKey(QStringLiteral("favorites"));
            saveScreenshot(QStringLiteral("favorites-empty-") + scheme);
            QStringList names;
            for (int i = 1; i <= 8; ++i)
                names << QStringLiteral("vacances-%1.jpg").arg(i);
            names << QStringLiteral("rapport annuel.pdf");
            m_model->handleDrop(makeFiles(names));
            saveScreenshot(QStringLiteral("suggestions-") + scheme);
        });
    }

    // Not an assertion of looks: the home screen and a tool sheet at the smallest and a large size,
    // under a large desktop font (14 pt), light then dark, with the keyboard on a card.
    void screenshotsWithALargeFont() {
        const WindowTest::FontSize font(14);
        inLightAndDark([&](const QString &scheme) {
            m_model->favorites()->markUsed(QStringLiteral("pdf-merge"));
            for (const QSize size : {QSize(940, 620), QSize(1600, 1000)}) {
                m_window->resize(size);
                QTRY_COMPARE(m_window->size(), size);
                const QString suffix =
                    QStringLiteral("-%1x%2-large-font-%3").arg(size.width()).arg(size.height()).arg(scheme);
                m_model->setSelectionKey(QStringLiteral("home"));
                QQuickItem *card = nullptr;
                QTRY_VERIFY((card = find(QStringLiteral("toolCard_pdf-merge"))));
                card->forceActiveFocus(Qt::TabFocusReason);
                saveScreenshot(QStringLiteral("home") + suffix);
                m_model->openTool(QStringLiteral("video-compress"));
                QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
                saveScreenshot(QStringLiteral("sheet") + suffix);
                m_model->session()->dismiss();
                QTRY_VERIFY(!find(QStringLiteral("toolDetailView")));
            }
        });
    }

    // The screens this round changed, at the smallest size under a 16 pt desktop font, light then
    // dark, reached from the keyboard: the palette with a French query, the grouped suggestions,
    // a sheet with the focus on a chosen segment, the built-in chooser over it, the settings and
    // the request page (tertiary notes), the About dialog.
    void changedScreensAt16Points() {
        const WindowTest::FontSize font(16);
        inLightAndDark([&](const QString &scheme) {
            m_window->resize(940, 620);
            QTRY_COMPARE(m_window->size(), QSize(940, 620));
            const QString suffix = QStringLiteral("-940x620-16pt-") + scheme;
            // The sidebar gives way to the tools in a narrow window, down to what its names need.
            QQuickItem *sidebar = find(QStringLiteral("sidebar"));
            QTRY_VERIFY(sidebar->width() <= std::max(940 * 0.25, sidebar->property("neededWidth").toReal()));
            QVERIFY(sidebar->width() < 210 * UiSupport().fontScale());
            QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
            QTRY_VERIFY(find(QStringLiteral("paletteField")));
            for (const QChar c : QStringLiteral("enlever le fond"))
                QTest::keyClick(m_window, c.toLatin1());
            QTRY_COMPARE(m_model->palette()->idAt(0), QStringLiteral("remove-background"));
            saveScreenshot(QStringLiteral("palette") + suffix);
            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY(!m_model->showCommandPalette());

            m_model->handleDrop(makeFiles({QStringLiteral("rapport.pdf"), QStringLiteral("photo.jpg")}));
            QTRY_VERIFY(find(QStringLiteral("suggestionsView")));
            saveScreenshot(QStringLiteral("suggestions") + suffix);
            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY(!m_model->showSuggestions());

            m_model->openTool(QStringLiteral("pdf-compress"));
            QTRY_VERIFY(find(QStringLiteral("toolDetailView")));
            QQuickItem *segment = nullptr;
            QTRY_VERIFY((segment = find(QStringLiteral("segment_medium"))));
            segment->forceActiveFocus(Qt::TabFocusReason);
            saveScreenshot(QStringLiteral("sheet-segment-focus") + suffix);
            find(QStringLiteral("browseButton"))->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(m_window, Qt::Key_Space);
            QObject *dialog = find<QObject>(QStringLiteral("importDialog"));
            QTRY_VERIFY(dialog->property("opened").toBool());
            QTest::keyClick(m_window, Qt::Key_Down);
            saveScreenshot(QStringLiteral("chooser") + suffix);
            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY(!dialog->property("visible").toBool());
            saveScreenshot(QStringLiteral("sheet-focus-back") + suffix);
            m_model->session()->dismiss();
            QTRY_VERIFY(!find(QStringLiteral("toolDetailView")));

            for (const QString &place : {QStringLiteral("settings"), QStringLiteral("requestTool")}) {
                m_model->setSelectionKey(place);
                QTest::qWait(100);
                saveScreenshot(place + suffix);
            }
            QMetaObject::invokeMethod(find<QObject>(QStringLiteral("aboutAction")), "trigger");
            QTRY_VERIFY(find<QObject>(QStringLiteral("aboutDialog"))->property("opened").toBool());
            saveScreenshot(QStringLiteral("about") + suffix);
            QTest::keyClick(m_window, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
