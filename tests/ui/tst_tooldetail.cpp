// The tool detail sheet under a real display (Xvfb in the test environment): it shows the inputs
// the detail rules give each tool, writes every control into the model's options, runs tools and
// shows their results and errors, and takes dropped files. Screenshots of a few sheets, light and
// dark, are saved into the build folder.
#include "app/appmodel.h"
#include "app/tooltables.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"
#include "support/windowtest.h"
#include "ui/window.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_IMPORT_QML_PLUGIN(TobrixPlugin)

namespace {

// The body's parts, top to bottom: object name -> name in the detail rules.
const QList<QPair<QString, QString>> kSections{{QStringLiteral("section_soon"), QStringLiteral("soon")},
                                               {QStringLiteral("section_dictation"), QStringLiteral("dictation")},
                                               {QStringLiteral("section_folder"), QStringLiteral("folder")},
                                               {QStringLiteral("section_files"), QStringLiteral("files")},
                                               {QStringLiteral("section_text"), QStringLiteral("text")},
                                               {QStringLiteral("section_options"), QStringLiteral("options")},
                                               {QStringLiteral("errorBox"), QStringLiteral("error")},
                                               {QStringLiteral("resultLoader"), QStringLiteral("result")}};

} // namespace

class TestToolDetail : public WindowTest::WindowTestCase {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QTemporaryDir> m_tree; // made once, on first use

    // The open sheet's content (null while no tool sheet is shown).
    QQuickItem *sheet() const {
        QList<QQuickItem *> out;
        collect(m_window->contentItem(), QStringLiteral("toolDetailView"), out);
        return out.value(0);
    }
    // Items of the sheet with this name, in creation order, optionally only the visible ones.
    QList<QQuickItem *> all(const QString &name, bool visibleOnly = true, QQuickItem *root = nullptr) const {
        QList<QQuickItem *> found, out;
        if (QQuickItem *from = root ? root : sheet())
            collect(from, name, found);
        for (QQuickItem *i : found)
            if (!visibleOnly || i->isVisible())
                out << i;
        return out;
    }
    QQuickItem *find(const QString &name, QQuickItem *root = nullptr) const { return all(name, true, root).value(0); }
    QString text(const QString &name) const {
        const QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    // The pointer moves onto the item before it clicks, as a user's would.
    void click(const QQuickItem *item) {
        QVERIFY(item);
        QTest::mouseMove(m_window, centre(item));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(item));
    }
    // Opens a tool as a card would, and waits for its sheet.
    void open(const QString &id) {
        m_model->openTool(id);
        QTRY_VERIFY(sheet() && sheet()->property("toolId").toString() == id);
        QTRY_VERIFY(find(QStringLiteral("goButton")) || find(QStringLiteral("speakButton")));
    }
    QQuickItem *goButton() const { return find(QStringLiteral("goButton")); }
    // One option of the model, in the form views write it.
    QVariant option(const QString &field) const { return m_model->options().value(field); }
    // A folder of fifty thousand empty files: analysing it lasts long enough to be cancelled.
    QString bigTree() {
        if (!m_tree) {
            m_tree = std::make_unique<QTemporaryDir>();
            for (int folder = 0; folder < 100; ++folder) {
                const QString dir = m_tree->filePath(QStringLiteral("d%1").arg(folder));
                QDir().mkpath(dir);
                for (int i = 0; i < 500; ++i)
                    QFile(dir + QStringLiteral("/f%1.txt").arg(i)).open(QIODevice::WriteOnly);
            }
        }
        return m_tree->path();
    }
    // Starts folder-size-analyzer on the big folder from its sheet.
    void startLongRun() {
        open(QStringLiteral("folder-size-analyzer"));
        m_model->replacePendingFiles({QUrl::fromLocalFile(bigTree())});
        QTRY_VERIFY(goButton()->isEnabled());
        // The sheet places the keyboard focus once it has opened (a zero timer): let that happen
        // before the test moves the focus itself.
        QTest::qWait(50);
        m_model->run();
        QVERIFY(m_model->isRunning());
    }
    // The visible body parts, top to bottom.
    QStringList shownSections() const {
        QStringList out;
        for (const auto &[objectName, name] : kSections)
            if (find(objectName))
                out << name;
        return out;
    }
    // The visible option controls as "type:label".
    QStringList shownControls() const {
        QStringList out;
        for (QQuickItem *c : all(QStringLiteral("optionControl")))
            out << c->property("type").toString() + u':' + c->property("label").toString();
        return out;
    }
    QUrl makeFile(const QString &name, const QByteArray &bytes = QByteArray(1500, 'x')) {
        return QUrl::fromLocalFile(TestSupport::writeFile(m_files->filePath(name), bytes));
    }
    QUrl makePng(const QString &name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x99, 0xcc));
        const QString path = m_files->filePath(name);
        if (!image.save(path))
            return {};
        return QUrl::fromLocalFile(path);
    }
    // Types text into the focused item, one key event per character.
    void typeText(const QString &typed) {
        for (const QChar c : typed) {
            const Qt::Key key =
                c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, m_window, key, QString(c), Qt::NoModifier);
        }
    }
    void typeInto(const QString &name, const QString &typed) {
        QQuickItem *field = find(name);
        QVERIFY2(field, qPrintable(name));
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(typed);
    }
    void dropFiles(QQuickItem *target, const QList<QUrl> &urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = centre(target);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window, &drop);
    }
    void runAndWait() {
        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        click(goButton());
        // A quick run may already be over when the click returns.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    }
    // The sheet alone, cut out of the window.
    void saveScreenshot(const QString &name, bool settle = true) {
        if (settle)
            QTest::qWait(400); // let the sheet's opening and hover animations settle
        const QString path = screenshotPath(name);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QQuickItem *view = sheet();
        QVERIFY(view);
        const QRectF area =
            view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).adjusted(-20, -20, 20, 20);
        const qreal ratio = image.devicePixelRatio();
        const QRect pixels((area.topLeft() * ratio).toPoint(), (area.size() * ratio).toSize());
        QVERIFY(image.copy(pixels).save(path));
    }

