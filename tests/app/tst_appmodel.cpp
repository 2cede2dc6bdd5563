/*
 * Drives the application model the way the window would, but without one, and checks what each
 * step leaves behind. Each test slot builds its own AppModel through makeModel, on a settings file
 * and a cache of its own under one temporary home. The slot then drops files, opens tools, sets
 * options, runs, cancels or submits requests, and checks the stores, the tool session, the list
 * models and the signals. Runs and network answers arrive through the event loop, so the slots
 * wait on QSignalSpy or QTest::qWait before they read the outcome. Remote calls go to a loopback
 * RemoteServer, or to a closed port when no answer is wanted.
 */
#include "app/appmodel.h"
#include "app/popular.h"
#include "app/toollistmodel.h"
#include "app/tooltables.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "support/aiproviders.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

using TestSupport::RemoteServer;
using namespace Qt::Literals::StringLiterals;

namespace {

using TestSupport::ids;

} // namespace

class TestAppModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Numbers the folders of each model, so that settings, recents and caches never carry over
    // from one test to the next. damagedSettingsFileStartsEmpty also counts on it to keep its own
    // folders apart.
    int m_case = 0;

    // A model on its own defaults file and cache, talking to `base` (a closed port by default).
    std::unique_ptr<AppModel> makeModel(const QString &base = QStringLiteral("http://127.0.0.1:9")) {
        // Incremented once, before both paths are built, so the settings file and the cache share
        // one number: the third model gets case3/Tobrix.conf and case3/cache.
        ++m_case;
        RemoteSetup setup;
        setup.apiBase = base;
        setup.cacheDir = m_home.filePath(QStringLiteral("case%1/cache").arg(m_case));
        // A short timeout of 400 ms bounds how long a request that gets no answer can hold a test
        // up.
        setup.timeoutMs = 400;
        return std::make_unique<AppModel>(Defaults(m_home.filePath(QStringLiteral("case%1/Tobrix.conf").arg(m_case))),
                                          setup);
    }

    // Writes `bytes` under files/ in the temporary home and returns the file's URL. The content
    // only matters where a caller passes its own, as dropToHistory does with "{}".
    QUrl file(const QString &name, const QByteArray &bytes = "contenu") {
        return QUrl::fromLocalFile(TestSupport::writeFile(m_home.filePath(QStringLiteral("files/") + name), bytes));
    }

    // The model's list is the groups' tools one after the other, each group ready before "soon".
    static void checkOrder(const AppModel &model, const QList<ToolDefinition> &tools) {
        // Concatenates the tools of every suggestion group in group order, so the result can be
        // compared with the flat list.
        QList<ToolDefinition> joined;
        for (const QVariant &g : model.suggestionGroups()) {
            const auto *list = qvariant_cast<ToolListModel *>(g.toMap().value(QStringLiteral("tools")));
            QVERIFY(list);
            // Each adjacent pair passes unless a tool that is not ready is followed by one that is
            // not soon. For example, ready then soon passes, while soon then ready fails the
            // check.
            for (qsizetype i = 1; i < list->tools().size(); ++i) {
                const auto &a = list->tools()[i - 1];
                const auto &b = list->tools()[i];
                QVERIFY2(a.status == ToolStatus::ready || b.status == ToolStatus::soon, qPrintable(a.id + " " + b.id));
            }
            joined << list->tools();
        }
        // Equality with `tools` means the groups together neither drop, add nor reorder any
        // suggested tool.
        QVERIFY(joined == tools);
    }

