// The what's-new and tool-request pages in the main window: the filter and its badges, the
// banner, the empty state and "Synchroniser maintenant"; the request form's rules, its sending
// against a loopback server and the AI's rewording. Screenshots of both pages, light and dark, at
// the smallest window and a large one, are saved into the build folder.
#include "app/appmodel.h"
#include "core/formats.h"
#include "support/aiproviders.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "ui/uisupport.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::StringLiterals;
using TestSupport::RemoteServer;

namespace {

// One entry of each kind the page knows, one of a kind it does not, and one whose kind differs
// from "new" by a capital.
const QByteArray kFeed = R"([
  {"date":"12 déc. 2026","title":"Découpe GIF","kind":"new","detail":"Coupez un GIF en images."},
  {"date":"10 déc. 2026","title":"OCR plus rapide","kind":"improvement","detail":"Deux fois plus vite."},
  {"date":"8 déc. 2026","title":"Export PDF","kind":"fix","detail":"Les marges sont justes."},
  {"date":"5 déc. 2026","title":"Canal bêta","kind":"beta","detail":"Essayez avant tout le monde."},
  {"date":"1 déc. 2026","title":"Majuscule","kind":"New","detail":"Une capitale de trop."}
])";

} // namespace

class TestPages : public WindowTest::WindowTestCase {
    Q_OBJECT

    QList<QQuickItem *> visibleItems(const QString &name) const {
        QList<QQuickItem *> out;
        for (QQuickItem *i : items(name))
            if (i->isVisible())
                out << i;
        // Repeated rows in the order they are drawn.
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return out;
    }
    bool enabled(const QString &name) const {
        const QQuickItem *item = find(name);
        return item && item->isEnabled();
    }
    static bool showsFocusRing(QQuickItem *item) {
        QList<QQuickItem *> rings;
        for (QQuickItem *i = item; i && rings.isEmpty(); i = i->parentItem())
            collect(i, u"focusRing"_s, rings);
        return std::any_of(rings.begin(), rings.end(), [](QQuickItem *r) { return r->isVisible(); });
    }

    // Opens the window with the remote documents of `cache` (file name → body) in its cache,
    // as the last sync left them.
    void openWithCache(const QHash<QString, QByteArray> &cache) {
        m_state = std::make_unique<QTemporaryDir>();
        for (auto it = cache.cbegin(); it != cache.cend(); ++it)
            TestSupport::writeFile(m_state->filePath(u"cache/"_s + it.key()), it.value());
        openMainWindowIn(m_state->path());
    }
    void showPlace(const QString &key, const QString &view) {
        m_model->setSelectionKey(key);
        QTRY_VERIFY(find(view));
    }
    // Types into a field of the request form as a user does.
    void type(const QString &field, const QString &text) {
        QQuickItem *item = find(field);
        QVERIFY(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, m_window, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }

private Q_SLOTS:
    void initTestCase() { prepareApplication(); }
    void init() { WindowTest::g_qmlWarnings.clear(); }
    void cleanup() {
        m_apiBase = u"http://127.0.0.1:9"_s;
        closeWindowAfterTest();
    }

    // Each filter keeps the entries of its kind, exactly; every other kind reads "AMÉLIO" in blue.
    void filterKeepsItsKind_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QStringList>("tints");
        QTest::newRow("Tout") << u"all"_s
                              << QStringList{u"Découpe GIF"_s, u"OCR plus rapide"_s, u"Export PDF"_s, u"Canal bêta"_s,
                                             u"Majuscule"_s}
                              << QStringList{u"NEW"_s, u"AMÉLIO"_s, u"FIX"_s, u"AMÉLIO"_s, u"AMÉLIO"_s}
                              << QStringList{u"pink"_s, u"blue"_s, u"orange"_s, u"blue"_s, u"blue"_s};
        QTest::newRow("Nouveaux") << u"new"_s << QStringList{u"Découpe GIF"_s} << QStringList{u"NEW"_s}
                                  << QStringList{u"pink"_s};
        QTest::newRow("Améliorations") << u"improvement"_s << QStringList{u"OCR plus rapide"_s}
                                       << QStringList{u"AMÉLIO"_s} << QStringList{u"blue"_s};
        QTest::newRow("Corrections") << u"fix"_s << QStringList{u"Export PDF"_s} << QStringList{u"FIX"_s}
                                     << QStringList{u"orange"_s};
    }
    void filterKeepsItsKind() {
        QFETCH(QString, filter);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, badges);
        QFETCH(QStringList, tints);
        openWithCache({{u"whatsnew.json"_s, kFeed}});
        showPlace(u"whatsNew"_s, u"whatsNewView"_s);
        QTRY_COMPARE(visibleItems(u"whatsNewRow"_s).size(), 5); // "Tout" at first
        // Away from "Tout" and back first, so every row also proves the way back.
        click(find(u"segment_fix"_s));
        click(find(u"segment_"_s + filter));

