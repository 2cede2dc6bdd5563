// The settings screen in the real window (Xvfb and the test session's keyring): its fallbacks, the
// provider's branches, every edit reaching the settings file (and the API key only the keyring),
// the engines found or not, the channel, the history and the about counts, the keyboard, and its
// layout at the smallest and a large size. Screenshots, light and dark, go into the build folder.
#include "app/appmodel.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "services/aiconfig.h"
#include "services/keychain.h"
#include "services/whispermodels.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kKeyAccount = QString::fromLatin1(AIConfig::kCloudKeyKey);
const QString kProvider = QString::fromLatin1(AIConfig::kProviderKey);

} // namespace

class TestSettings : public WindowTest::WindowTestCase {
    Q_OBJECT

    QTemporaryDir m_files;

    // The window's settings file (the same one the model reads and writes).
    Defaults defaults() const { return Defaults(m_state->path() + u"/tobrix.conf"_s); }

    // The detail line of a row of symbol, title and detail.
    QString detail(const QString &row) const {
        QQuickItem *item = find(row);
        QQuickItem *line = item ? childNamed(item, u"detail"_s) : nullptr;
        return line ? line->property("text").toString() : u"<no detail in %1>"_s.arg(row);
    }

    // A Thunar on PATH while the guard lives: the settings find a file manager on any machine.
    auto thunarOnPath() {
        const QString thunar = TestSupport::writeFile(m_files.filePath(u"bin/thunar"_s), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(thunar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_files.filePath(u"bin"_s)) + ':' + path);
        return qScopeGuard([path] { qputenv("PATH", path); });
    }

    // Shows the settings screen anew (it reads the settings when it is created).
    QQuickItem *openSettings() {
        m_model->setSelectionKey(u"home"_s);
        QQuickItem *view = nullptr;
        [&] {
            QTRY_VERIFY(!find(u"settingsView"_s));
            m_model->setSelectionKey(u"settings"_s);
            QTRY_VERIFY((view = find(u"settingsView"_s)));
        }();
        return view;
    }
    void typeInto(const QString &field, const QString &typed) {
        QQuickItem *item = find(field);
        QVERIFY(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        typeText(typed);
    }
    // Types ASCII text key by key (QTest types whole strings only into widgets).
    void typeText(const QString &typed) {
        for (const char c : typed.toLatin1())
            QTest::keyClick(m_window, c);
    }
    // Picks a menu entry from the keyboard, as the arrows do on a closed menu.
    void stepMenu(const QString &menu, Qt::Key key) {
        QQuickItem *item = find(menu);
        QVERIFY(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, key);
    }
    // The visible texts of the screen that are cut, or that go past the right edge of the page.
    QStringList cutTexts() const {
        QStringList cut;
        QQuickItem *view = find(u"settingsView"_s);
        QQuickItem *page = view ? childNamed(view, u"settingsPage"_s) : nullptr;
        if (!page)
            return {u"<no page>"_s};
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (!i->isVisible())
                return;
            const QVariant shown = i->property("text");
            if (shown.isValid() && i->width() > 0) {
                const QRectF box = i->mapRectToItem(page, QRectF(0, 0, i->width(), i->height()));
                if (i->property("truncated").toBool() || box.right() > page->width() + 0.5 || box.left() < -0.5)
                    cut << shown.toString();
            }
            // A menu shows its choice whole.
            if (i->property("displayText").isValid()) {
                const auto *content = qvariant_cast<QQuickItem *>(i->property("contentItem"));
                if (content && content->implicitWidth() > content->width() + 0.5)
                    cut << i->property("displayText").toString();
            }
            for (QQuickItem *c : i->childItems())
                walk(c);
        };
        walk(page);
        return cut;
    }
    void scrollSettingsTo(qreal fraction) {
        QQuickItem *view = find(u"settingsView"_s);
        QVERIFY(view);
        auto *flick = qvariant_cast<QQuickItem *>(view->property("contentItem"));
        QVERIFY(flick);
        const qreal end = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", end * fraction);
    }

private Q_SLOTS:
    void initTestCase() {
        prepareApplication();
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through scripts/test-env.sh");
    }
    void init() {
        Keychain::remove(kKeyAccount);
        openWindowForTest();
    }
    void cleanup() {
        closeWindowAfterTest();
        Keychain::remove(kKeyAccount);
        qunsetenv("TOBRIX_FFMPEG");
    }