private Q_SLOTS:
    void initTestCase() {
        // Runs once, before any model is built, so that every model and every standard location
        // the tests read lives under the temporary home.
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
    }

    // A new model opens on Home, with nothing pending or presented, no running tool, no open sheet
    // and default options. Its history store is parented to the model, so the model owns it.
    void startsAsTabled() {
        auto model = makeModel();
        QCOMPARE(model->selection(), NavItem(NavItem::Kind::home));
        QVERIFY(model->pendingFiles().isEmpty());
        QVERIFY(!model->presentedTool() && !model->lastResult() && !model->errorMessage());
        QCOMPARE(model->options(), ToolOptions());
        QVERIFY(!model->isRunning() && !model->showSuggestions() && !model->showCommandPalette());
        QVERIFY(model->suggestedTools().isEmpty());
        QCOMPARE(model->history()->parent(), model.get());

        QSignalSpy changed(model.get(), &AppModel::selectionChanged);
        model->setSelectionKey(QStringLiteral("category:pdf"));
        QCOMPARE(model->selection(), NavItem(ToolCategory::pdf));
        model->setSelection(NavItem(ToolCategory::pdf));
        model->setSelectionKey(QStringLiteral("category:Audio"));
        // Only the first key changed the selection. Selecting the same category again emits
        // nothing, and "category:Audio" with a capital A leaves the selection as it was.
        QCOMPARE(changed.size(), 1);
        QVERIFY(NavItem(ToolCategory::pdf) != NavItem(ToolCategory::audio));
    }

    // A settings file that is not INI at all, or cut in the middle of a value, starts the model
    // with empty stores.
    void damagedSettingsFileStartsEmpty() {
        // 4096 bytes of a fixed arithmetic pattern: not INI, and the same on every run, so a
        // failure repeats exactly.
        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage += char((i * 7919) % 251);
        // The second content has a valid INI header, but each store's value is cut off partway
        // through its typed form.
        const QList<QByteArray> files{
            garbage, "[General]\ntobrix.history.v1=@ByteArray([{\\\"id\\\":\ntobrix.recent.v1=@Variant(\\0\\0\n"
                     "tobrix.favorites.v1=@DateTime(\\0)\ntobrix.lastSync=@Point(\ntobrix.channel=@Invalid(\n"};
        // Each damaged file gets a fresh "damagedN" folder: the pre-increment in the settings path
        // comes first, so the cache path reuses the same number.
        for (const QByteArray &content : files) {
            const QString path =
                TestSupport::writeFile(m_home.filePath(QStringLiteral("damaged%1/Tobrix.conf").arg(++m_case)), content);
            RemoteSetup setup;
            setup.apiBase = QStringLiteral("http://127.0.0.1:9");
            setup.cacheDir = m_home.filePath(QStringLiteral("damaged%1/cache").arg(m_case));
            // Built directly rather than through makeModel, because the damaged settings file has
            // to exist before the model reads it.
            AppModel model(Defaults(path), setup);
            QVERIFY(model.history()->items().isEmpty());
            QVERIFY(model.favorites()->favoriteIDs().isEmpty());
            QVERIFY(model.favorites()->recentIDs().isEmpty());
            QVERIFY(!model.remote()->lastSync());
            QCOMPARE(model.remote()->channel(), ReleaseChannel::stable);
            // After starting empty, the stores still work: opening a tool records it as the only
            // recent one.
            model.openTool(QStringLiteral("json-formatter"));
            QCOMPARE(model.favorites()->recentIDs(), QStringList{"json-formatter"});
        }
    }

    void dropSuggestsTools_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("last");
        // A folder plus a PDF: the PDF tools, the folder tools and hash-generator (for the file),
        // with summarize-file expected last.
        QTest::newRow("folder and pdf") << QStringList{"dossier/", "doc.pdf"} << QStringList{"pdf"} << "summarize-file";
        // A folder's name may look like a file's: "photos.png/" is still a folder.
        QTest::newRow("folder alone") << QStringList{"photos.png/"} << QStringList{} << QString();
        // An extension no tool accepts still gets hash-generator, which is then the only
        // suggestion and therefore the last.
        QTest::newRow("unknown extension") << QStringList{"notes.zzq"} << QStringList{} << "hash-generator";
        // Extensions are matched without regard to case, and two PDFs suggest each PDF tool only
        // once.
        QTest::newRow("upper-case extension, twice")
            << QStringList{"A.PDF", "b.pdf"} << QStringList{"pdf"} << "summarize-file";
        // An empty `last` skips the check on the final suggestion.
        QTest::newRow("image and video") << QStringList{"p.png", "v.mp4"} << QStringList{"png", "mp4"} << QString();
    }

    void dropSuggestsTools() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, extensions);
        QFETCH(QString, last);
        auto model = makeModel();
        QList<QUrl> urls;
        for (const QString &name : names) {
            // A name ending in a slash becomes a real folder. chopped(1) drops the slash, so the
            // URL names "photos.png" as a folder.
            if (name.endsWith(u'/')) {
                QDir().mkpath(m_home.filePath(QStringLiteral("files/") + name));
                urls << QUrl::fromLocalFile(m_home.filePath(QStringLiteral("files/") + name.chopped(1)));
            } else {
                urls << file(name);
            }
        }
        QSignalSpy pending(model.get(), &AppModel::pendingFilesChanged);
        model->handleDrop(urls);
        // The whole drop emits pendingFilesChanged once, however many URLs it carries.
        QCOMPARE(pending.size(), 1);
        QCOMPARE(model->pendingFiles().size(), names.size());
        QVERIFY(model->showSuggestions());

        const QList<ToolDefinition> suggested = model->suggestedTools();
        // A drop containing a folder adds the folder tools; a drop with at least one plain file
        // adds hash-generator.
        const bool anyFolder =
            std::any_of(names.cbegin(), names.cend(), [](const QString &n) { return n.endsWith(u'/'); });
        const bool anyFile =
            !std::all_of(names.cbegin(), names.cend(), [](const QString &n) { return n.endsWith(u'/'); });
        QStringList expected;
        // The expected list is built from the registry: every tool that accepts one of the dropped
        // extensions, or that takes folders when a folder was dropped, listed once each.
        for (const auto &t : ToolRegistry::all()) {
            for (const QString &ext : extensions)
                if (t.acceptedExtensions.contains(ext) && !expected.contains(t.id))
                    expected << t.id;
            if (anyFolder && ToolTables::takesFolders(t) && !expected.contains(t.id))
                expected << t.id;
        }
        // Any file can be fingerprinted; a folder cannot.
        if (anyFile && !expected.contains(QStringLiteral("hash-generator")))
            expected << QStringLiteral("hash-generator");
        if (anyFolder)
            QVERIFY(expected.contains(u"folder-size-analyzer"_s) && expected.contains(u"archive-creator"_s));
        QStringList got = ids(suggested);
        QCOMPARE(got.size(), expected.size()); // no duplicates
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        // Also proves the groups, read one after another, give exactly suggestedTools in the same
        // order.
        checkOrder(*model, suggested);
        if (!last.isEmpty())
            QCOMPARE(suggested.last().id, last);
    }

    // An empty drop neither replaces the one pending file nor reopens the suggestions that were
    // just hidden.
    void emptyDropChangesNothing() {
        auto model = makeModel();
        model->handleDrop({file(QStringLiteral("a.pdf"))});
        model->setShowSuggestions(false);
        model->handleDrop({});
        QCOMPARE(model->pendingFiles().size(), 1);
        QVERIFY(!model->showSuggestions());
    }

    // Image tools keep the dropped PNG, hash-generator takes any file, and the text tool clears
    // what was pending. outputFormat goes back to the new tool's default ("png") or to nothing at
    // all.
    void openToolStartsFresh_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariant>("outputFormat");
        QTest::addColumn<int>("pendingAfter");
        QTest::newRow("image-convert") << "image-convert" << QVariant(QStringLiteral("png")) << 1;
        QTest::newRow("hash-generator, no outputs") << "hash-generator" << QVariant() << 1;
        QTest::newRow("text tool clears files") << "json-formatter" << QVariant() << 0;
    }

    void openToolStartsFresh() {
        QFETCH(QString, tool);
        QFETCH(QVariant, outputFormat);
        QFETCH(int, pendingAfter);
        auto model = makeModel();
        // The options of the tool open before: its own names and types only.
        model->openTool(QStringLiteral("image-convert"));
        model->handleDrop({file(QStringLiteral("photo.png"))});
        model->setShowCommandPalette(true);
        // setOption checks both the name and the type: an integer for "quality" is taken, a word
        // for it is refused, and an unknown name is refused too.
        QVERIFY(model->setOption(QStringLiteral("quality"), 12));
        QVERIFY(model->setOption(QStringLiteral("outputFormat"), QStringLiteral("webp")));
        QVERIFY(!model->setOption(QStringLiteral("quality"), QStringLiteral("beaucoup")));
        QVERIFY(!model->setOption(QStringLiteral("nope"), 1));
        QCOMPARE(model->options().integer(QStringLiteral("quality")), 12);

        model->openTool(tool);
        QCOMPARE(model->presentedTool()->id, tool);
        // The new tool's defaults from ToolRunner replace the earlier values, even when the same
        // tool is reopened: the 12 set above does not survive.
        QCOMPARE(model->options().value(QStringLiteral("quality")),
                 ToolRunner::optionsFor(tool).value(QStringLiteral("quality")));
        QCOMPARE(model->options().value(QStringLiteral("outputFormat")), outputFormat);
        QCOMPARE(model->pendingFiles().size(), pendingAfter);
        // Opening a tool hides both the suggestions and the command palette, records the tool as
        // the most recent, and opens the session on it.
        QVERIFY(!model->showSuggestions() && !model->showCommandPalette());
        QCOMPARE(model->favorites()->recentIDs().first(), tool);
        QVERIFY(model->session()->isOpen());
        QCOMPARE(model->session()->toolId(), tool);
    }

    // Files passed to openTool replace the pending list instead of adding to it: only b.jpg
    // remains.
    void openToolWithFilesReplacesPending() {
        auto model = makeModel();
        model->handleDrop({file(QStringLiteral("a.png"))});
        const DroppedFile other = FileInspector::inspect(file(QStringLiteral("b.jpg")));
        model->openTool(*ToolRegistry::tool(QStringLiteral("image-convert")), {other});
        QCOMPARE(model->pendingFiles(), QList<DroppedFile>{other});
    }

    void toolsListBuiltInsThenRemoteExtras() {
        RemoteServer server;
        auto model = makeModel(server.base());
        QSignalSpy finished(model->remote(), &RemotePlatform::syncFinished);
        // The category grid's list follows the selection, then the remote extras as they come.
        model->setSelection(NavItem(ToolCategory::web));
        // Before any sync, the web category's grid lists only the built-in tools.
        QCOMPARE(model->categoryTools()->ids(), ids(ToolRegistry::tools(ToolCategory::web)));
        // appeared starts the remote sync against the loopback server. That server's catalogue is
        // expected to add remote-stable to web and remote-soon to freelance, each after the
        // built-in tools.
        model->appeared();
        QVERIFY(finished.wait(15000));
        QStringList expected = ids(ToolRegistry::tools(ToolCategory::web));
        expected << QStringLiteral("remote-stable");
        QCOMPARE(ids(model->tools(ToolCategory::web)), expected);
        QCOMPARE(model->categoryTools()->ids(), expected);
        model->setSelection(NavItem(NavItem::Kind::favorites));
        // Favourites is not a category, so the category grid's list is empty while it is selected.
        QCOMPARE(model->categoryTools()->count(), 0);
        QCOMPARE(ids(model->tools(ToolCategory::freelance)).last(), QStringLiteral("remote-soon"));
        // Remote entries are listed but never suggested.
        model->handleDrop({file(QStringLiteral("notes.txt"))});
        QVERIFY(!ids(model->suggestedTools()).contains(QStringLiteral("remote-stable")));

        // A second appearance within the day does not sync again.
        server.clearRequests();
        model->appeared();
        // Waits 200 ms to give a sync the chance to start; the server then must have received
        // nothing.
        QTest::qWait(200);
        QVERIFY(server.requests().isEmpty());
    }

    // The whole road without a window: drop, suggestions, open, run, history.
    void dropToHistory_data() {
        // Each row drops one file containing "{}", opens a tool, puts `text` in the "text" option
        // and runs it.
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: the run succeeds
        QTest::newRow("json-formatter succeeds") << "data.json"
                                                 << "json-formatter"
                                                 << R"({"a":[1,2]})" << QString();
        QTest::newRow("json-formatter refuses bad JSON") << "data.json"
                                                         << "json-formatter"
                                                         << R"({"a":)" << QStringLiteral("JSON invalide");
        // With an empty text and no other option set, pdf-sign is expected to refuse with this
        // message.
        QTest::newRow("pdf-sign without a signature fails")
            << "contrat.pdf"
            << "pdf-sign" << QString()
            << QStringLiteral("Indiquez un nom, une image de signature ou un certificat (.p12, .pfx).");
    }

    void dropToHistory() {
        QFETCH(QString, dropped);
        QFETCH(QString, tool);
        QFETCH(QString, text);
        QFETCH(QString, error);
        auto model = makeModel();
        model->handleDrop({file(dropped, "{}")});
        const QList<ToolDefinition> suggested = model->suggestedTools();
        QVERIFY(!suggested.isEmpty());
        const auto chosen =
            std::find_if(suggested.cbegin(), suggested.cend(), [&](const ToolDefinition &t) { return t.id == tool; });
        // Uses the suggested definition when the tool is among the suggestions, and otherwise
        // falls back to the registry's.
        const ToolDefinition definition = chosen != suggested.cend() ? *chosen : *ToolRegistry::tool(tool);
        model->openTool(definition, {});
        model->setOption(QStringLiteral("text"), text);

        QSignalSpy running(model.get(), &AppModel::isRunningChanged);
        QSignalSpy finished(model.get(), &AppModel::runFinished);
        model->run();
        // run returns before the work finishes: isRunning is already true, and the result comes
        // through runFinished.
        QVERIFY(model->isRunning());
        QVERIFY(finished.wait(15000));
        // Exactly two changes: one when the run starts and one when it ends.
        QCOMPARE(running.size(), 2);
        QVERIFY(!model->isRunning());

        if (error.isEmpty()) {
            QVERIFY(model->lastResult());
            QVERIFY(!model->errorMessage());
            QCOMPARE(model->history()->items().size(), 1);
            const HistoryEntry &e = model->history()->items().first();
            QCOMPARE(e.toolID, definition.id);
            QCOMPARE(e.toolName, definition.name);
            QCOMPARE(e.categoryRaw, rawValue(definition.category));
            // The history entry copies the tool's identity, the number of files still pending and
            // the seconds saved from the result. Its date must lie within a minute of now, in UTC.
            QCOMPARE(e.inputCount, int(model->pendingFiles().size()));
            QCOMPARE(e.secondsSaved, model->lastResult()->secondsSaved);
            QVERIFY(qAbs(e.date.secsTo(QDateTime::currentDateTimeUtc())) < 60);
            QVERIFY(!e.id.isNull());
            // The history's list model shows the new run first, with the totals.
            HistoryListModel *runs = model->runs();
            QCOMPARE(runs->count(), 1);
            QCOMPARE(runs->data(runs->index(0), HistoryListModel::ToolIdRole).toString(), definition.id);
            QCOMPARE(runs->data(runs->index(0), HistoryListModel::EntryIdRole).toString(),
                     e.id.toString(QUuid::WithoutBraces));
            QCOMPARE(runs->totalTimeSavedDescription(), model->history()->totalTimeSavedDescription());
            QVERIFY(model->session()->result());
            QCOMPARE(model->session()->result()->summary(), model->lastResult()->summary);
            QCOMPARE(model->session()->result()->text(), model->lastResult()->text.value_or(QString()));
            QVERIFY(model->session()->error().isEmpty());
        } else {
            QVERIFY(!model->lastResult());
            QVERIFY(model->errorMessage());
            // startsWith is used because the model may add detail after the expected message; the
            // session shows the same error and no result.
            QVERIFY2(model->errorMessage()->startsWith(error), qPrintable(*model->errorMessage()));
            QVERIFY(model->history()->items().isEmpty());
            QCOMPARE(model->session()->error(), *model->errorMessage());
            QVERIFY(!model->session()->result());
        }

        // A new opening clears the outcome.
        model->openTool(definition, {});
        QVERIFY(!model->lastResult() && !model->errorMessage());
        // Progress goes back to 0 along with the cleared result and error.
        QCOMPARE(model->progress(), 0.0);
    }

    // A real file through a tool that reports progress: every value reaches the model on its
    // own thread, in order, and the history keeps the outputs.
    void progressArrivesOnTheModelThread() {
        const QString source =
            TestSupport::writeFile(m_home.filePath(QStringLiteral("zip/notes.txt")), QByteArray(300000, 'a'));
        // The archive is made by the command-line program, and the last non-empty line of its
        // output is taken as the path of the zip.
        const auto zipped = TestSupport::runTobrix({QStringLiteral("run"), QStringLiteral("archive-creator"), source});
        QCOMPARE(zipped.exitCode, 0);
        const QString zip = zipped.out.split(u'\n', Qt::SkipEmptyParts).last();
        QVERIFY2(zip.endsWith(QLatin1String(".zip")), qPrintable(zipped.out));

        auto model = makeModel();
        model->handleDrop({QUrl::fromLocalFile(zip)});
        const auto suggested = model->suggestedTools();
        const auto extractor = std::find_if(suggested.cbegin(), suggested.cend(), [](const ToolDefinition &t) {
            return t.id == QLatin1String("archive-extractor");
        });
        QVERIFY(extractor != suggested.cend());
        model->openTool(*extractor, {});

        QList<double> values;
        bool offThread = false;
        // Records every progress value as it is emitted, and whether the handler ever ran on a
        // thread other than the model's.
        connect(model.get(), &AppModel::progressChanged, this, [&] {
            offThread |= QThread::currentThread() != model->thread();
            values << model->progress();
        });
        QSignalSpy finished(model.get(), &AppModel::runFinished);
        model->run();
        QVERIFY(finished.wait(30000));
        QVERIFY2(model->lastResult(), qPrintable(model->errorMessage().value_or(QString())));
        QVERIFY(!offThread);
        QVERIFY(!values.isEmpty());
        // Values never go down, and the last one lies in (0, 1].
        QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
        QVERIFY(values.last() > 0 && values.last() <= 1.0);

        const HistoryEntry &e = model->history()->items().first();
        QCOMPARE(e.inputCount, 1);
        QVERIFY(!e.outputPaths.isEmpty());
        // Each output path kept in the history points to a file that exists.
        for (const QString &path : e.outputPaths)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }

    void destroyedWhileRunning() {
        auto model = makeModel();
        model->openTool(QStringLiteral("json-formatter"));
        // Builds an array of 200000 small objects, so the JSON run is still under way when the
        // model is destroyed.
        QByteArray big = "[";
        for (int i = 0; i < 200000; ++i)
            big += "{\"k\":[1,2,3]},";
        big += "0]";
        model->setOption(QStringLiteral("text"), QString::fromLatin1(big));
        model->run();
        QVERIFY(model->isRunning());
        model.reset(); // waits for the run; its outcome reaches nothing
        // Delivers any event still queued for the destroyed model. The test passes as long as
        // nothing crashes.
        QCoreApplication::processEvents();
    }

    // The session shows the open tool through the detail rules: the files it can use, its
    // controls with the values of the options, its text, whether it can run; closing keeps the
    // tool's values for the closing sheet.
    void sessionFollowsTheOpenTool() {
        auto model = makeModel();
        ToolSession *session = model->session();
        QVERIFY(!session->isOpen() && !session->canRun() && !session->result() && session->error().isEmpty());
        model->handleDrop({file(QStringLiteral("report.pdf")), file(QStringLiteral("photo.png"))});

        QSignalSpy toolChanged(session, &ToolSession::toolChanged);
        model->openTool(QStringLiteral("image-compress"));
        QCOMPARE(toolChanged.size(), 1);
        const ToolDefinition tool = *ToolRegistry::tool(QStringLiteral("image-compress"));
        QCOMPARE(session->toolId(), tool.id);
        QCOMPARE(session->name(), tool.name);
        QCOMPARE(session->categoryId(), rawValue(tool.category));
        QCOMPARE(session->hex(), ToolCategories::hex(tool.category));
        QCOMPARE(session->sections(), ToolTables::sections(tool));
        QCOMPARE(session->acceptedExtensions(), tool.acceptedExtensions);
        // Of the PDF and the PNG, only the PNG is in the session's files, since image-compress
        // does not take PDFs.
        QCOMPARE(session->files()->count(), 1);
        QCOMPARE(session->files()->data(session->files()->index(0), FileListModel::NameRole).toString(),
                 QStringLiteral("photo.png"));
        QVERIFY(session->canRun());

        // The level control shows the options' value, and follows a change made through the session.
        OptionControlModel *controls = session->controls();
        QCOMPARE(controls->count(), int(ToolTables::optionControls(tool).size()));
        int level = -1;
        for (int row = 0; row < controls->count(); ++row)
            if (controls->data(controls->index(row), OptionControlModel::FieldRole) == u"level"_s)
                level = row;
        QVERIFY(level >= 0);
        // The level control shows "medium" before anything is changed.
        QCOMPARE(controls->data(controls->index(level), OptionControlModel::ShownRole), QVariant(u"medium"_s));
        QSignalSpy valuesChanged(controls, &QAbstractItemModel::dataChanged);
        QVERIFY(session->setOption(u"level"_s, u"strong"_s));
        QVERIFY(!session->setOption(u"nope"_s, 1));
        // A valid change emits dataChanged once, and a refused one emits nothing; the model's
        // options hold the new level.
        QCOMPARE(valuesChanged.size(), 1);
        QCOMPARE(controls->data(controls->index(level), OptionControlModel::ShownRole), QVariant(u"strong"_s));
        QCOMPARE(model->options().string(QStringLiteral("level")), u"strong"_s);

        // No compatible file left: the files list empties and the tool cannot run.
        QSignalSpy canRunChanged(session, &ToolSession::canRunChanged);
        // With only a PDF pending, image-compress has no file: its list empties and canRunChanged
        // fires once.
        model->replacePendingFiles({file(QStringLiteral("other.pdf"))});
        QCOMPARE(session->files()->count(), 0);
        QVERIFY(!session->canRun());
        QCOMPARE(canRunChanged.size(), 1);

        // A text tool: the editor's text is the option, and makes the tool runnable.
        model->openTool(QStringLiteral("json-formatter"));
        QCOMPARE(session->textLabel(), ToolTables::textLabel(*ToolRegistry::tool(u"json-formatter"_s)));
        // A text tool cannot run while its text is empty; setting the text once makes it runnable
        // and emits textChanged once.
        QVERIFY(!session->canRun());
        QSignalSpy textChanged(session, &ToolSession::textChanged);
        session->setText(u"[1]"_s);
        QCOMPARE(model->options().text(), u"[1]"_s);
        QCOMPARE(session->text(), u"[1]"_s);
        QCOMPARE(textChanged.size(), 1);
        QVERIFY(session->canRun());
        // json-formatter has no option controls, so its controls list is empty.
        QCOMPARE(session->controls()->count(), 0);

        session->dismiss();
        QVERIFY(!model->presentedTool());
        QVERIFY(!session->isOpen() && !session->canRun());
        // Dismissing closes the sheet but keeps the tool's identity for the closing sheet.
        QCOMPARE(session->toolId(), u"json-formatter"_s);
    }

    // The tool lists of the screens follow the stores: favourites (and every list's star),
    // recents, suggestions and the first six dropped files.
    void toolListsFollowTheStores() {
        auto model = makeModel();
        QCOMPARE(model->popularTools()->ids(), Popular::ids());
        QCOMPARE(model->favoriteTools()->count(), 0);

        // The row of pdf-merge in the popular list, used to watch its star.
        const int popularRow = int(Popular::ids().indexOf(u"pdf-merge"_s));
        ToolListModel *popular = model->popularTools();
        QCOMPARE(popular->data(popular->index(popularRow), ToolListModel::IsFavoriteRole), QVariant(false));
        QSignalSpy starChanged(popular, &QAbstractItemModel::dataChanged);
        model->toggleFavorite(u"pdf-merge"_s);
        QCOMPARE(model->favoriteTools()->ids(), QStringList{u"pdf-merge"_s});
        // Toggling the favourite updates the star in the other lists too: the popular list emits
        // dataChanged once and its row now reads true.
        QCOMPARE(starChanged.size(), 1);
        QCOMPARE(popular->data(popular->index(popularRow), ToolListModel::IsFavoriteRole), QVariant(true));
        QCOMPARE(popular->data(popular->index(popularRow), ToolListModel::CategoryIdRole), QVariant(u"pdf"_s));

        model->openTool(u"base64"_s);
        model->openTool(u"uuid-generator"_s);
        // Recents put the newest first.
        QCOMPARE(model->recentTools()->ids(), (QStringList{u"uuid-generator"_s, u"base64"_s}));

        QList<QUrl> urls;
        // Nine PDFs, to check the cap on the dropped files list.
        for (int i = 0; i < 9; ++i)
            urls << file(QStringLiteral("many/f%1.pdf").arg(i));
        model->handleDrop(urls);
        QCOMPARE(model->droppedFiles()->count(), 9);
        // count reports all nine dropped files, while rowCount, which the view reads, stops at
        // six.
        QCOMPARE(model->droppedFiles()->rowCount(), 6);
        QCOMPARE(model->suggestions()->ids(), ids(model->suggestedTools()));
        QVERIFY(model->suggestions()->ids().contains(u"pdf-merge"_s));
    }

    // A run stopped by the user: it ends with "Traitement annulé.", shows no result, records
    // nothing and leaves nothing in the places a run writes to. A folder of some fifty thousand
    // files keeps the analysis going long enough to be stopped in its course.
    void cancelledRunLeavesNothing() {
        // 100 folders of 500 empty files each, 50000 in all.
        const QString tree = m_home.filePath(QStringLiteral("big-tree"));
        for (int folder = 0; folder < 100; ++folder) {
            const QString dir = tree + QStringLiteral("/d%1").arg(folder);
            QVERIFY(QDir().mkpath(dir));
            for (int i = 0; i < 500; ++i) {
                QFile f(dir + QStringLiteral("/f%1.txt").arg(i));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        // Snapshots of the desktop and of the tree, to prove the cancelled run wrote nothing in
        // either.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const auto entries = [](const QString &path) {
            return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        const QStringList desktopBefore = entries(desktop);
        const QStringList treeBefore = entries(tree);

        auto model = makeModel();
        // The tool takes no dropped files: its folder comes as its sheet's files do.
        model->openTool(u"folder-size-analyzer"_s);
        model->replacePendingFiles({QUrl::fromLocalFile(tree)});
        QVERIFY(model->session()->canRun());
        QSignalSpy finished(model.get(), &AppModel::runFinished);
        model->session()->run();
        QVERIFY(model->session()->running());
        // Waits only 5 ms, so the walk over 50000 files is still in progress when the run is
        // cancelled.
        QTest::qWait(5); // under way, well before the walk ends
        QVERIFY(model->isRunning());
        model->session()->cancel();
        // Cancelling still ends with runFinished, which can take up to 60 s while the walk stops.
        QVERIFY(finished.wait(60000));

        QVERIFY(!model->isRunning() && !model->session()->running());
        QCOMPARE(model->errorMessage(), std::optional<QString>(u"Traitement annulé."_s));
        QCOMPARE(model->session()->error(), u"Traitement annulé."_s);
        QVERIFY(!model->lastResult() && !model->session()->result());
        QVERIFY(model->history()->items().isEmpty());
        QCOMPARE(model->runs()->count(), 0);
        QCOMPARE(entries(desktop), desktopBefore);
        QCOMPARE(entries(tree), treeBefore);

        // Cancelling with no run under way changes nothing; the next run goes through.
        model->session()->cancel();
        model->session()->run();
        QVERIFY(finished.wait(60000));
        QVERIFY2(model->lastResult(), qPrintable(model->errorMessage().value_or(QString())));
        QCOMPARE(model->history()->items().size(), 1);
    }

    void folderToolsAskForAFolder_data() {
        QTest::addColumn<QString>("tool");
        // The six tools expected to work on a folder.
        for (const char *id : {"folder-size-analyzer", "duplicate-finder", "disk-space-helper", "file-cleaner",
                               "smart-folder-organizer", "archive-creator"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }

    // Every folder tool's sheet asks for a folder, and runs only once one is there: a file is no
    // folder, and a folder is no file for the file tools.
    void folderToolsAskForAFolder() {
        QFETCH(QString, tool);
        auto model = makeModel();
        ToolSession *session = model->session();
        model->openTool(tool);
        // The first section of each such sheet is "folder", and none of them has a "files"
        // section.
        QCOMPARE(session->sections().value(0), u"folder"_s);
        QVERIFY(!session->sections().contains(u"files"_s));
        QVERIFY(!session->canRun());

        const QString folder = m_home.filePath(u"folders/"_s + tool);
        QVERIFY(QDir().mkpath(folder));
        // A plain file alone gives the folder tool nothing to work on; adding a folder gives it
        // exactly that folder.
        model->replacePendingFiles({file(u"seul.txt"_s)});
        QCOMPARE(session->files()->count(), 0);
        QVERIFY(!session->canRun());
        model->replacePendingFiles({file(u"seul.txt"_s), QUrl::fromLocalFile(folder)});
        QCOMPARE(session->files()->count(), 1);
        QCOMPARE(session->files()->files().first().kind, FileKind::folder);
        QVERIFY(session->canRun());

        // The same pending pair seen by a file tool: hash-generator gets the txt file, not the
        // folder.
        model->openTool(u"hash-generator"_s);
        QCOMPARE(session->files()->count(), 1); // the file, not the folder
        QCOMPARE(session->files()->files().first().ext, u"txt"_s);
    }

    // The path of a folder through the window: imported, it is recognised and suggests the folder
    // tools; opened from the suggestions, the tool has it; a new choice made with the sheet open
    // replaces it (a file the tool cannot take closes the sheet for the suggestions instead); and
    // the run from the sheet analyses that folder.
    void importedFolderRunsFromTheSheet() {
        // Projets holds a 3000-byte file and a subfolder with a 10-byte file. Autre is a second
        // folder, used for the first import.
        const QString root = m_home.filePath(u"import/Projets"_s);
        TestSupport::writeFile(root + u"/gros.bin"_s, QByteArray(3000, 'x'));
        TestSupport::writeFile(root + u"/sous/petit.bin"_s, QByteArray(10, 'y'));
        const QString other = m_home.filePath(u"import/Autre"_s);
        TestSupport::writeFile(other + u"/seul.bin"_s, QByteArray(5, 'z'));

        auto model = makeModel();
        ToolSession *session = model->session();
        // The import dialog starts at the home folder.
        QCOMPARE(model->importFolder(), QDir::homePath());
        QSignalSpy folderChanged(model.get(), &AppModel::importFolderChanged);
        model->importChosen({QUrl::fromLocalFile(other)});
        QVERIFY(model->showSuggestions());
        QCOMPARE(model->pendingFiles().first().kind, FileKind::folder);
        QVERIFY(ids(model->suggestedTools()).contains(u"folder-size-analyzer"_s));
        QVERIFY(!ids(model->suggestedTools()).contains(u"hash-generator"_s));
        // After an import, the dialog's folder becomes the parent of the chosen item (the import
        // folder), and the change is signalled once.
        QCOMPARE(model->importFolder(), QFileInfo(other).absolutePath());
        QCOMPARE(folderChanged.size(), 1);
        // A new model on a fresh settings file starts at home again, so the import folder is kept
        // per settings file.
        QCOMPARE(makeModel()->importFolder(), QDir::homePath()); // kept per settings file

        model->openTool(*ToolRegistry::tool(u"folder-size-analyzer"_s));
        QVERIFY(!model->showSuggestions());
        QCOMPARE(session->files()->count(), 1);

        // With the folder tool's sheet open, choosing another folder replaces its file while the
        // sheet stays open.
        model->importChosen({QUrl::fromLocalFile(root)});
        QVERIFY(session->isOpen());
        QCOMPARE(session->files()->files().first().path(), root);

        // A PNG is no folder: the sheet closes and the suggestions show instead.
        model->importChosen({file(u"photo.png"_s)});
        QVERIFY(!session->isOpen());
        QVERIFY(model->showSuggestions());
        model->importChosen({QUrl::fromLocalFile(root)});
        model->openTool(*ToolRegistry::tool(u"folder-size-analyzer"_s));
        QVERIFY(session->canRun());

        QSignalSpy finished(model.get(), &AppModel::runFinished);
        session->run();
        QVERIFY(finished.wait(15000));
        QVERIFY2(model->lastResult(), qPrintable(model->errorMessage().value_or(QString())));
        QCOMPARE(model->lastResult()->summary, u"2 éléments analysés."_s);
        const QString text = model->lastResult()->text.value_or(QString());
        QVERIFY2(text.startsWith(u"📁 Projets"_s), qPrintable(text));
        // gros.bin, at 3000 bytes, is listed before sous, which holds only 10 bytes.
        QVERIFY2(text.indexOf(u"gros.bin"_s) < text.indexOf(u"sous"_s), qPrintable(text)); // largest first
        QCOMPARE(model->history()->items().first().inputCount, 1);
    }

    // With no presented tool, run does nothing and isRunning never changes.
    void runWithoutToolDoesNothing() {
        auto model = makeModel();
        QSignalSpy running(model.get(), &AppModel::isRunningChanged);
        model->run();
        QCOMPARE(running.size(), 0);
    }

    // A tool request goes to the API base's "/request/submit.php" as JSON with the four fields
    // unchanged and the installation's identifier; the answer decides the text the screen shows.
    void submitsToolRequests_data() {
        // Rows cover a 200 answer, two refused statuses, a closed port and a base that is not a
        // URL. The error expected is empty when the request is taken.
        QTest::addColumn<QString>("base"); // empty: the loopback server
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("taken") << QString() << 200 << QString();
        QTest::newRow("refused") << QString() << 500 << u"Envoi refusé par le serveur."_s;
        QTest::newRow("not found") << QString() << 404 << u"Envoi refusé par le serveur."_s;
        QTest::newRow("unreachable") << u"http://127.0.0.1:9"_s << 0 << u"Serveur injoignable. Réessayez plus tard."_s;
        QTest::newRow("no address") << u"pas une adresse"_s << 0 << u"URL invalide"_s;
    }

    void submitsToolRequests() {
        QFETCH(QString, base);
        QFETCH(int, status);
        QFETCH(QString, error);
        RemoteServer server;
        // The body is the same for every status, so only the status decides between taken and
        // refused.
        server.route("POST", u"/request/submit.php"_s, [status](const TestSupport::HttpRequest &) {
            TestSupport::HttpResponse r;
            r.status = status;
            r.body = R"({"ok":true})";
            return r;
        });
        auto model = makeModel(base.isEmpty() ? server.base() : base);
        QSignalSpy finished(model.get(), &AppModel::toolRequestFinished);
        QSignalSpy busy(model.get(), &AppModel::submittingRequestChanged);

        model->submitToolRequest(u"Découpe « GIF »"_s, u"a@b.fr"_s, u"Images"_s, u"Ligne 1\n\"guillemets\""_s);
        // Submitting is asynchronous: the busy flag is set as soon as the call returns, and
        // cleared when toolRequestFinished comes.
        QVERIFY(model->submittingRequest());
        QVERIFY(finished.wait(15000));
        QVERIFY(!model->submittingRequest());
        QCOMPARE(busy.size(), 2);
        // The signal's first argument carries the error text shown to the user; a failed request
        // does not touch the model's errorMessage.
        QCOMPARE(finished.first().first().toString(), error);
        QVERIFY(!model->errorMessage());
        // Only the loopback rows can inspect what the server received.
        if (!base.isEmpty())
            return;

        const QList<TestSupport::HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const TestSupport::HttpRequest &request = requests.first();
        QCOMPARE(request.path, u"/request/submit.php"_s);
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // QJsonObject returns its keys sorted, so this checks the body has exactly these five
        // fields.
        QCOMPARE(body.keys(), (QStringList{u"category"_s, u"description"_s, u"device_id"_s, u"email"_s, u"name"_s}));
        QCOMPARE(body[u"name"_s].toString(), u"Découpe « GIF »"_s);
        QCOMPARE(body[u"email"_s].toString(), u"a@b.fr"_s);
        QCOMPARE(body[u"category"_s].toString(), u"Images"_s);
        QCOMPARE(body[u"description"_s].toString(), u"Ligne 1\n\"guillemets\""_s);
        // device_id must parse as a UUID.
        QVERIFY(!QUuid::fromString(body[u"device_id"_s].toString()).isNull());
    }

    // The installation's identifier is made once, kept in the settings and sent every time, by
    // this model and by the next launch's.
    void toolRequestsCarryOneInstallationId() {
        RemoteServer server;
        server.route("POST", u"/request/submit.php"_s,
                     [](const TestSupport::HttpRequest &) { return TestSupport::HttpResponse{}; });
        const QString settings = m_home.filePath(u"installation/Tobrix.conf"_s);
        RemoteSetup setup;
        setup.apiBase = server.base();
        setup.cacheDir = m_home.filePath(u"installation/cache"_s);
        QStringList sent;
        // Two launches on the same settings file, each sending two requests, for four requests in
        // all.
        for (int launch = 0; launch < 2; ++launch) {
            AppModel model{Defaults(settings), setup};
            QSignalSpy finished(&model, &AppModel::toolRequestFinished);
            for (int request = 0; request < 2; ++request) {
                model.submitToolRequest(u"n"_s, u"e"_s, u"Autre"_s, u"d"_s);
                QVERIFY(finished.wait(15000));
            }
        }
        for (const auto &request : server.requests())
            sent << QJsonDocument::fromJson(request.body).object()[u"device_id"_s].toString();
        QCOMPARE(sent.size(), 4);
        // All four requests carry the same identifier as the first one.
        QCOMPARE(sent.count(sent.first()), 4);
        // The identifier sent is the one stored under tobrix.installationId.
        QCOMPARE(Defaults(settings).string(u"tobrix.installationId"_s), sent.first());
    }

    // The rewording asks the chosen provider with the framing prompt; when no provider answers,
    // nothing comes back and no error shows.
    void reformulatesToolRequests() {
        // The framing prompt the chosen provider must receive as its system prompt.
        const QString prompt =
            u"Tu aides à cadrer une demande d'outil. À partir de la description, renvoie en français :\n"
            u"Objectif :\nCatégorie : (Audio/Vidéo/Images/PDF/IA/Fichiers/Web/Autre)\n"
            u"Complexité : (Simple/Moyenne/Élevée)\nTemps estimé : (Faible/Moyen/Important)"_s;
        TestSupport::AIProviders providers;
        // A fake Ollama provider with one model and a fixed answer, selected as the provider in
        // use.
        providers.setOllamaModels({u"llama3:8b"_s});
        providers.setAnswer(u"Objectif : convertir des GIF"_s);
        providers.select(u"ollama"_s);
        auto model = makeModel();
        QSignalSpy answered(model.get(), &AppModel::requestReformulated);
        QSignalSpy busy(model.get(), &AppModel::reformulatingChanged);

        model->reformulateRequest(u"un truc pour les gif"_s);
        QVERIFY(model->reformulating());
        QVERIFY(answered.wait(15000));
        QCOMPARE(answered.first().first().toString(), u"Objectif : convertir des GIF"_s);
        // The last chat request carries the framing prompt as its system prompt and the
        // description, unchanged, as the user's text.
        QCOMPARE(TestSupport::AIProviders::systemPrompt(providers.chatRequests().last()), prompt);
        QCOMPARE(TestSupport::AIProviders::userText(providers.chatRequests().last()), u"un truc pour les gif"_s);

        // No provider listening any more.
        qputenv("OLLAMA_HOST", "http://127.0.0.1:9");
        answered.clear();
        busy.clear();
        model->reformulateRequest(u"un truc pour les gif"_s);
        // With no provider listening, the busy flag goes on and then off, no answer is signalled,
        // and no error is set.
        QTRY_VERIFY_WITH_TIMEOUT(!model->reformulating(), 15000);
        QCOMPARE(busy.size(), 2);
        QVERIFY(answered.isEmpty());
        QVERIFY(!model->errorMessage());
        // Both variables are cleared so that no later test inherits them.
        qunsetenv("OLLAMA_HOST");
        qunsetenv("TOBRIX_API_BASE");
    }
};

// QTEST_GUILESS_MAIN provides a core application only, so the model is exercised with no GUI at
// all.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