        QTRY_COMPARE(visibleItems(u"whatsNewRow"_s).size(), titles.size());
        const UiSupport ui;
        QStringList shownTitles, shownBadges;
        for (QQuickItem *row : visibleItems(u"whatsNewRow"_s)) {
            shownTitles << childNamed(row, u"whatsNewTitle"_s)->property("text").toString();
            QQuickItem *badge = childNamed(row, u"whatsNewBadge"_s);
            shownBadges << badge->property("text").toString();
            QCOMPARE(badge->property("tint").value<QColor>(), ui.systemColor(tints.at(shownBadges.size() - 1), false));
        }
        QCOMPARE(shownTitles, titles);
        QCOMPARE(shownBadges, badges);
        QVERIFY(!find(u"emptyState"_s)->isVisible());
    }

    // The banner shows the configuration's "marketing_message" as it is, even empty; without the
    // key there is none.
    void bannerFollowsTheConfiguration_data() {
        QTest::addColumn<QByteArray>("config"); // empty: no configuration cached
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("no configuration") << QByteArray() << false << QString();
        QTest::newRow("other keys") << QByteArray(R"({"promo":"x"})") << false << QString();
        QTest::newRow("message") << QByteArray(R"({"marketing_message":"Soldes : <b>-20 %</b>"})") << true
                                 << u"Soldes : <b>-20 %</b>"_s;
        QTest::newRow("empty message") << QByteArray(R"({"marketing_message":""})") << true << QString();
    }
    void bannerFollowsTheConfiguration() {
        QFETCH(QByteArray, config);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QHash<QString, QByteArray> cache{{u"whatsnew.json"_s, kFeed}};
        if (!config.isEmpty())
            cache.insert(u"config.json"_s, config);
        openWithCache(cache);
        showPlace(u"whatsNew"_s, u"whatsNewView"_s);
        QQuickItem *banner = find(u"whatsNewBanner"_s);
        QVERIFY(banner);
        QCOMPARE(banner->isVisible(), shown);
        QCOMPARE(this->text(u"bannerText"_s), text);
        if (shown)
            QVERIFY(banner->height() > 20); // an empty text still draws the banner
    }

    // With nothing to show, the page says when the last sync happened; "Synchroniser maintenant"
    // fetches again and the rows follow.
    void emptyStateAndSyncNow() {
        RemoteServer server;
        server.setDocument(u"whatsnew"_s, "[]");
        m_apiBase = server.base();
        openWithCache({});
        showPlace(u"whatsNew"_s, u"whatsNewView"_s);
        QTRY_VERIFY(m_model->remote()->lastSync() && !m_model->remote()->isSyncing()); // the sync at start
        QVERIFY(find(u"emptyState"_s)->isVisible());
        QCOMPARE(text(u"emptyDescription"_s),
                 u"Le catalogue se met à jour automatiquement (toutes les 24 h).\nDernière synchro : "_s +
                     Formats::dateTime(*m_model->remote()->lastSync()));

        server.setDocument(u"whatsnew"_s, kFeed);
        server.clearRequests();
        QSignalSpy synced(m_model->remote(), &RemotePlatform::syncFinished);
        click(find(u"syncButton"_s));
        QVERIFY(synced.wait(10000));
        QVERIFY(server.targets().contains(u"/whatsnew.php?channel=stable"_s));
        QTRY_COMPARE(visibleItems(u"whatsNewRow"_s).size(), 5);
        QVERIFY(!find(u"emptyState"_s)->isVisible());
    }

    // Both buttons wait for a description, however short; name and e-mail may stay empty.
    // The two places of presets' neighbours: the shipped recipes each with their steps, and the
    // watched folders' form; a recipe edit refused for its types says so in French.
    void recipesAndWatchedFolders() {
        openWithCache({});
        showPlace(u"recipes"_s, u"recipesView"_s);
        QTRY_COMPARE(visibleItems(u"recipeCard"_s).size(), 3);
        QCOMPARE(visibleItems(u"recipeCard"_s).first()->property("name").toString(), u"Scans → PDF cherchable"_s);
        QCOMPARE(visibleItems(u"recipeCard"_s).first()->property("stepNames").toStringList(),
                 (QStringList{u"Images To PDF"_s, u"PDF OCR"_s, u"PDF Compress"_s}));
        QVERIFY(!m_model->recipes()->addStep(2, u"pdf-ocr"_s));
        QTRY_VERIFY(find(u"recipeProblem"_s)->isVisible());
        showPlace(u"watch"_s, u"watchFoldersView"_s);
        QVERIFY(find(u"backgroundToggle"_s));
        QVERIFY(!enabled(u"watchAddButton"_s));
    }

    void requestButtonsNeedADescription_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty form") << QString() << QString() << QString() << false;
        QTest::newRow("name and e-mail only") << u"Ana"_s << u"ana@example.fr"_s << QString() << false;
        QTest::newRow("one character") << QString() << QString() << u"x"_s << true;
        QTest::newRow("one space") << QString() << QString() << u" "_s << true;
    }
    void requestButtonsNeedADescription() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, description);
        QFETCH(bool, enabled);
        openWithCache({});
        showPlace(u"requestTool"_s, u"requestToolView"_s);
        type(u"nameField"_s, name);
        type(u"emailField"_s, email);
        type(u"descriptionEditor"_s, description);
        QCOMPARE(this->enabled(u"reformulateButton"_s), enabled);
        QCOMPARE(this->enabled(u"sendButton"_s), enabled);
    }

    // A sending goes out with the fields as typed; while it runs the button reads "…" and both
    // are off. Taken: the thanks, an empty description, the rest kept. Refused or unreachable:
    // the reason in red and the whole form kept.
    void sendingShowsTheOutcome_data() {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QString>("error");
        QTest::newRow("taken") << 200 << QString();
        QTest::newRow("refused") << 500 << u"Envoi refusé par le serveur."_s;
        QTest::newRow("unreachable") << 0 << u"Serveur injoignable. Réessayez plus tard."_s;
    }
    void sendingShowsTheOutcome() {
        QFETCH(int, status);
        QFETCH(QString, error);
        RemoteServer server;
        server.route("POST", u"/request/submit.php"_s, [status](const TestSupport::HttpRequest &) {
            TestSupport::HttpResponse r;
            r.status = status;
            r.delayMs = 400;
            return r;
        });
        if (status)
            m_apiBase = server.base();
        openWithCache({});
        showPlace(u"requestTool"_s, u"requestToolView"_s);
        type(u"nameField"_s, u"Ana"_s);
        type(u"emailField"_s, u"ana@example.fr"_s);
        find(u"categoryMenu"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Up); // "Autre" → "Web"
        type(u"descriptionEditor"_s, u"Fusionner  des GIF"_s);

        click(find(u"sendButton"_s));
        if (status) { // the loopback server answers late: the busy state shows meanwhile
            QVERIFY(m_model->submittingRequest());
            QCOMPARE(text(u"sendButton"_s), u"…"_s);
            QVERIFY(!enabled(u"sendButton"_s) && !enabled(u"reformulateButton"_s));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->submittingRequest(), 15000);

        QCOMPARE(text(u"sendButton"_s), u"Envoyer la demande"_s);
        QCOMPARE(find(u"thanksBanner"_s)->isVisible(), error.isEmpty());
        QCOMPARE(find(u"requestError"_s)->isVisible(), !error.isEmpty());
        QCOMPARE(text(u"requestError"_s), error);
        QCOMPARE(text(u"descriptionEditor"_s), error.isEmpty() ? QString() : u"Fusionner  des GIF"_s);
        QCOMPARE(enabled(u"sendButton"_s), !error.isEmpty());
        QCOMPARE(text(u"nameField"_s), u"Ana"_s);
        QCOMPARE(text(u"emailField"_s), u"ana@example.fr"_s);
        QCOMPARE(find(u"categoryMenu"_s)->property("currentText").toString(), u"Web"_s);
        if (!status)
            return;
        QList<TestSupport::HttpRequest> sent = server.requests(); // after the four documents of the sync at start
        sent.removeIf([](const TestSupport::HttpRequest &r) { return r.path != u"/request/submit.php"_s; });
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
        QCOMPARE(body[u"name"_s].toString(), u"Ana"_s);
        QCOMPARE(body[u"email"_s].toString(), u"ana@example.fr"_s);
        QCOMPARE(body[u"category"_s].toString(), u"Web"_s);
        QCOMPARE(body[u"description"_s].toString(), u"Fusionner  des GIF"_s);
    }

    // "Cadrer avec l'IA" shows the provider's rewording, or the unavailability note when no
    // provider answers; the description stays as typed and no error shows.
    void rewordingFillsTheCard_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("provider answers") << true << u"Objectif : fusionner des GIF"_s;
        QTest::newRow("no provider") << false
                                     << u"(IA indisponible — lancez Ollama ou ajoutez une clé cloud dans Réglages.)"_s;
    }
    void rewordingFillsTheCard() {
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        TestSupport::AIProviders providers;
        providers.setOllamaModels({u"llama3:8b"_s});
        providers.setAnswer(u"Objectif : fusionner des GIF"_s);
        providers.select(u"ollama"_s);
        if (!reachable) {
            qputenv("OLLAMA_HOST", "http://127.0.0.1:9");
            qputenv("TOBRIX_API_BASE", "http://127.0.0.1:9");
        }
        openWithCache({});
        showPlace(u"requestTool"_s, u"requestToolView"_s);
        QVERIFY(!find(u"reformulatedCard"_s)->isVisible());
        type(u"descriptionEditor"_s, u"des gif"_s);
        click(find(u"reformulateButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(find(u"reformulatedCard"_s)->isVisible(), 15000);
        QCOMPARE(text(u"reformulatedText"_s), shown);
        QCOMPARE(text(u"descriptionEditor"_s), u"des gif"_s);
        QVERIFY(!find(u"requestError"_s)->isVisible());
        QTRY_VERIFY(enabled(u"sendButton"_s));
        qunsetenv("OLLAMA_HOST");
        qunsetenv("TOBRIX_API_BASE");
    }

    // Tab goes over every control of the page in order, each with a focus ring and a name.
    void tabReachesEveryControl_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("what's new") << u"whatsNew"_s << u"whatsNewView"_s << u"segment_all"_s
                                    << QStringList{u"segment_all"_s, u"segment_new"_s, u"segment_improvement"_s,
                                                   u"segment_fix"_s, u"syncButton"_s}
                                    << QStringList{u"Tout"_s, u"Nouveaux"_s, u"Améliorations"_s, u"Corrections"_s,
                                                   u"Synchroniser maintenant"_s};
        QTest::newRow("request") << u"requestTool"_s << u"requestToolView"_s << u"nameField"_s
                                 << QStringList{u"nameField"_s,         u"emailField"_s,        u"categoryMenu"_s,
                                                u"descriptionEditor"_s, u"reformulateButton"_s, u"sendButton"_s}
                                 << QStringList{u"Nom"_s,
                                                u"Email"_s,
                                                u"Catégorie"_s,
                                                u"Décrivez ce que vous faites aujourd'hui manuellement :"_s,
                                                u"Cadrer avec l'IA"_s,
                                                u"Envoyer la demande"_s};
    }
    void tabReachesEveryControl() {
        QFETCH(QString, place);
        QFETCH(QString, view);
        QFETCH(QString, first);
        QFETCH(QStringList, stops);
        QFETCH(QStringList, names);
        openWithCache({{u"whatsnew.json"_s, kFeed}});
        m_window->resize(940, 620);
        showPlace(place, view);
        if (place == u"requestTool"_s)
            type(u"descriptionEditor"_s, u"x"_s); // the buttons take the focus once enabled
        find(first)->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached, withoutRing, unnamed;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (i > 0)
                QTest::keyClick(m_window, Qt::Key_Tab);
            reached << focusName();
            QQuickItem *item = find(reached.last());
            if (!showsFocusRing(m_window->activeFocusItem()))
                withoutRing << reached.last();
            QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            if (!accessible || accessible->text(QAccessible::Name) != names.at(i))
                unnamed << reached.last();
        }
        QCOMPARE(reached, stops);
        QVERIFY2(withoutRing.isEmpty(), qPrintable(withoutRing.join(u", ")));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));
        // The last stop, at the bottom of the smallest window, was scrolled into sight.
        const QQuickItem *last = find(stops.last());
        const QPointF bottom = last->mapToScene({0, last->height()});
        QVERIFY2(bottom.y() <= m_window->height(), qPrintable(QString::number(bottom.y())));
    }

    // Both pages at the smallest window and at 1600 × 1000, light and dark, filled as a user
    // would see them: the banner and every kind of row; a sent request with its rewording.
    void screenshots() {
        for (const bool dark : {false, true}) {
            QGuiApplication::setPalette(dark ? WindowTest::darkPalette() : QPalette());
            TestSupport::AIProviders providers;
            providers.setOllamaModels({u"llama3:8b"_s});
            providers.setAnswer(u"Objectif : fusionner plusieurs GIF en un seul\nCatégorie : Images\n"
                                u"Complexité : Simple\nTemps estimé : Faible"_s);
            providers.select(u"ollama"_s);
            RemoteServer server;
            server.setDocument(u"whatsnew"_s, kFeed);
            server.setDocument(u"config"_s,
                               R"({"marketing_message":"Tobrix 2 arrive : votez pour vos outils préférés."})");
            // The first request of a page is taken, the second (about APNG) refused: the page
            // shows the thanks and an error at once.
            server.route("POST", u"/request/submit.php"_s, [](const TestSupport::HttpRequest &request) {
                TestSupport::HttpResponse r;
                r.status = request.body.contains("APNG") ? 500 : 200;
                return r;
            });
            m_apiBase = server.base();
            openWithCache({});
            const QString scheme = dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(940, 620), QSize(1600, 1000)}) {
                m_window->resize(size);
                const QString suffix = u"%1-%2x%3"_s.arg(scheme).arg(size.width()).arg(size.height());
                showPlace(u"whatsNew"_s, u"whatsNewView"_s);
                QTRY_COMPARE(visibleItems(u"whatsNewRow"_s).size(), 5);
                QTRY_VERIFY(find(u"whatsNewBanner"_s)->isVisible());
                saveScreenshot(u"whatsnew-"_s + suffix);

                showPlace(u"requestTool"_s, u"requestToolView"_s);
                type(u"nameField"_s, u"Ana"_s);
                type(u"emailField"_s, u"ana@example.fr"_s);
                type(u"descriptionEditor"_s, u"Je fusionne des GIF à la main"_s);
                click(find(u"reformulateButton"_s));
                QTRY_VERIFY_WITH_TIMEOUT(find(u"reformulatedCard"_s)->isVisible(), 15000);
                click(find(u"sendButton"_s));
                QTRY_VERIFY_WITH_TIMEOUT(find(u"thanksBanner"_s)->isVisible(), 15000);
                type(u"descriptionEditor"_s, u"Et aussi les APNG"_s);
                click(find(u"sendButton"_s));
                QTRY_VERIFY_WITH_TIMEOUT(find(u"requestError"_s)->isVisible(), 15000);
                find(u"nameField"_s)->forceActiveFocus(Qt::TabFocusReason);
                saveScreenshot(u"request-"_s + suffix);
                m_model->setSelectionKey(u"home"_s);
            }
            closeMainWindow();
            qunsetenv("OLLAMA_HOST");
            qunsetenv("TOBRIX_API_BASE");
        }
        QGuiApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