    // What the screen shows when the settings hold nothing, or only some values: its own fallbacks,
    // which it does not write.
    void fallbacks_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("menuText");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("fieldText");
        QTest::newRow("nothing stored") << QVariantMap() << u"Ollama (local, gratuit)"_s << u"ollamaSettings"_s
                                        << u"ollamaModelField"_s << u"qwen3-coder:30b-a3b-q4_K_M"_s;
        QTest::newRow("empty model") << QVariantMap{{u"tobrix.ai.ollama.model"_s, QString()}}
                                     << u"Ollama (local, gratuit)"_s << u"ollamaSettings"_s << u"ollamaModelField"_s
                                     << QString();
        QTest::newRow("maker's cloud") << QVariantMap{{kProvider, u"tobrix"_s}} << u"Tobrix Cloud (recommandé)"_s
                                       << u"tobrixNote"_s << QString() << QString();
        // What the AI service runs for a value it does not know: local Ollama.
        QTest::newRow("unknown provider")
            << QVariantMap{{kProvider, u"mistral"_s}} << u"Ollama (local, gratuit)"_s << u"ollamaSettings"_s
            << u"ollamaModelField"_s << u"qwen3-coder:30b-a3b-q4_K_M"_s;
    }
    void fallbacks() {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, menuText);
        QFETCH(QString, branch);
        QFETCH(QString, field);
        QFETCH(QString, fieldText);
        Defaults settings = defaults();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setString(it.key(), it.value().toString());
        openSettings();
        QCOMPARE(find(u"providerMenu"_s)->property("displayText").toString(), menuText);
        for (const QString &part : {u"tobrixNote"_s, u"ollamaSettings"_s, u"cloudSettings"_s})
            QVERIFY2(find(part)->isVisible() == (part == branch), qPrintable(part));
        if (!field.isEmpty())
            QCOMPARE(text(field), fieldText);
        if (field == u"ollamaModelField"_s)
            QCOMPARE(find(field)->property("placeholderText").toString(), u"qwen3-coder:30b-a3b-q4_K_M"_s);
        // What the screen shows is what the AI service runs.
        const AIConfig config = AIConfig::load(settings, AIConfig::KeyReading::skip);
        QCOMPARE(m_model->settings()->aiProvider(), AIConfig::rawValue(config.provider));
        if (field == u"ollamaModelField"_s)
            QCOMPARE(text(field), config.ollamaModel);
        // Showing writes nothing: until the user picks, the AI service keeps its own default.
        QCOMPARE(settings.contains(kProvider), stored.contains(kProvider));
        QVERIFY(!settings.contains(u"tobrix.ai.ollama.model"_s) || stored.contains(u"tobrix.ai.ollama.model"_s));
    }

    // Picking the provider already shown (the default, nothing stored) stores it.
    void choosingTheShownProviderStoresIt() {
        openSettings();
        QVERIFY(!defaults().contains(kProvider));
        stepMenu(u"providerMenu"_s, Qt::Key_Space); // opens the list on the current choice
        QTRY_VERIFY(qvariant_cast<QObject *>(find(u"providerMenu"_s)->property("popup"))->property("opened").toBool());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(defaults().string(kProvider), u"ollama"_s);
    }

    void choosingTheOwnKeyShowsTheThreeFields() {
        openSettings();
        stepMenu(u"providerMenu"_s, Qt::Key_Down); // from "Ollama (local, gratuit)"
        QCOMPARE(defaults().string(kProvider), u"openai"_s);
        QCOMPARE(find(u"providerMenu"_s)->property("displayText").toString(), u"Clé API perso"_s);
        QVERIFY(!find(u"ollamaSettings"_s)->isVisible());
        for (const QString &f : {u"cloudBaseField"_s, u"cloudModelField"_s, u"cloudKeyField"_s})
            QVERIFY2(find(f)->isVisible(), qPrintable(f));
        QCOMPARE(find(u"cloudBaseField"_s)->property("placeholderText").toString(), u"https://api.openai.com/v1"_s);
        QCOMPARE(text(u"cloudModelField"_s), u"gpt-4o-mini"_s);
        QCOMPARE(text(u"keyNote"_s), u"La clé est stockée dans le trousseau du système."_s);
        // Each field is stored as typed, an empty text included.
        typeInto(u"cloudBaseField"_s, u"http://127.0.0.1:8080/v1"_s);
        typeInto(u"cloudModelField"_s, QString());
        QCOMPARE(defaults().string(u"tobrix.ai.cloud.base"_s), u"http://127.0.0.1:8080/v1"_s);
        QCOMPARE(defaults().string(u"tobrix.ai.cloud.model"_s), QString());
        // Back to the maker's cloud: its note alone.
        stepMenu(u"providerMenu"_s, Qt::Key_Home);
        QCOMPARE(defaults().string(kProvider), u"tobrix"_s);
        QVERIFY(find(u"tobrixNote"_s)->isVisible());
        QVERIFY(!find(u"cloudSettings"_s)->isVisible());
    }

    void modelNoteFollowsTyping() {
        openSettings();
        typeInto(u"ollamaModelField"_s, u"mis"_s);
        QCOMPARE(text(u"ollamaNote"_s), u"Lancez Ollama (ollama serve) puis : ollama pull mis"_s);
        QCOMPARE(defaults().string(u"tobrix.ai.ollama.model"_s), u"mis"_s);
        typeText(u"tral:7b"_s);
        QCOMPARE(text(u"ollamaNote"_s), u"Lancez Ollama (ollama serve) puis : ollama pull mistral:7b"_s);
        QCOMPARE(defaults().string(u"tobrix.ai.ollama.model"_s), u"mistral:7b"_s);
        // Read back when the screen is shown again.
        openSettings();
        QCOMPARE(text(u"ollamaModelField"_s), u"mistral:7b"_s);
    }

    // The API key is written to the keyring and read back from it; the settings file never holds
    // it, and a key an earlier version left there moves into the keyring.
    void keyLivesInTheKeyring() {
        defaults().setString(kProvider, u"openai"_s);
        openSettings();
        QTRY_VERIFY(find(u"cloudKeyField"_s)->isEnabled()); // the keyring has answered
        QCOMPARE(text(u"cloudKeyField"_s), QString());
        QCOMPARE(find(u"cloudKeyField"_s)->property("echoMode").toInt(), 2); // TextInput.Password
        typeInto(u"cloudKeyField"_s, u"sk-essai-4242"_s);
        m_model->settings()->waitForKeyring();
        QCOMPARE(Keychain::get(kKeyAccount), std::optional(u"sk-essai-4242"_s));
        QTRY_VERIFY(!find(u"keyringWarning"_s)->isVisible());
        Defaults settings = defaults();
        settings.sync();
        QVERIFY(!settings.contains(kKeyAccount));
        QVERIFY(!TestSupport::readAll(settings.filePath()).contains("sk-essai"));

        openSettings();
        QTRY_COMPARE(text(u"cloudKeyField"_s), u"sk-essai-4242"_s);

        settings.setString(kKeyAccount, u"sk-ancienne"_s);
        openSettings();
        QCOMPARE(text(u"cloudKeyField"_s), u"sk-ancienne"_s);
        m_model->settings()->waitForKeyring();
        QTRY_VERIFY(!settings.contains(kKeyAccount));
        QCOMPARE(Keychain::get(kKeyAccount), std::optional(u"sk-ancienne"_s));

        // Emptying the field removes the item.
        typeInto(u"cloudKeyField"_s, QString());
        m_model->settings()->waitForKeyring();
        QCOMPARE(Keychain::lookup(kKeyAccount).status, Keychain::Status::absent);
    }

    // ffmpeg is looked for each time the screen is drawn, where the ffmpeg service looks.
    void ffmpegFoundOrNot() {
        const QString fake = TestSupport::writeFile(m_files.filePath(u"bin/ffmpeg"_s), "#!/bin/sh\nexit 0\n");
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("TOBRIX_FFMPEG", fake.toLocal8Bit());
        openSettings();
        QCOMPARE(detail(u"ffmpegRow"_s), u"Détecté — outils vidéo actifs."_s);
        QCOMPARE(find(u"ffmpegRow"_s)->property("symbol").toString(), u"checkmark.circle.fill"_s);

        qputenv("TOBRIX_FFMPEG", m_files.filePath(u"nowhere/ffmpeg"_s).toLocal8Bit());
        openSettings();
        QCOMPARE(detail(u"ffmpegRow"_s), u"Introuvable — installez-le : sudo apt install ffmpeg"_s);
        QCOMPARE(find(u"ffmpegRow"_s)->property("symbol").toString(), u"exclamationmark.triangle.fill"_s);
        QCOMPARE(find(u"ffmpegRow"_s)->property("tint").value<QColor>(), Theme::systemColor(u"orange"_s, false));
    }

    // The desktop card: a switch per file manager found on this computer, which puts the tools in
    // its right-click menu and takes them out again; without a global shortcuts portal (the test's
    // bus has none), how to bind the palette's command.
    void desktopCardSwitchesTheFileManagersMenus() {
        const auto restore = thunarOnPath();
        const QString uca = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Thunar/uca.xml"_s;
        QVERIFY(!QFileInfo::exists(uca));
        openSettings();
        QQuickItem *box = find(u"fileManager_thunar"_s);
        QVERIFY(box);
        QCOMPARE(box->property("text").toString(), u"Thunar (Xfce)"_s);
        QVERIFY(!box->property("checked").toBool());

        box->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(box->property("checked").toBool());
        // The same switch, still with the keyboard.
        QCOMPARE(find(u"fileManager_thunar"_s), box);
        QVERIFY(box->hasActiveFocus());
        QVERIFY(TestSupport::readAll(uca).contains("<unique-id>tobrix-image-compress</unique-id>"));
        QVERIFY(text(u"fileManagerError"_s).isEmpty());
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(!QFileInfo::exists(uca));
        QVERIFY(!box->property("checked").toBool());

        QVERIFY2(detail(u"globalShortcutRow"_s).contains(u"« tobrix --palette »"_s),
                 qPrintable(detail(u"globalShortcutRow"_s)));
    }

    void clearingTheHistoryZeroesTheHomeFigures() {
        const ToolDefinition tool = *ToolRegistry::tool(u"image-compress"_s);
        ToolResult result;
        result.bytesSaved = 750'000;
        result.secondsSaved = 60;
        m_model->history()->record(HistoryEntry::fromRun(tool, 1, result));
        m_model->history()->record(HistoryEntry::fromRun(tool, 1, result));
        openSettings();
        QCOMPARE(text(u"historySummary"_s), u"2 exécution(s) · 1,5 Mo gagnés"_s);
        scrollSettingsTo(1);
        click(find(u"clearHistoryButton"_s));
        QTRY_COMPARE(text(u"historySummary"_s), u"0 exécution(s) · Zéro Ko gagnés"_s);
        QCOMPARE(HistoryStore(defaults()).count(), 0); // saved, not only shown

        m_model->setSelectionKey(u"home"_s);
        QQuickItem *runs = nullptr;
        QTRY_VERIFY((runs = find(u"figureRuns"_s)));
        QCOMPARE(childNamed(runs, u"value"_s)->property("text").toString(), u"0"_s);
        QCOMPARE(childNamed(find(u"figureBytes"_s), u"value"_s)->property("text").toString(), u"Zéro Ko"_s);
    }

    void betaSetsTheChannelOnce() {
        openSettings();
        QSignalSpy changed(m_model->remote(), &RemotePlatform::channelChanged);
        QVERIFY(find(u"segment_stable"_s)->property("isSelected").toBool());
        click(find(u"segment_beta"_s));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_model->remote()->channel(), ReleaseChannel::beta);
        QCOMPARE(defaults().string(u"tobrix.channel"_s), u"beta"_s);
        QTRY_VERIFY(find(u"segment_beta"_s)->property("isSelected").toBool());
        // Picking the channel already chosen asks for nothing.
        click(find(u"segment_beta"_s));
        QCOMPARE(changed.count(), 1);
    }

    void aboutCounts() {
        openSettings();
        const QList<ToolDefinition> &all = ToolRegistry::all();
        const auto ready = std::count_if(all.begin(), all.end(),
                                         [](const ToolDefinition &t) { return t.status == ToolStatus::ready; });
        QCOMPARE(ready, all.size()); // every built-in tool is there
        QCOMPARE(text(u"aboutCounts"_s), u"%1 outils au catalogue · %2 déjà actifs."_s.arg(all.size()).arg(ready));
    }

    // The transcription row names the configured model and tells whether its file is here.
    void whisperModelRow_data() {
        QTest::addColumn<QString>("stored");   // null: no key
        QTest::addColumn<qint64>("fileBytes"); // -1: no file
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("absent") << QString() << qint64(-1)
                                << u"Modèle « base » sera téléchargé au premier usage (148 Mo)"_s
                                << u"arrow.down.circle"_s;
        QTest::newRow("present") << QString() << qint64(1'500'000) << u"Modèle « base » prêt (1,5 Mo)"_s
                                 << u"checkmark.circle.fill"_s;
        QTest::newRow("other model present")
            << u"tiny"_s << qint64(900) << u"Modèle « tiny » prêt (900 octets)"_s << u"checkmark.circle.fill"_s;
        QTest::newRow("unlisted model absent")
            << u"large-v3"_s << qint64(-1) << u"Modèle « large-v3 » sera téléchargé au premier usage"_s
            << u"arrow.down.circle"_s;
        QTest::newRow("not a file name") << u"../base"_s << qint64(-1)
                                         << u"Nom de modèle Whisper invalide : « ../base »."_s
                                         << u"arrow.down.circle"_s;
    }
    void whisperModelRow() {
        QFETCH(QString, stored);
        QFETCH(qint64, fileBytes);
        QFETCH(QString, expected);
        QFETCH(QString, symbol);
        if (!stored.isNull())
            defaults().setString(u"tobrix.whisper.model"_s, stored);
        QString file;
        if (fileBytes >= 0)
            file = TestSupport::writeFile(WhisperModels::path(stored.isNull() ? u"base"_s : stored),
                                          QByteArray(fileBytes, '\0'));
        openSettings();
        if (!file.isEmpty())
            QFile::remove(file);
        QCOMPARE(detail(u"whisperRow"_s), expected);
        QCOMPARE(find(u"whisperRow"_s)->property("symbol").toString(), symbol);
        QCOMPARE(find(u"whisperMenu"_s)->property("displayText").toString(), stored.isNull()       ? u"base (148 Mo)"_s
                                                                             : stored == u"tiny"_s ? u"tiny (77,7 Mo)"_s
                                                                                                   : stored);
    }

    void whisperMenuWritesTheModel() {
        openSettings();
        QCOMPARE(find(u"whisperMenu"_s)->property("count").toInt(), 4);
        stepMenu(u"whisperMenu"_s, Qt::Key_Down);
        QCOMPARE(defaults().string(u"tobrix.whisper.model"_s), u"small"_s);
        QCOMPARE(detail(u"whisperRow"_s), u"Modèle « small » sera téléchargé au premier usage (487,6 Mo)"_s);
        stepMenu(u"whisperMenu"_s, Qt::Key_End);
        QCOMPARE(defaults().string(u"tobrix.whisper.model"_s), u"medium"_s);
        QCOMPARE(find(u"whisperMenu"_s)->property("displayText").toString(), u"medium (1,53 Go)"_s);
    }

    // Tab walks every control of the screen in order, each showing the focus ring and scrolled
    // into sight; each has a name for screen readers.
    void tabReachesEveryControl() {
        m_window->resize(940, 620);
        QTRY_COMPARE(m_window->width(), 940);
        const auto restore = thunarOnPath();
        openSettings();
        find(u"providerMenu"_s)->forceActiveFocus(Qt::TabFocusReason);
        QStringList expected{
            u"providerMenu"_s,         u"ollamaModelField"_s, u"whisperMenu"_s, u"segment_stable"_s, u"segment_beta"_s,
            u"segment_experimental"_s, u"segment_1"_s,        u"segment_2"_s,   u"segment_3"_s,      u"segment_4"_s};
        // A switch per file manager found (Thunar, and those of this machine).
        QVERIFY(m_model->settings()->fileManagers().contains(u"thunar"_s));
        for (const QString &id : m_model->settings()->fileManagers())
            expected << u"fileManager_"_s + id;
        expected << u"clearHistoryButton"_s;
        QStringList stops;
        QStringList withoutRing;
        QStringList outOfSight;
        const QQuickItem *view = find(u"settingsView"_s);
        const QRectF viewport = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (i > 0)
                QTest::keyClick(m_window, Qt::Key_Tab);
            QTest::qWait(20);
            QQuickItem *focused = m_window->activeFocusItem();
            QVERIFY(focused);
            stops << focusName();
            if (!showsFocusRing(focused))
                withoutRing << focusName();
            if (!viewport.contains(focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()))))
                outOfSight << focusName();
        }
        QCOMPARE(stops, expected);
        QVERIFY2(withoutRing.isEmpty(), qPrintable(withoutRing.join(u", ")));
        QVERIFY2(outOfSight.isEmpty(), qPrintable(outOfSight.join(u", ")));

        const QList<QPair<QString, QString>> names{{u"providerMenu"_s, u"Fournisseur"_s},
                                                   {u"ollamaModelField"_s, u"Modèle Ollama"_s},
                                                   {u"whisperMenu"_s, u"Modèle de transcription"_s},
                                                   {u"segment_beta"_s, u"Beta"_s},
                                                   {u"fileManager_thunar"_s, u"Outils dans le menu de Thunar (Xfce)"_s},
                                                   {u"clearHistoryButton"_s, u"Effacer l'historique"_s}};
        for (const auto &[item, name] : names) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(find(item));
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), name);
        }
    }

    // No text is cut or runs past the page, at the smallest and a large window, with the
    // desktop's font and a large one, whichever provider branch shows.
    void readsWholeAtEverySize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("points");
        for (const QSize size : {QSize(940, 620), QSize(1600, 1000)})
            for (const double points : {0.0, 16.0})
                QTest::addRow("%dx%d %s", size.width(), size.height(), points > 0 ? "large font" : "desktop font")
                    << size << points;
    }
    void readsWholeAtEverySize() {
        QFETCH(QSize, size);
        QFETCH(double, points);
        const WindowTest::FontSize font(points);
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        QStringList cut;
        for (const QString &provider : {u"tobrix"_s, u"ollama"_s, u"openai"_s}) {
            defaults().setString(kProvider, provider);
            openSettings();
            QTest::qWait(50);
            for (const QString &c : cutTexts())
                cut << provider + u": "_s + c;
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"\n")));
    }

    // Not an assertion of looks: the screen at the smallest and a large size, top to bottom, light
    // and dark, with the desktop's font and a large one, for a person to check.
    void screenshots() {
        WindowTest::FontSize font(0);
        defaults().setString(kProvider, u"openai"_s);
        inLightAndDark([&](const QString &scheme) {
            for (const double points : {0.0, 14.0}) {
                font.set(points);
                for (const QSize size : {QSize(940, 620), QSize(1600, 1000)}) {
                    m_window->resize(size);
                    QTRY_COMPARE(m_window->size(), size);
                    openSettings();
                    const QString name = u"settings-%1x%2-%3%4"_s.arg(size.width())
                                             .arg(size.height())
                                             .arg(scheme, points > 0 ? u"-large-font"_s : QString());
                    saveScreenshot(name + u"-top"_s);
                    scrollSettingsTo(0.5);
                    saveScreenshot(name + u"-middle"_s);
                    scrollSettingsTo(1);
                    saveScreenshot(name + u"-bottom"_s);
                }
            }
            font.set(0);
        });
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