private Q_SLOTS:
    void initTestCase() { prepareApplication(); }

    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        openWindowForTest();
    }

    void cleanup() {
        closeWindowAfterTest();
        m_files.reset();
    }

    // Every catalog tool's sheet shows exactly the sections and option controls of the detail
    // rules, in their order, and its editor carries the rule's title.
    void everyToolShowsItsSectionsAndControls() {
        for (const ToolDefinition &tool : ToolRegistry::all()) {
            open(tool.id);
            QCOMPARE(shownSections(), ToolTables::sections(tool));
            QStringList expected;
            for (const auto &c : ToolTables::optionControls(tool))
                expected << ToolTables::typeName(c.type) + u':' + c.label;
            QCOMPARE(shownControls(), expected);
            if (ToolTables::sections(tool).contains(QStringLiteral("text"))) {
                QCOMPARE(find(QStringLiteral("section_text"))->property("title").toString(),
                         ToolTables::textLabel(tool));
            }
            // A run button always, and only the one this tool uses.
            const bool dictation = ToolTables::sections(tool) == QStringList{QStringLiteral("dictation")};
            QCOMPARE(bool(find(QStringLiteral("speakButton"))), dictation);
            QCOMPARE(bool(find(QStringLiteral("goButton"))), !dictation);
        }
    }

    // A few sheets checked against the texts they must show, independently of the rule tables.
    void representativeSheets_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("controls");
        const QStringList none;
        QTest::newRow("json-formatter") << "json-formatter" << QStringList{"text"} << none;
        QTest::newRow("base64") << "base64" << QStringList{"text", "options"} << QStringList{"toggle:Mode décodage"};
        QTest::newRow("translate") << "translate" << QStringList{"text", "options"}
                                   << QStringList{"field:Langue cible"};
        QTest::newRow("clipboard-translator has no editor")
            << "clipboard-translator" << QStringList{"options"} << QStringList{"field:Langue cible"};
        QTest::newRow("watermark: text then position")
            << "watermark" << QStringList{"files", "options"} << QStringList{"field:Texte", "menu:Position"};
        QTest::newRow("trim-video") << "trim-video" << QStringList{"files", "options"}
                                    << QStringList{"fieldPair:Début"};
        QTest::newRow("pdf-protect") << "pdf-protect" << QStringList{"files", "options"}
                                     << QStringList{"secureField:Mot de passe"};
        QTest::newRow("summarize-file") << "summarize-file" << QStringList{"files", "text"} << none;
        QTest::newRow("hash-generator") << "hash-generator" << QStringList{"files"} << none;
        QTest::newRow("pdf-sign") << "pdf-sign" << QStringList{"files", "options"}
                                  << QStringList{"field:Nom",
                                                 "field:Image de signature",
                                                 "menu:Position",
                                                 "numberField:Page",
                                                 "fieldPair:X (pt)",
                                                 "field:Certificat (.p12, .pfx)",
                                                 "secureField:Mot de passe du certificat",
                                                 "field:Motif",
                                                 "field:Lieu",
                                                 "field:Texte de la signature",
                                                 "toggle:Signature numérique invisible"};
        QTest::newRow("speak-fr-en") << "speak-fr-en" << QStringList{"dictation"} << none;
    }
    void representativeSheets() {
        QFETCH(QString, id);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, controls);
        open(id);
        QCOMPARE(shownSections(), sections);
        QCOMPARE(shownControls(), controls);
        QCOMPARE(text(QStringLiteral("toolName")), ToolRegistry::tool(id)->name);
        if (id == QLatin1String("summarize-file"))
            QCOMPARE(find(QStringLiteral("section_text"))->property("title").toString(),
                     QStringLiteral("Texte (ou déposez un fichier ci-dessus)"));
        if (id == QLatin1String("speak-fr-en")) {
            QCOMPARE(text(QStringLiteral("dictationHint")),
                     QStringLiteral("Parlez en français — vous obtiendrez le texte en anglais."));
            QCOMPARE(text(QStringLiteral("speakButton")), QStringLiteral("Parler"));
            QVERIFY(find(QStringLiteral("speakButton"))->isEnabled());
        }
        if (id == QLatin1String("pdf-sign"))
            QVERIFY(!find(QStringLiteral("requiresBadge"))); // a local tool needs nothing more
    }

    // Segmented controls and menus start on the option the model holds, and write the stored
    // value when the user picks.
    void choicesStartOnTheModelsValue_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("segments"); // values, in order; empty for a menu
        QTest::addColumn<QString>("shown");        // selected segment value, or the menu's text
        QTest::addColumn<QString>("pick");         // a segment value, or a menu row
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("audio-to-text format") << "audio-to-text"
                                              << "outputFormat" << QStringList{"txt", "srt", "vtt"} << "txt"
                                              << "vtt" << QVariant(QStringLiteral("vtt"));
        QTest::newRow("image-compress level") << "image-compress"
                                              << "level" << QStringList{"light", "medium", "strong"} << "medium"
                                              << "strong" << QVariant(QStringLiteral("strong"));
        QTest::newRow("prores profile") << "prores-export"
                                        << "prores" << QStringList{"proxy", "lt", "422", "hq"} << "hq"
                                        << "lt" << QVariant(QStringLiteral("lt"));
        QTest::newRow("upscale factor") << "image-upscale"
                                        << "scalePercent" << QStringList{"200", "400"} << "200"
                                        << "400" << QVariant(400);
        QTest::newRow("image-flip direction") << "image-flip"
                                              << "direction" << QStringList{"horizontal", "vertical"} << "horizontal"
                                              << "vertical" << QVariant(QStringLiteral("vertical"));
        QTest::newRow("social-export platform") << "social-export"
                                                << "preset" << QStringList() << "TikTok"
                                                << "4" << QVariant(QStringLiteral("instagram"));
        QTest::newRow("watermark position") << "watermark"
                                            << "position" << QStringList() << "Bas droite"
                                            << "4" << QVariant(QStringLiteral("center"));
        QTest::newRow("social-post network, none at first") << "social-post"
                                                            << "network" << QStringList() << ""
                                                            << "1" << QVariant(QStringLiteral("X"));
    }
    void choicesStartOnTheModelsValue() {
        QFETCH(QString, id);
        QFETCH(QString, field);
        QFETCH(QStringList, segments);
        QFETCH(QString, shown);
        QFETCH(QString, pick);
        QFETCH(QVariant, stored);
        open(id);
        const QVariant before = option(field);
        if (!segments.isEmpty()) {
            QStringList selected;
            for (const QString &value : segments) {
                QQuickItem *segment = find(QStringLiteral("segment_") + value);
                QVERIFY2(segment, qPrintable(value));
                if (segment->property("isSelected").toBool())
                    selected << value;
            }
            QCOMPARE(selected, QStringList{shown});
            // Showing a choice never writes it.
            QCOMPARE(option(field), before);
            click(find(QStringLiteral("segment_") + pick));
            QTRY_VERIFY(find(QStringLiteral("segment_") + pick)->property("isSelected").toBool());
        } else {
            QQuickItem *menu = find(QStringLiteral("optionMenu"));
            QVERIFY(menu);
            QCOMPARE(menu->property("displayText").toString(), shown);
            QCOMPARE(menu->property("currentIndex").toInt() < 0, shown.isEmpty());
            // Picking a row as the pop-up does.
            QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, pick.toInt()));
            QTRY_COMPARE(menu->property("currentIndex").toInt(), pick.toInt());
        }
        QCOMPARE(option(field), stored);
    }

    // "Facteur" shows its default (×2) without writing it, follows what the model holds, and shows
    // no choice for a value that is none of its choices (the command line refuses such a value).
    void upscaleFactorShowsWithoutWriting() {
        open(QStringLiteral("image-upscale"));
        QVERIFY(m_model->options().values().isEmpty());
        QCOMPARE(option(QStringLiteral("scalePercent")), QVariant(200));
        QTRY_VERIFY(find(QStringLiteral("segment_200"))->property("isSelected").toBool());
        m_model->setOption(QStringLiteral("scalePercent"), 400);
        QTRY_VERIFY(find(QStringLiteral("segment_400"))->property("isSelected").toBool());
        QVERIFY(!find(QStringLiteral("segment_200"))->property("isSelected").toBool());
        QCOMPARE(option(QStringLiteral("scalePercent")), QVariant(400));
        m_model->setOption(QStringLiteral("scalePercent"), 300);
        QTRY_VERIFY(!find(QStringLiteral("segment_400"))->property("isSelected").toBool());
        QVERIFY(!find(QStringLiteral("segment_200"))->property("isSelected").toBool());
    }

    // Text fields, the secure field, toggles, the width field and the stepper write the model's
    // options; the model's values come back into them.
    void fieldsWriteTheOptions() {
        open(QStringLiteral("trim-video"));
        QCOMPARE(find(QStringLiteral("optionField"))->property("placeholderText").toString(),
                 QStringLiteral("00:00:05"));
        QCOMPARE(find(QStringLiteral("optionField2"))->property("placeholderText").toString(),
                 QStringLiteral("00:00:20"));
        typeInto(QStringLiteral("optionField"), QStringLiteral("00:00:03"));
        typeInto(QStringLiteral("optionField2"), QStringLiteral("00:00:09"));
        QCOMPARE(m_model->options().string(QStringLiteral("rangeStart")), QStringLiteral("00:00:03"));
        QCOMPARE(m_model->options().string(QStringLiteral("rangeEnd")), QStringLiteral("00:00:09"));

        open(QStringLiteral("pdf-protect"));
        QCOMPARE(find(QStringLiteral("optionField"))->property("text").toString(), QString()); // fresh options
        typeInto(QStringLiteral("optionField"), QStringLiteral("s3cret"));
        QCOMPARE(m_model->options().text(), QStringLiteral("s3cret"));
        QVERIFY(find(QStringLiteral("optionField"))->property("displayText").toString() != QStringLiteral("s3cret"));

        open(QStringLiteral("file-cleaner"));
        QQuickItem *toggle = find(QStringLiteral("optionToggle"));
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Confirmer la suppression"));
        QVERIFY(!toggle->property("checked").toBool());
        click(toggle);
        QTRY_VERIFY(m_model->options().flag(QStringLiteral("applyDelete")));

        // The width: digits typed become the option; an emptied field leaves it absent.
        open(QStringLiteral("image-resize"));
        QCOMPARE(find(QStringLiteral("optionField"))->property("placeholderText").toString(), QStringLiteral("1920"));
        typeInto(QStringLiteral("optionField"), QStringLiteral("640"));
        QCOMPARE(m_model->options().optionalInteger(QStringLiteral("resizeWidth")), std::optional<int>(640));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(m_window, Qt::Key_Backspace);
        QCOMPARE(m_model->options().optionalInteger(QStringLiteral("resizeWidth")), std::nullopt);
        m_model->setOption(QStringLiteral("resizeWidth"), 800);
        QTest::keyClick(m_window, Qt::Key_Tab); // focus leaves the field: it shows the value
        QTRY_VERIFY(!find(QStringLiteral("optionField"))->hasActiveFocus());
        QTRY_COMPARE(find(QStringLiteral("optionField"))->property("text").toString(),
                     QLocale().toString(800.0, 'f', 0));

        // The stepper stays within 1 to 60 and shows whole seconds.
        open(QStringLiteral("extract-frames"));
        QCOMPARE(text(QStringLiteral("stepperLabel")), QStringLiteral("1 image toutes les 2 s"));
        click(find(QStringLiteral("stepperDown")));
        QTRY_COMPARE(text(QStringLiteral("stepperLabel")), QStringLiteral("1 image toutes les 1 s"));
        QCOMPARE(m_model->options().number(QStringLiteral("intervalSeconds")), 1.0);
        QVERIFY(!find(QStringLiteral("stepperDown"))->isEnabled());
        click(find(QStringLiteral("stepperDown")));
        QCOMPARE(m_model->options().number(QStringLiteral("intervalSeconds")), 1.0);
        m_model->setOption(QStringLiteral("intervalSeconds"), 59.5);
        QTRY_COMPARE(text(QStringLiteral("stepperLabel")), QStringLiteral("1 image toutes les 59 s"));
        click(find(QStringLiteral("stepperUp")));
        QTRY_COMPARE(m_model->options().number(QStringLiteral("intervalSeconds")), 60.0);
        QVERIFY(!find(QStringLiteral("stepperUp"))->isEnabled());
    }

    // A tool the remote catalog announces but that is not there yet shows its banner alone, and
    // nothing runs it: neither "GO" nor Ctrl+Return.
    void announcedToolOnlyShowsItsBanner() {
        closeMainWindow();
        openMainWindow(TestSupport::RemoteServer::defaultDocument(u"catalog"_s, u"stable"_s));
        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        m_model->replacePendingFiles({makeFile(QStringLiteral("contract.pdf"))});
        open(QStringLiteral("remote-soon"));
        QCOMPARE(shownSections(), QStringList{QStringLiteral("soon")});
        QVERIFY(!goButton()->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Return, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(finished.size(), 0);
    }

    // A merge's files take the order the user gives them: the up and down buttons (the moved
    // file's button keeps the keyboard focus, so that it can go on moving it), a drag, or the
    // session directly. Files the tool cannot use keep their places among the pending ones.
    void mergeFilesCanBeReordered() {
        const QUrl a = makeFile(QStringLiteral("a.pdf")), notes = makeFile(QStringLiteral("notes.txt"));
        const QUrl b = makeFile(QStringLiteral("b.pdf")), c = makeFile(QStringLiteral("c.pdf"));
        m_model->replacePendingFiles({a, notes, b, c});
        open(QStringLiteral("pdf-merge"));
        const auto rowNames = [this] {
            QStringList names;
            for (QQuickItem *row : all(QStringLiteral("compatibleFileRow")))
                names << row->property("fileName").toString();
            return names;
        };
        const auto pendingNames = [this] {
            QStringList names;
            for (const DroppedFile &f : m_model->pendingFiles())
                names << QFileInfo(f.path()).fileName();
            return names;
        };
        QTRY_COMPARE(rowNames(), (QStringList{u"a.pdf"_s, u"b.pdf"_s, u"c.pdf"_s}));
        QVERIFY(!find(QStringLiteral("moveUpButton"))->isEnabled()); // the first row's

        click(all(QStringLiteral("moveDownButton")).value(0));
        QTRY_COMPARE(rowNames(), (QStringList{u"b.pdf"_s, u"a.pdf"_s, u"c.pdf"_s}));
        QCOMPARE(pendingNames(), (QStringList{u"b.pdf"_s, u"notes.txt"_s, u"a.pdf"_s, u"c.pdf"_s}));
        QTRY_VERIFY(m_window->activeFocusItem() &&
                    m_window->activeFocusItem()->objectName() == QLatin1String("moveDownButton"));
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_COMPARE(rowNames(), (QStringList{u"b.pdf"_s, u"c.pdf"_s, u"a.pdf"_s}));
        // At the bottom the focus moves to the row's other button.
        QTRY_VERIFY(m_window->activeFocusItem() &&
                    m_window->activeFocusItem()->objectName() == QLatin1String("moveUpButton"));
        QVERIFY(m_window->activeFocusItem()->property("visualFocus").toBool());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(rowNames(), (QStringList{u"b.pdf"_s, u"a.pdf"_s, u"c.pdf"_s}));

        // Dragging the last row up by two rows puts it first.
        QList<QQuickItem *> rows = all(QStringLiteral("compatibleFileRow"));
        // The rows the last move made are placed by the column's next layout pass.
        QTRY_VERIFY(rows[2]->y() > rows[1]->y() && rows[1]->y() > rows[0]->y());
        const QPoint from = centre(rows[2]);
        const QPoint to = centre(rows[0]);
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, from + (to - from) * step / 10);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
        QTRY_COMPARE(rowNames(), (QStringList{u"c.pdf"_s, u"b.pdf"_s, u"a.pdf"_s}));

        QVERIFY(m_model->session()->moveFile(0, 2));
        QTRY_COMPARE(rowNames(), (QStringList{u"b.pdf"_s, u"a.pdf"_s, u"c.pdf"_s}));
        QVERIFY(!m_model->session()->moveFile(0, 3));
        QCOMPARE(pendingNames(), (QStringList{u"b.pdf"_s, u"notes.txt"_s, u"a.pdf"_s, u"c.pdf"_s}));

        // Where the order changes nothing, the rows have no buttons.
        open(QStringLiteral("pdf-split"));
        QTRY_COMPARE(all(QStringLiteral("compatibleFileRow")).size(), 3);
        QVERIFY(all(QStringLiteral("moveUpButton")).isEmpty());
    }

    // "GO" follows the run permission: text typed, compatible files, soon tools.
    void goFollowsTheRunPermission() {
        open(QStringLiteral("json-formatter"));
        QVERIFY(!goButton()->isEnabled());
        typeInto(QStringLiteral("textEditor"), QStringLiteral("1"));
        QCOMPARE(m_model->options().text(), QStringLiteral("1"));
        QTRY_VERIFY(goButton()->isEnabled());

        open(QStringLiteral("uuid-generator"));
        QCOMPARE(m_model->options().text(), QString());
        QVERIFY(goButton()->isEnabled());

        // Only images: the PDF is left out of the list; the PNG makes the tool runnable.
        const QUrl pdf = makeFile(QStringLiteral("report.pdf"));
        const QUrl png = makeFile(QStringLiteral("photo.png"));
        m_model->replacePendingFiles({pdf, png});
        open(QStringLiteral("image-compress"));
        QList<QQuickItem *> rows = all(QStringLiteral("compatibleFileRow"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->property("fileName").toString(), QStringLiteral("photo.png"));
        QVERIFY(find(QStringLiteral("replaceFilesButton")));
        QVERIFY(!find(QStringLiteral("detailDropArea")));
        QVERIFY(goButton()->isEnabled());
        m_model->replacePendingFiles({pdf});
        QTRY_VERIFY(find(QStringLiteral("detailDropArea")));
        QVERIFY(all(QStringLiteral("compatibleFileRow")).isEmpty());
        QVERIFY(!goButton()->isEnabled());
        QCOMPARE(text(QStringLiteral("acceptedText")),
                 QStringLiteral("Acceptés : png, jpg, jpeg, webp, avif, tiff, tif, heic, heif, bmp, gif"));

        // An extension in capitals counts.
        m_model->replacePendingFiles({makeFile(QStringLiteral("IMG_0001.JPG"))});
        QTRY_COMPARE(all(QStringLiteral("compatibleFileRow")).size(), 1);
        QVERIFY(goButton()->isEnabled());

        // Any file: every pending file is listed; with none, the drop area says so.
        m_model->replacePendingFiles({pdf, png});
        open(QStringLiteral("hash-generator"));
        QCOMPARE(all(QStringLiteral("compatibleFileRow")).size(), 2);
        m_model->replacePendingFiles({});
        QTRY_COMPARE(text(QStringLiteral("acceptedText")), QStringLiteral("Acceptés : tout fichier"));
        QVERIFY(!goButton()->isEnabled());

        // PDF Sign runs on a PDF with its options at their defaults (the run then asks for a name,
        // a picture or a certificate).
        m_model->replacePendingFiles({makeFile(QStringLiteral("contract.pdf"))});
        open(QStringLiteral("pdf-sign"));
        QCOMPARE(shownSections(), (QStringList{QStringLiteral("files"), QStringLiteral("options")}));
        QVERIFY(goButton()->isEnabled());
    }

    // A developer tool's result shows its text, which "Copier" puts on the clipboard as one plain
    // text item; a failing run then shows the model's error instead.
    void runShowsResultThenError() {
        open(QStringLiteral("json-formatter"));
        typeInto(QStringLiteral("textEditor"), QStringLiteral("{\"b\":[1,2],\"a\":\"é\"}"));
        runAndWait();
        QVERIFY(m_model->lastResult());
        QTRY_VERIFY(find(QStringLiteral("resultBox")));
        const QString formatted = *m_model->lastResult()->text;
        QVERIFY(formatted.contains(u'\n'));
        QCOMPARE(text(QStringLiteral("resultText")), formatted);
        QCOMPARE(text(QStringLiteral("resultSummary")), m_model->lastResult()->summary);
        QVERIFY(!find(QStringLiteral("errorBox")));
        QVERIFY(all(QStringLiteral("outputRow")).isEmpty());

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        click(find(QStringLiteral("copyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), formatted);
        // The button says it was done, for a moment.
        QCOMPARE(text(QStringLiteral("copyButton")), QStringLiteral("Copié"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("copyButton")), QStringLiteral("Copier"), 4000);
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->formats(), QStringList{QStringLiteral("text/plain")});

        QQuickItem *editor = find(QStringLiteral("textEditor"));
        click(editor);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("{\"a\":"));
        QCOMPARE(m_model->options().text(), QStringLiteral("{\"a\":"));
        runAndWait();
        QVERIFY(m_model->errorMessage());
        QTRY_VERIFY(find(QStringLiteral("errorBox")));
        QCOMPARE(text(QStringLiteral("errorText")), *m_model->errorMessage());
        QVERIFY(m_model->errorMessage()->startsWith(QStringLiteral("JSON invalide")));
        QVERIFY(!find(QStringLiteral("resultBox")));
    }

    // A file tool's outputs get one row each, with "Ouvrir" and "Dossier".
    void fileRunShowsOutputRows() {
        const QUrl png = makePng(QStringLiteral("vacances.png"), QSize(40, 30));
        QVERIFY(!png.isEmpty());
        m_model->replacePendingFiles({png});
        open(QStringLiteral("image-resize"));
        typeInto(QStringLiteral("optionField"), QStringLiteral("20"));
        runAndWait();
        QVERIFY2(m_model->lastResult(), qPrintable(m_model->errorMessage().value_or(QString())));
        QCOMPARE(m_model->lastResult()->outputs.size(), 1);
        const QString output = m_model->lastResult()->outputs.first().toLocalFile();
        QCOMPARE(QImage(output).width(), 20);
        QTRY_COMPARE(all(QStringLiteral("outputRow")).size(), 1);
        QQuickItem *row = all(QStringLiteral("outputRow")).first();
        QCOMPARE(row->property("path").toString(), output);
        QCOMPARE(find(QStringLiteral("outputName"), row)->property("text").toString(), QFileInfo(output).fileName());
        QCOMPARE(find(QStringLiteral("openButton"), row)->property("text").toString(), QStringLiteral("Ouvrir"));
        QCOMPARE(find(QStringLiteral("revealButton"), row)->property("text").toString(), QStringLiteral("Dossier"));
        QVERIFY(!find(QStringLiteral("copyButton"))); // no text in this result

        // Its size beside its name, and the file itself when the row is dragged out.
        QCOMPARE(find(QStringLiteral("outputSize"), row)->property("text").toString(),
                 Formats::bytes(QFileInfo(output).size()));
        const QVariantMap dragged = QQmlProperty(row, QStringLiteral("Drag.mimeData"), qmlContext(row)).read().toMap();
        QCOMPARE(dragged.value(QStringLiteral("text/uri-list")).toString().trimmed(),
                 QUrl::fromLocalFile(output).toString(QUrl::FullyEncoded));
        QCOMPARE(QQmlProperty(row, QStringLiteral("Drag.supportedActions"), qmlContext(row)).read().toInt(),
                 int(Qt::CopyAction));

        // Without any opener on the desktop (as in the test session), the window says so instead of
        // doing nothing. Where one exists, whether it opens PNG files is the desktop's business.
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
            click(find(QStringLiteral("openButton"), row));
            // The notice shows over the window, outside the sheet.
            const auto notice = [this] {
                const QQuickItem *t = items(QStringLiteral("noticeText")).value(0);
                return t && t->isVisible() ? t->property("text").toString() : QString();
            };
            QTRY_COMPARE(notice(), QStringLiteral("Aucune application ne sait ouvrir ce type de fichier."));
            WindowTestCase::saveScreenshot(QStringLiteral("detail-open-notice"));
        }
    }

    // A folder tool's sheet asks for a folder: GO stays off until one is dropped; the run then
    // analyses it. "Choisir un dossier…" asks for a folder chooser.
    void folderSheetTakesAFolder() {
        open(QStringLiteral("folder-size-analyzer"));
        QCOMPARE(shownSections(), QStringList{QStringLiteral("folder")});
        QVERIFY(find(QStringLiteral("folderDropArea")));
        QVERIFY(!goButton()->isEnabled());

        makeFile(QStringLiteral("Projets/gros.bin"), QByteArray(4000, 'x'));
        makeFile(QStringLiteral("Projets/petit.bin"), QByteArray(10, 'y'));
        dropFiles(find(QStringLiteral("folderDropArea")),
                  {QUrl::fromLocalFile(m_files->filePath(QStringLiteral("Projets")))});
        QTRY_COMPARE(all(QStringLiteral("folderRow")).size(), 1);
        QVERIFY(!find(QStringLiteral("folderDropArea")));
        QVERIFY(goButton()->isEnabled());
        runAndWait();
        QVERIFY2(m_model->lastResult(), qPrintable(m_model->errorMessage().value_or(QString())));
        QTRY_VERIFY(find(QStringLiteral("resultText")));
        QVERIFY(text(QStringLiteral("resultText")).contains(QStringLiteral("gros.bin")));

        QSignalSpy requested(m_model.get(), &AppModel::importFolderRequested);
        click(find(QStringLiteral("replaceFolderButton")));
        QTRY_COMPARE(requested.size(), 1);
        // No chooser portal on this test bus: the built-in panel opens, listing folders only.
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("importDialog"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(dialog->property("foldersOnly").toBool());
        // A folder without sub-folders lists nothing, yet it can be chosen: the folder shown.
        QDir(m_files->path()).mkpath(QStringLiteral("Vide"));
        QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, m_files->filePath(QStringLiteral("Vide"))));
        QQuickItem *openButton = find(QStringLiteral("importOpen"), m_window->contentItem());
        QTRY_VERIFY(find(QStringLiteral("importEmpty"), m_window->contentItem()));
        QVERIFY(openButton->isEnabled());
        QCOMPARE(openButton->property("text").toString(), QStringLiteral("Choisir ce dossier"));
        click(openButton);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(m_model->pendingFiles().size(), 1);
        QCOMPARE(m_model->pendingFiles().first().path(), m_files->filePath(QStringLiteral("Vide")));
    }

    // The built-in chooser over a sheet: the tool's types only (then "Tous les fichiers"), the
    // keyboard in the list at every opening with a visible current row, Tab round the whole panel
    // and back to the list, and the focus back on "Parcourir…" after.
    void builtInChooserFiltersAndKeyboard() {
        QDir(m_files->path()).mkpath(QStringLiteral("pick/sous-dossier"));
        makeFile(QStringLiteral("pick/clip.mp4"));
        makeFile(QStringLiteral("pick/photo.png"));
        for (int i = 0; i < 40; ++i)
            makeFile(QStringLiteral("pick/rush%1.MOV").arg(i, 2, 10, QLatin1Char('0')));
        open(QStringLiteral("video-compress"));
        QQuickItem *root = m_window->contentItem();
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("importDialog"));
        QVERIFY(dialog);
        const auto rows = [&] {
            QStringList names;
            for (const QVariant &e : dialog->property("entries").toList())
                names << e.toMap().value(QStringLiteral("name")).toString();
            return names;
        };
        for (int opening = 0; opening < 2; ++opening) {
            QQuickItem *browse = find(QStringLiteral("browseButton"));
            browse->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(m_window, Qt::Key_Space);
            QTRY_VERIFY(dialog->property("opened").toBool());
            const QVariantList filters = dialog->property("filters").toList();
            QCOMPARE(filters.size(), 2);
            QVERIFY(filters.first()
                        .toMap()
                        .value(QStringLiteral("name"))
                        .toString()
                        .startsWith(QStringLiteral("Video Compress (mov, mp4, m4v")));
            QCOMPARE(filters.last().toMap().value(QStringLiteral("name")).toString(),
                     QStringLiteral("Tous les fichiers"));
            QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, m_files->filePath(QStringLiteral("pick"))));
            QTRY_COMPARE(focusName(), QStringLiteral("importList"));
            QCOMPARE(rows().size(), 42); // the folder, clip.mp4 and the 40 rushes: no PNG
            QVERIFY(!rows().contains(QStringLiteral("photo.png")));
            QTest::keyClick(m_window, Qt::Key_Down);
            QQuickItem *list = find(QStringLiteral("importList"), root);
            QCOMPARE(list->property("currentIndex").toInt(), 1);
            auto *current = qvariant_cast<QQuickItem *>(list->property("currentItem"));
            QVERIFY(current);
            QCOMPARE(current->property("border").value<QObject *>()->property("width").toInt(), 2);

            // The mouse wheel scrolls the long list, though the panel sits over a modal sheet.
            if (opening == 0) {
                QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
                const QPoint at = centre(list);
                QWheelEvent wheel(at, m_window->mapToGlobal(at), {}, {0, -360}, Qt::NoButton, {}, Qt::NoScrollPhase,
                                  false);
                QCoreApplication::sendEvent(m_window, &wheel);
                QTRY_VERIFY(list->property("contentY").toReal() > list->property("originY").toReal());
            }

            // Tab goes round every control and comes back to the list.
            QStringList stops;
            for (int i = 0; i < 8 && (stops.isEmpty() || stops.last() != QStringLiteral("importList")); ++i) {
                QTest::keyClick(m_window, Qt::Key_Tab);
                stops << focusName();
            }
            QCOMPARE(stops.last(), QStringLiteral("importList"));
            for (const char *stop : {"importCancel", "parentFolderButton", "homeFolderButton", "importFilter"})
                QVERIFY2(stops.contains(QLatin1String(stop)), qPrintable(stops.join(u',')));

            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QTRY_COMPARE(m_window->activeFocusItem(), browse);
        }
        // "Tous les fichiers" shows the PNG too.
        click(find(QStringLiteral("browseButton")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, m_files->filePath(QStringLiteral("pick"))));
        dialog->setProperty("filterIndex", 1);
        QTRY_VERIFY(rows().contains(QStringLiteral("photo.png")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // While a run is under way: the bar shows, indeterminate at 0, and "GO" stays "GO" and
    // enabled (a second GO queues one more run of the tool).
    void footerDuringARun() {
        open(QStringLiteral("uuid-generator"));
        QVERIFY(!find(QStringLiteral("runProgress")));
        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        m_model->run(); // the outcome comes back through the event loop, not before
        QQuickItem *bar = find(QStringLiteral("runProgress"));
        QVERIFY(bar);
        QVERIFY(bar->property("indeterminate").toBool());
        QCOMPARE(text(QStringLiteral("goButton")), QStringLiteral("GO"));
        QVERIFY(goButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QTRY_VERIFY(!find(QStringLiteral("runProgress")));
        QCOMPARE(text(QStringLiteral("goButton")), QStringLiteral("GO"));
        QVERIFY(!find(QStringLiteral("cancelButton")));
    }

    // "Annuler" shows while a run goes, reachable from the keyboard; the button, or Escape,
    // stops the run: the sheet stays, its error box says "Traitement annulé.", no result shows
    // and the history records nothing.
    void cancelStopsTheRun_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("keyboard") << "keyboard";
    }
    void cancelStopsTheRun() {
        QFETCH(QString, how);
        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        startLongRun();
        QQuickItem *cancel = find(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        QCOMPARE(cancel->property("text").toString(), QStringLiteral("Annuler"));
        QVERIFY(cancel->activeFocusOnTab());
        if (how == QLatin1String("button")) {
            click(cancel);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(m_window, Qt::Key_Escape);
        } else {
            cancel->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(cancel->property("visualFocus").toBool());
            QTest::keyClick(m_window, Qt::Key_Space);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(m_model->errorMessage(), std::optional<QString>(QStringLiteral("Traitement annulé.")));
        QTRY_VERIFY(find(QStringLiteral("errorBox")));
        QCOMPARE(text(QStringLiteral("errorText")), QStringLiteral("Traitement annulé."));
        QVERIFY(!find(QStringLiteral("resultBox")));
        QVERIFY(!find(QStringLiteral("cancelButton")));
        QVERIFY(!find(QStringLiteral("runProgress")));
        QVERIFY(m_model->history()->items().isEmpty());
        // The sheet stays open; Escape closes it again once nothing runs.
        QVERIFY(m_model->presentedTool());
        QVERIFY(sheet());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->presentedTool());
    }

    // Files dropped on the sheet's drop area replace the pending ones, in drop order, and open
    // no suggestions.
    void dropReplacesPendingFiles() {
        m_model->replacePendingFiles({makeFile(QStringLiteral("old.pdf"))});
        open(QStringLiteral("image-convert"));
        QQuickItem *area = find(QStringLiteral("detailDropArea"));
        QVERIFY(area);
        const QList<QUrl> dropped{makeFile(QStringLiteral("c.png")), makeFile(QStringLiteral("a.txt")),
                                  makeFile(QStringLiteral("b.jpg"))};
        dropFiles(area, dropped);
        QTRY_COMPARE(m_model->pendingFiles().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_model->pendingFiles().at(i).url, dropped.at(i));
        QVERIFY(!m_model->showSuggestions());
        QVERIFY(m_model->presentedTool());
        QTRY_COMPARE(all(QStringLiteral("compatibleFileRow")).size(), 2);
        QCOMPARE(all(QStringLiteral("compatibleFileRow")).at(0)->property("fileName").toString(),
                 QStringLiteral("c.png"));
        QCOMPARE(all(QStringLiteral("compatibleFileRow")).at(1)->property("fileName").toString(),
                 QStringLiteral("b.jpg"));
    }

    // "Parcourir…" opens the file chooser over the sheet; the files chosen replace the tool's
    // files and the sheet stays, without suggestions.
    void browseReplacesPendingFiles() {
        m_model->replacePendingFiles({makeFile(QStringLiteral("old.pdf"))});
        open(QStringLiteral("image-convert"));
        QSignalSpy requested(m_model.get(), &AppModel::importFilesRequested);
        click(find(QStringLiteral("browseButton")));
        QTRY_COMPARE(requested.size(), 1);
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("importDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        makeFile(QStringLiteral("pick/photo.png"));
        QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, m_files->filePath(QStringLiteral("pick"))));
        QMetaObject::invokeMethod(dialog, "toggle", Q_ARG(QVariant, 0), Q_ARG(QVariant, false));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(m_model->pendingFiles().size(), 1);
        QCOMPARE(m_model->pendingFiles().first().path(), m_files->filePath(QStringLiteral("pick/photo.png")));
        QVERIFY(!m_model->showSuggestions());
        QVERIFY(m_model->presentedTool());
        QTRY_COMPARE(all(QStringLiteral("compatibleFileRow")).size(), 1);
        QVERIFY(goButton()->isEnabled());
    }

    // Files dragged over the sheet anywhere but its drop area, or over the dimmed window around
    // it, reach nothing behind it (the home screen's drop area would open the suggestions).
    void dropOutsideTheDropAreaIsIgnored() {
        open(QStringLiteral("image-convert"));
        QMimeData mime;
        mime.setUrls({makeFile(QStringLiteral("x.png"))});
        const QQuickItem *view = sheet();
        const QPoint onSheet = centre(find(QStringLiteral("toolName")));
        const QPoint besideSheet = view->mapToScene(QPointF(view->width() + 40, 120)).toPoint();
        for (const QPoint at : {besideSheet, onSheet}) {
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(m_window, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(m_window, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(m_window, &drop);
            QTest::qWait(100);
            QVERIFY(!m_model->showSuggestions());
            QVERIFY(m_model->pendingFiles().isEmpty());
            QVERIFY(m_model->presentedTool());
        }
    }

    // The keyboard starts in the sheet's first field: the editor of a text tool, GO when the tool
    // can run, else the first control ("Parcourir…" of a file tool without files).
    void keyboardStartsInTheFirstField_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("focused");
        QTest::newRow("text tool") << "json-formatter" << false << "textEditor";
        QTest::newRow("file tool with a file") << "pdf-compress" << true << "goButton";
        QTest::newRow("file tool without files") << "pdf-compress" << false << "browseButton";
    }
    void keyboardStartsInTheFirstField() {
        QFETCH(QString, tool);
        QFETCH(bool, withFile);
        QFETCH(QString, focused);
        if (withFile)
            m_model->replacePendingFiles({makeFile(QStringLiteral("report.pdf"))});
        open(tool);
        const auto focusName = [&] {
            for (QQuickItem *i = m_window->activeFocusItem(); i; i = i->parentItem())
                if (!i->objectName().isEmpty())
                    return i->objectName();
            return QStringLiteral("<none>");
        };
        QTRY_COMPARE(focusName(), focused);
        // A button reached so shows its focus.
        if (focused == QLatin1String("goButton"))
            QVERIFY(goButton()->property("visualFocus").toBool());
    }

    // Every stop of the Tab order on a sheet shows a 2-pixel ring (its own, or the shared one
    // of Qt's plain controls), "Remplacer les fichiers…" included; closing the sheet gives the
    // focus back, visibly, to the card that opened it.
    void focusIsVisibleAndComesBack() {
        m_model->setSelectionKey(QStringLiteral("images"));
        QQuickItem *card = nullptr;
        QTRY_VERIFY([&] {
            QList<QQuickItem *> cards;
            collect(m_window->contentItem(), QStringLiteral("toolCard_image-convert"), cards);
            return !cards.isEmpty();
        }());
        {
            QList<QQuickItem *> cards;
            collect(m_window->contentItem(), QStringLiteral("toolCard_image-convert"), cards);
            for (QQuickItem *c : std::as_const(cards))
                if (c->isVisible())
                    card = c;
        }
        QVERIFY(card);
        card->forceActiveFocus(Qt::TabFocusReason);
        m_model->replacePendingFiles({makePng(QStringLiteral("a.png"), {8, 8})});
        open(QStringLiteral("image-convert"));
        QTest::qWait(50);
        const auto ringOf = [&](QQuickItem *item) -> QQuickItem * {
            QList<QQuickItem *> rings;
            collect(item, QStringLiteral("focusRing"), rings);
            for (QQuickItem *r : std::as_const(rings))
                if (r->isVisible())
                    return r;
            QList<QQuickItem *> shared;
            collect(m_window->contentItem(), QStringLiteral("sharedFocusRing"), shared);
            for (QQuickItem *r : std::as_const(shared))
                if (r->isVisible() && QQmlProperty::read(r, QStringLiteral("target")).value<QQuickItem *>() == item)
                    return r;
            return nullptr;
        };
        QStringList stops, withoutRing;
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem *focused = m_window->activeFocusItem();
            QVERIFY(focused);
            const QString name = focused->objectName().isEmpty()
                                     ? QString::fromLatin1(focused->metaObject()->className())
                                     : focused->objectName();
            if (stops.contains(name))
                break;
            stops << name;
            QTest::qWait(20);
            // Text fields show their caret instead.
            if (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"))
                continue;
            QQuickItem *ring = ringOf(focused);
            if (!ring || ring->property("border").value<QObject *>()->property("width").toInt() != 2)
                withoutRing << name;
        }
        QVERIFY2(stops.contains(QStringLiteral("replaceFilesButton")), qPrintable(stops.join(u',')));
        QVERIFY2(withoutRing.isEmpty(), qPrintable(withoutRing.join(u',')));

        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!m_model->presentedTool());
        QTRY_COMPARE(m_window->activeFocusItem(), card);
        QTRY_VERIFY(ringOf(card));
    }

    // Tab leaves the editor without typing; Ctrl+Tab types a tab character.
    void tabLeavesTheEditor() {
        open(QStringLiteral("json-formatter"));
        QQuickItem *editor = find(QStringLiteral("textEditor"));
        QTRY_VERIFY(editor->hasActiveFocus());
        typeText(QStringLiteral("a"));
        QTest::keyClick(m_window, Qt::Key_Tab, Qt::ControlModifier);
        typeText(QStringLiteral("b"));
        QCOMPARE(m_model->options().text(), QStringLiteral("a\tb"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY(!editor->hasActiveFocus());
        QCOMPARE(m_model->options().text(), QStringLiteral("a\tb"));
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QVERIFY(editor->hasActiveFocus());
    }

    // Ctrl+Return runs the tool only while "GO" is enabled, also from inside the editor.
    void ctrlReturnRunsOnlyWhenEnabled() {
        QSignalSpy finished(m_model.get(), &AppModel::runFinished);
        open(QStringLiteral("json-formatter"));
        click(find(QStringLiteral("textEditor")));
        QTest::keyClick(m_window, Qt::Key_Return, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!m_model->isRunning());

        typeText(QStringLiteral("[1]"));
        QTest::keyClick(m_window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(m_model->lastResult());
        QCOMPARE(m_model->options().text(), QStringLiteral("[1]")); // the shortcut typed no newline

        // A file tool without a file it can use keeps "GO" disabled.
        m_model->replacePendingFiles({makeFile(QStringLiteral("notes.txt"))});
        open(QStringLiteral("pdf-merge"));
        QVERIFY(!goButton()->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Return, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
    }

    // "Fermer" and the close symbol dismiss the sheet; the options and files stay in the model.
    void closingKeepsTheModel() {
        open(QStringLiteral("json-formatter"));
        typeInto(QStringLiteral("textEditor"), QStringLiteral("[]"));
        click(find(QStringLiteral("detailCloseButton")));
        QTRY_VERIFY(!m_model->presentedTool());
        QCOMPARE(m_model->options().text(), QStringLiteral("[]"));
        open(QStringLiteral("base64"));
        QCOMPARE(m_model->options().text(), QString()); // opening again starts fresh
        click(find(QStringLiteral("closeIconButton")));
        QTRY_VERIFY(!m_model->presentedTool());
    }

    // Not an assertion of looks: screenshots for a person to check, light then dark.
    void screenshots() {
        inLightAndDark([&](const QString &scheme) {
            open(QStringLiteral("json-formatter"));
            typeInto(QStringLiteral("textEditor"), QStringLiteral("{\"projet\":\"Tobrix\",\"outils\":[1,2,3]}"));
            runAndWait();
            saveScreenshot(QStringLiteral("detail-json-formatter-") + scheme);

            m_model->replacePendingFiles({makePng(QStringLiteral("vacances à la mer.png"), QSize(64, 48))});
            open(QStringLiteral("image-resize"));
            saveScreenshot(QStringLiteral("detail-image-resize-") + scheme);
            typeInto(QStringLiteral("optionField"), QStringLiteral("32"));
            runAndWait();
            saveScreenshot(QStringLiteral("detail-image-resize-result-") + scheme);

            open(QStringLiteral("image-compress"));
            saveScreenshot(QStringLiteral("detail-image-compress-") + scheme);
            open(QStringLiteral("watermark"));
            saveScreenshot(QStringLiteral("detail-watermark-") + scheme);
            m_model->replacePendingFiles({});
            open(QStringLiteral("extract-frames"));
            saveScreenshot(QStringLiteral("detail-extract-frames-") + scheme);
            open(QStringLiteral("lorem-ipsum"));
            saveScreenshot(QStringLiteral("detail-lorem-ipsum-") + scheme);
            open(QStringLiteral("folder-size-analyzer"));
            saveScreenshot(QStringLiteral("detail-folder-empty-") + scheme);
            makeFile(QStringLiteral("Mes projets/rapport annuel.pdf"), QByteArray(250000, 'x'));
            makeFile(QStringLiteral("Mes projets/notes.txt"), QByteArray(1200, 'y'));
            m_model->replacePendingFiles({QUrl::fromLocalFile(m_files->filePath(QStringLiteral("Mes projets")))});
            runAndWait();
            saveScreenshot(QStringLiteral("detail-folder-result-") + scheme);
            open(QStringLiteral("archive-creator"));
            runAndWait();
            saveScreenshot(QStringLiteral("detail-archive-result-") + scheme);
            m_model->replacePendingFiles({});
            open(QStringLiteral("json-formatter"));
            typeInto(QStringLiteral("textEditor"), QStringLiteral("{\"a\":"));
            runAndWait();
            saveScreenshot(QStringLiteral("detail-json-error-") + scheme);

            m_model->replacePendingFiles({});
            open(QStringLiteral("trim-video"));
            saveScreenshot(QStringLiteral("detail-trim-video-") + scheme);

            open(QStringLiteral("pdf-sign"));
            saveScreenshot(QStringLiteral("detail-pdf-sign-") + scheme);

            m_model->replacePendingFiles({makeFile(QStringLiteral("rapport annuel.pdf")),
                                          makeFile(QStringLiteral("annexes.pdf")),
                                          makeFile(QStringLiteral("couverture.pdf"))});
            open(QStringLiteral("pdf-merge"));
            QTRY_COMPARE(all(QStringLiteral("moveDownButton")).size(), 3);
            all(QStringLiteral("moveDownButton")).value(1)->forceActiveFocus(Qt::TabFocusReason);
            saveScreenshot(QStringLiteral("detail-pdf-merge-") + scheme);
            m_model->replacePendingFiles({});

            open(QStringLiteral("speak-to-text"));
            saveScreenshot(QStringLiteral("detail-speak-to-text-") + scheme);

            // A run under way, with "Annuler": grabbed at once, while it lasts. Then a run stopped
            // as soon as it starts.
            QSignalSpy finished(m_model.get(), &AppModel::runFinished);
            startLongRun();
            saveScreenshot(QStringLiteral("detail-running-") + scheme, false);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
            m_model->run();
            m_model->cancel();
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
            saveScreenshot(QStringLiteral("detail-cancelled-") + scheme);
        });
    }
};

QTEST_MAIN(TestToolDetail)
#include "tst_tooldetail.moc"
