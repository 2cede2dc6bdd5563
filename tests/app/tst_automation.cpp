/*
 * Exercises presets, recipes and watched folders from three sides: the window's AppModel and its
 * sessions, the PresetStore and Commands::parseRun called in-process, and the tobrix binary run
 * through runTobrix. All of them read and write the same user database under the private HOME that
 * initTestCase sets up, so that step must come before any model or child process. QtTest runs the
 * slots in declaration order, and state carries over between them. Presets such as "vignette" stay
 * saved after their test, and the later tests check the recipe list and the first watched folder
 * against that shared state.
 */
#include "app/appmodel.h"
#include "app/recipes.h"
#include "app/watchfolders.h"
#include "cli/clicommands.h"
#include "stores/database.h"
#include "stores/presetstore.h"
#include "support/testsupport.h"
#include "tools/pdftools.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QPainter>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using TestSupport::runTobrix;

// Presets, recipes and watched folders, through the window's model, the store and the built
// command line sharing one private HOME.
class TestAutomation : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // Creates the directory and any missing parents under the private HOME, then returns its path;
    // asking again for an existing folder is harmless because mkpath also succeeds on a directory
    // that already exists.
    QString folder(const QString &name) {
        const QString path = m_home.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A photo-like JPEG (a gradient with a disc) of that size.
    static QString photo(const QString &path, int width, int height) {
        // Red rises across the width and green down the height while blue stays at 128; for width
        // 320, x = 160 gives a red of 160 * 255 / 320 = 127.
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
        QPainter p(&image);
        p.setBrush(Qt::yellow);
        // The radii are a fifth of each side, so for 320 by 200 the disc is an ellipse of radii 64
        // and 40 around (160, 100).
        p.drawEllipse(QPoint(width / 2, height / 2), width / 5, height / 5);
        p.end();
        // QImage::save does not create directories, so the parent folder is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Written at quality 90; qFatal aborts the whole test binary rather than only the current
        // slot.
        if (!image.save(path, "JPEG", 90))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Parses the child's stdout. An array stays an array and anything else becomes an object, so
    // unparsable output yields an empty object and later lookups return empty values instead of
    // crashing.
    static QJsonValue json(const TestSupport::Process &p) {
        const QJsonDocument doc = QJsonDocument::fromJson(p.out.toUtf8());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }

    // Reads the "outputs" array of a run's JSON answer; a missing key or non-JSON output gives an
    // empty list.
    static QStringList outputsOf(const TestSupport::Process &p) {
        QStringList paths;
        for (const QJsonValue &v : json(p).toObject().value(u"outputs"_s).toArray())
            paths << v.toString();
        return paths;
    }

    // Lists the recipe working folders in the system temp directory; the tests compare this list
    // before and after a run to show that a recipe leaves none behind.
    static QStringList recipeFolders() { return QDir(QDir::tempPath()).entryList({u"tobrix-recette-*"_s}, QDir::Dirs); }

    // Remote access goes to loopback port 9 with a 400 ms timeout and keeps its cache inside the
    // private HOME, so the model reaches no service outside the machine.
    std::unique_ptr<AppModel> makeModel() {
        RemoteSetup setup;
        setup.apiBase = u"http://127.0.0.1:9"_s;
        setup.cacheDir = m_home.filePath(u"remote-cache"_s);
        setup.timeoutMs = 400;
        // The user's own settings: the window and the command line share the database.
        return std::make_unique<AppModel>(Defaults(), setup);
    }

private Q_SLOTS:
    // Isolation must happen before anything opens the database. The environment variable is
    // inherited by every tobrix process started afterwards, so those processes use the same
    // loopback API base as the model.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        qputenv("TOBRIX_API_BASE", "http://127.0.0.1:9");
    }

    // Saved in the window's sheet, listed and used by the command line: the same output as the
    // flags themselves; flags given after --preset win.
    void presetRoundTrip() {
        auto model = makeModel();
        model->openTool(u"image-resize"_s);
        ToolSession *session = model->session();
        QVERIFY(session->setOption(u"resizeWidth"_s, 40));
        // An empty string means success. The surrounding spaces are trimmed, so the preset is
        // stored as "vignette" and becomes the current one.
        QCOMPARE(session->savePreset(u"  vignette "_s), QString());
        QCOMPARE(session->presetNames(), QStringList{u"vignette"_s});
        QCOMPARE(session->currentPreset(), u"vignette"_s);
        // An empty name is refused in French.
        QVERIFY(session->savePreset(u"  "_s).startsWith(u"Donnez un nom"_s));

        // The command line lists the preset just saved from the window, which shows that both use
        // the same store.
        const auto listed = runTobrix({u"presets"_s, u"image-resize"_s, u"--json"_s});
        QCOMPARE(listed.exitCode, 0);
        const QJsonArray presets = json(listed).toArray();
        QCOMPARE(presets.size(), 1);
        QCOMPARE(presets.first()[u"name"_s].toString(), u"vignette"_s);
        QCOMPARE(presets.first()[u"options"_s][u"resizeWidth"_s].toInt(), 40);

        // Each input sits in its own folder, so the runs below never share a folder with one
        // another.
        const QString a = photo(folder(u"round/a"_s) + u"/photo.jpg"_s, 320, 200);
        const QString b = photo(folder(u"round/b"_s) + u"/photo.jpg"_s, 320, 200);
        const QString c = photo(folder(u"round/c"_s) + u"/photo.jpg"_s, 320, 200);
        const auto viaPreset = runTobrix({u"run"_s, u"image-resize"_s, a, u"--preset"_s, u"vignette"_s, u"--json"_s});
        const auto viaFlags = runTobrix({u"run"_s, u"image-resize"_s, b, u"--width"_s, u"40"_s, u"--json"_s});
        QCOMPARE(viaPreset.exitCode, 0);
        QCOMPARE(viaFlags.exitCode, 0);
        QCOMPARE(outputsOf(viaPreset).size(), 1);
        QCOMPARE(QImage(outputsOf(viaPreset).first()).width(), 40);
        // Byte-identical files show that --preset vignette expands to exactly the options of
        // --width 40.
        QCOMPARE(TestSupport::readAll(outputsOf(viaPreset).first()), TestSupport::readAll(outputsOf(viaFlags).first()));

        // --width given after --preset overrides the preset's 40, so the output is 24 pixels wide.
        const auto overridden = runTobrix(
            {u"run"_s, u"image-resize"_s, c, u"--preset"_s, u"vignette"_s, u"--width"_s, u"24"_s, u"--json"_s});
        QCOMPARE(overridden.exitCode, 0);
        QCOMPARE(QImage(outputsOf(overridden).first()).width(), 24);

        const auto absent = runTobrix({u"run"_s, u"image-resize"_s, c, u"--preset"_s, u"absent"_s});
        // An unknown preset exits with code 2, and the message names the presets that do exist for
        // the tool.
        QCOMPARE(absent.exitCode, 2);
        QVERIFY2(absent.err.contains(u"Aucun préréglage « absent » pour « Image Resize » (préréglages : vignette)"_s),
                 qPrintable(absent.err));

        // Saved from the command line, it reaches the sheet's menu and loads there.
        QCOMPARE(runTobrix({u"presets"_s, u"save"_s, u"image-resize"_s, u"grande"_s, u"--width"_s, u"1200"_s}).exitCode,
                 0);
        // Reopening the tool re-reads the store, so the preset saved by the command line shows up
        // next to the one saved earlier.
        model->openTool(u"image-resize"_s);
        QCOMPARE(session->presetNames(), (QStringList{u"grande"_s, u"vignette"_s}));
        QVERIFY(session->applyPreset(u"grande"_s));
        QCOMPARE(model->options().integer(u"resizeWidth"_s), 1200);
        // The notice stays empty because every option in "grande" still fits the tool.
        QVERIFY(session->presetNotice().isEmpty());
        QCOMPARE(runTobrix({u"presets"_s, u"remove"_s, u"image-resize"_s, u"grande"_s}).exitCode, 0);
        // The second removal finds nothing and exits with 1.
        QCOMPARE(runTobrix({u"presets"_s, u"remove"_s, u"image-resize"_s, u"grande"_s}).exitCode, 1);
    }

    // Two video tools spell an option of their own --preset: their values stay theirs, and no
    // saved preset may take one of those names.
    void presetFlagBesideTheToolsOwnOption() {
        // The store is used directly to save presets whose own "preset" option holds a value:
        // "vertical" holds youtube and "hd" holds 1080.
        PresetStore store{Defaults()};
        QString error;
        QVERIFY(store.save(
            u"social-export"_s, u"vertical"_s,
            [] {
                ToolOptions o = ToolRunner::optionsFor(u"social-export"_s);
                o.set(u"preset"_s, u"youtube"_s);
                return o;
            }(),
            &error));
        QVERIFY(store.save(
            u"video-upscale"_s, u"hd"_s,
            [] {
                ToolOptions o = ToolRunner::optionsFor(u"video-upscale"_s);
                o.set(u"preset"_s, u"1080"_s);
                return o;
            }(),
            &error));

        // The value passed after --preset, the tool option it should end up as, the saved preset
        // it should resolve to (if any), and the expected start of an error.
        struct Case {
            QString tool, value, option, preset, error;
        };
        // A value matching a saved preset name loads that preset, so "hd" becomes option 1080 with
        // req->preset "hd". Any other value goes straight into the tool's own option. The one case
        // expected to fail is social-export's "absent", while video-upscale takes "autre" as free
        // text.
        const QList<Case> cases{
            {u"video-upscale"_s, u"4k"_s, u"4k"_s, {}, {}},
            {u"video-upscale"_s, u"1080"_s, u"1080"_s, {}, {}},
            {u"video-upscale"_s, u"hd"_s, u"1080"_s, u"hd"_s, {}},
            {u"video-upscale"_s, u"autre"_s, u"autre"_s, {}, {}}, // free text, as before
            {u"social-export"_s, u"reels"_s, u"reels"_s, {}, {}},
            {u"social-export"_s, u"vertical"_s, u"youtube"_s, u"vertical"_s, {}},
            {u"social-export"_s, u"absent"_s, {}, {}, u"Aucun préréglage « absent » pour « Social Media Export »"_s},
        };
        for (const Case &c : cases) {
            QString why;
            // Parsing stops at the request, so no process runs and clip.mp4 need not exist.
            const auto req = Commands::parseRun({c.tool, u"clip.mp4"_s, u"--preset"_s, c.value}, &why);
            if (!c.error.isEmpty()) {
                QVERIFY2(!req && why.startsWith(c.error), qPrintable(c.tool + u' ' + why));
                continue;
            }
            QVERIFY2(req, qPrintable(why));
            QCOMPARE(req->options.string(u"preset"_s), c.option);
            QCOMPARE(req->preset, c.preset);
        }

        // Saving a preset under a name that is already a value of the tool's own --preset option
        // is refused with exit code 1.
        for (const auto &[tool, name] :
             {std::pair{u"video-upscale"_s, u"4k"_s}, std::pair{u"social-export"_s, u"TikTok"_s}}) {
            const auto p = runTobrix({u"presets"_s, u"save"_s, tool, name});
            QCOMPARE(p.exitCode, 1);
            QVERIFY2(p.err.contains(u"est déjà une valeur de l'option --preset"_s), qPrintable(p.err));
        }
    }

    // A preset saved before the tool changed: the values that fit load, with a notice for the rest.
    void presetThatNoLongerFits() {
        // Raw SQL skips the store's checks, so a preset can hold an unknown option (sharpen) and a
        // string where a number is expected (scalePercent).
        const bool written = Database::forDefaults(Defaults())->write([](QSqlDatabase &db) {
            QSqlQuery q(db);
            return Database::exec(q, u"INSERT INTO preset VALUES ('image-resize', 'ancien', ?, 0)"_s,
                                  {uR"({"resizeWidth": 640, "sharpen": true, "scalePercent": "moitié"})"_s});
        });
        QVERIFY(written);
        auto model = makeModel();
        model->openTool(u"image-resize"_s);
        // Applying still succeeds: resizeWidth 640 loads, and both unfitting options are left
        // unset and named in the notice in alphabetical order.
        QVERIFY(model->session()->applyPreset(u"ancien"_s));
        QCOMPARE(model->options().integer(u"resizeWidth"_s), 640);
        QVERIFY(!model->options().isSet(u"scalePercent"_s));
        QCOMPARE(
            model->session()->presetNotice(),
            u"Préréglage « ancien » : certaines options ne s'appliquent plus à cet outil (scalePercent, sharpen) ; "
            "les autres sont chargées."_s);
        // The command line applies the same partial preset, warns on stderr and still exits 0 with
        // a 640-pixel output.
        const auto p = runTobrix({u"run"_s, u"image-resize"_s, photo(folder(u"old"_s) + u"/p.jpg"_s, 800, 600),
                                  u"--preset"_s, u"ancien"_s, u"--json"_s});
        QCOMPARE(p.exitCode, 0);
        QVERIFY(p.err.contains(u"certaines options ne s'appliquent plus"_s));
        QCOMPARE(QImage(outputsOf(p).first()).width(), 640);
    }

    // The shipped examples on real files: only the last step's output lands beside the input.
    void shippedRecipesOnRealFiles() {
        // The snapshot is taken before the run, so any working folder left behind would show up in
        // the final comparison.
        const QStringList before = recipeFolders();
        const QString dir = folder(u"web"_s);
        const QString input = photo(dir + u"/vacances.jpg"_s, 2400, 1800);
        const auto p = runTobrix({u"recipe"_s, u"run"_s, u"Photos pour le web"_s, input, u"--json"_s});
        QVERIFY2(p.exitCode == 0, qPrintable(p.err));
        // The progress on stderr counts three steps, and the last one is Metadata Cleaner.
        QVERIFY(p.err.contains(u"Étape 3/3 : Metadata Cleaner"_s));
        const QStringList outputs = outputsOf(p);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(QFileInfo(outputs.first()).absolutePath(), dir);
        // The 2400-pixel input comes out 1600 pixels wide.
        QCOMPARE(QImage(outputs.first()).width(), 1600);
        // Hidden files are counted too, so a hidden intermediate left beside the input would make
        // the count exceed 2.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2); // the input and the output
        QCOMPARE(recipeFolders(), before);

        // Scans of a page of text become one searchable, compressed PDF.
        const QString scans = folder(u"scans"_s);
        QStringList pages;
        // Draws two white pages, each with a line of text that differs only in its number.
        for (int i = 1; i <= 2; ++i) {
            QImage page(1240, 1754, QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter painter(&page);
            QFont font(u"DejaVu Sans"_s);
            font.setPixelSize(60);
            painter.setFont(font);
            painter.drawText(QRect(100, 300, 1040, 400), Qt::TextWordWrap, u"Facture numéro %1 payée"_s.arg(i));
            painter.end();
            pages << scans + u"/page%1.png"_s.arg(i);
            QVERIFY(page.save(pages.last()));
        }
        // The two page paths go in as inputs of one run; the extra arguments give this OCR recipe
        // a 300000 allowance.
        const auto pdf = runTobrix(QStringList{u"recipe"_s, u"run"_s, u"Scans → PDF cherchable"_s} + pages +
                                       QStringList{u"--json"_s},
                                   {}, 300000);
        QVERIFY2(pdf.exitCode == 0, qPrintable(pdf.err));
        const QStringList made = outputsOf(pdf);
        QCOMPARE(made.size(), 1);
        QVERIFY(made.first().endsWith(u".pdf"_s));
        // The words drawn in the images must be found in the PDF's text, which proves the pages
        // were recognised and not just embedded.
        const QString text = PDFTools::documentText(made.first());
        QVERIFY2(text.contains(u"Facture"_s) && text.contains(u"payée"_s), qPrintable(text));
        // The two pages plus the single PDF.
        QCOMPARE(QDir(scans).entryList(QDir::Files).size(), 3);
        QCOMPARE(recipeFolders(), before);
    }

    // Steps that do not fit together, or that name nothing, are refused when the recipe is made.
    void recipesRefusedWhenMade() {
        // The steps given to "recipe create" and the exact message expected on stderr.
        struct Case {
            QStringList steps;
            QString message;
        };
        // The cases are a step that cannot read the previous step's output, an unknown tool, and a
        // "tool:preset" step naming a missing preset.
        const QList<Case> cases{
            {{u"video-compress"_s, u"pdf-ocr"_s}, u"PDF OCR ne prend pas de .mp4, produit par Video Compress."_s},
            {{u"image-resize"_s, u"nothing-such"_s}, u"Outil inconnu : nothing-such (tobrix list donne la liste)."_s},
            {{u"image-resize:absent"_s}, u"Aucun préréglage « absent » pour « Image Resize »."_s},
        };
        for (const Case &c : cases) {
            // Each refusal exits with 1, and the trimmed stderr must equal the message exactly.
            const auto p = runTobrix(QStringList{u"recipe"_s, u"create"_s, u"mauvaise"_s} + c.steps);
            QCOMPARE(p.exitCode, 1);
            QCOMPARE(p.err.trimmed(), c.message);
        }
        // Only the three shipped recipes are listed, so none of the refused "mauvaise" attempts
        // was stored.
        const QJsonArray list = json(runTobrix({u"recipe"_s, u"list"_s, u"--json"_s})).toArray();
        QStringList names;
        for (const QJsonValue &r : list)
            names << r[u"name"_s].toString();
        QCOMPARE(names,
                 (QStringList{u"Scans → PDF cherchable"_s, u"Réunion → compte rendu"_s, u"Photos pour le web"_s}));

        // A recipe of the user's, with a preset, keeping its steps beside the input.
        QCOMPARE(runTobrix({u"presets"_s, u"save"_s, u"image-resize"_s, u"mini"_s, u"--width"_s, u"64"_s}).exitCode, 0);
        // The first step carries the "mini" preset; --keep-steps keeps the intermediate results
        // beside the input.
        QCOMPARE(runTobrix({u"recipe"_s, u"create"_s, u"Mini"_s, u"image-resize:mini"_s, u"image-compress"_s,
                            u"--keep-steps"_s})
                     .exitCode,
                 0);
        const QString dir = folder(u"mini"_s);
        const auto run = runTobrix({u"recipe"_s, u"run"_s, u"Mini"_s, photo(dir + u"/p.jpg"_s, 300, 300), u"--json"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The width of 64 comes from the preset, and the compress step keeps that width.
        QCOMPARE(QImage(outputsOf(run).first()).width(), 64);
        // The kept intermediates sit in one folder named after the recipe plus " (étapes)".
        QCOMPARE(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"Mini (étapes)"_s});
        QCOMPARE(runTobrix({u"recipe"_s, u"remove"_s, u"Mini"_s}).exitCode, 0);
    }

    // The "Recettes" screen's model: edits checked as the command line checks them, and a run on
    // dropped files that is one run of the window's queue, showing its step.
    void recipeEditedAndRunInTheWindow() {
        auto model = makeModel();
        RecipeBook *book = model->recipes();
        // A second create with the same name fails, and problem() holds the reason.
        QVERIFY(book->create(u"Partage"_s, u"image-compress"_s));
        QVERIFY(!book->create(u"Partage"_s, u"image-compress"_s));
        QCOMPARE(book->problem(), u"Une recette « Partage » existe déjà."_s);
        // The new recipe is taken to be the last row of the book.
        const int row = book->count() - 1;
        // Re-reads the step ids through the model role on every call, so each comparison sees the
        // current state.
        const auto steps = [&] { return book->data(book->index(row), RecipeBook::StepIdsRole).toStringList(); };
        // pdf-ocr cannot follow image-compress, which produces .jpg files.
        QVERIFY(!book->addStep(row, u"pdf-ocr"_s));
        QCOMPARE(book->problem(), u"PDF OCR ne prend pas de .jpg, produit par Image Compress."_s);
        QVERIFY(book->addStep(row, u"image-metadata-cleaner"_s));
        // A successful edit clears the previous problem.
        QVERIFY(book->problem().isEmpty());
        QVERIFY(book->addStep(row, u"image-resize"_s));
        // Moves image-resize from index 2 to the front, giving resize, compress, cleaner.
        QVERIFY(book->moveStep(row, 2, 0));
        QCOMPARE(steps(), (QStringList{u"image-resize"_s, u"image-compress"_s, u"image-metadata-cleaner"_s}));
        QVERIFY(book->removeStep(row, 0));
        QCOMPARE(steps(), (QStringList{u"image-compress"_s, u"image-metadata-cleaner"_s}));
        // The command line sees the same recipe.
        const QJsonArray listed = json(runTobrix({u"recipe"_s, u"list"_s, u"--json"_s})).toArray();
        QCOMPARE(listed.last()[u"name"_s].toString(), u"Partage"_s);
        QCOMPARE(listed.last()[u"steps"_s].toArray().size(), 2);

        const QString dir = folder(u"partage"_s);
        const QString input = photo(dir + u"/photo.jpg"_s, 640, 480);
        // A missing PDF does not suit the recipe, so no run is created.
        QVERIFY(!book->run(row, {QUrl::fromLocalFile(m_home.filePath(u"absent.pdf"_s))}));
        QVERIFY(book->problem().startsWith(u"« Partage » ne prend pas ces fichiers"_s));
        // A valid drop becomes a single entry in the window's queue, labelled with the recipe's
        // name.
        Run *run = book->run(row, {QUrl::fromLocalFile(input)});
        QVERIFY(run);
        QCOMPARE(model->queue()->rowCount(), 1);
        QCOMPARE(run->toolName(), u"Recette « Partage »"_s);
        // Waits up to 60 s for the queued run to finish.
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 60000);
        QVERIFY2(run->state() == Run::State::done, qPrintable(run->error()));
        QCOMPARE(run->stepText(), u"Étape 2/2 : Metadata Cleaner"_s);
        const QStringList outputs = run->result()->outputs();
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(QFileInfo(outputs.first()).absolutePath(), dir);
        // Neither compress nor metadata cleaning changes the dimensions, so the output stays 640
        // by 480.
        QCOMPARE(QImage(outputs.first()).size(), QSize(640, 480));
        QVERIFY(book->remove(row));
    }

    // A file written slowly is taken once, complete; partial downloads and our own outputs never;
    // a file the tool refuses is recorded as failed and left as it was; a restart takes nothing twice.
    void watchedFolder() {
        const QString dir = folder(u"watched"_s);
        // Present before the folder is added, so the watcher must never report it.
        photo(dir + u"/avant.jpg"_s, 100, 100); // there before: not new
        QCOMPARE(runTobrix({u"presets"_s, u"save"_s, u"image-resize"_s, u"trente"_s, u"--width"_s, u"30"_s}).exitCode,
                 0);
        const auto added = runTobrix({u"watch"_s, u"add"_s, dir, u"image-resize:trente"_s, u"--json"_s});
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        QCOMPARE(runTobrix({u"watch"_s, u"add"_s, dir, u"qr-generator"_s}).exitCode, 1);

        // Starts a long-running watcher that prints one JSON object per line; a failed start
        // aborts the binary.
        const auto serve = [] {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(TOBRIX_BINARY), {u"watch"_s, u"--serve"_s, u"--json"_s});
            if (!p->waitForStarted())
                qFatal("no watcher");
            return p;
        };
        QList<QJsonObject> events;
        // Appends parsed lines until the list holds count events in total or ms milliseconds pass,
        // polling every 100 ms. Events accumulate across calls, so a call asking for more than
        // have come waits its full time.
        const auto collect = [&events](QProcess &p, int count, int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms && events.size() < count) {
                p.waitForReadyRead(100);
                while (p.canReadLine())
                    events << QJsonDocument::fromJson(p.readLine()).object();
            }
        };
        auto watcher = serve();
        // Gives the first watcher time to take the user's lock before a second one is tried.
        QTest::qWait(500);
        // A second watcher of the same user is refused.
        const auto second = runTobrix({u"watch"_s, u"--serve"_s});
        QCOMPARE(second.exitCode, 1);
        QVERIFY(second.err.contains(u"tourne déjà"_s));

        // The source photo is made outside the watched folder, so only its bytes enter it.
        const QByteArray jpeg = TestSupport::readAll(photo(m_home.filePath(u"source.jpg"_s), 400, 300));
        QFile slow(dir + u"/lent.jpg"_s);
        QVERIFY(slow.open(QIODevice::WriteOnly));
        // Writes the JPEG in thirds, 1.5 s apart; for a 9000-byte file that is bytes 0–2999,
        // 3000–5999, then the rest (-1 reads to the end).
        for (int i = 0; i < 3; ++i) {
            slow.write(jpeg.mid(i * jpeg.size() / 3, i == 2 ? -1 : jpeg.size() / 3));
            slow.flush();
            QTest::qWait(1500);
        }
        slow.close();
        TestSupport::writeFile(dir + u"/copie.jpg.part"_s, jpeg);
        TestSupport::writeFile(dir + u"/.cachee.jpg"_s, jpeg);
        // Bytes that do not decode as an image, used to provoke a refusal.
        const QByteArray broken("\xff\xd8 ce n'est pas une image");
        TestSupport::writeFile(dir + u"/casse.jpg"_s, broken);
        collect(*watcher, 2, 30000);
        // Waits the full 4 s for a third event that must not come: not from the outputs, the .part
        // file or the hidden file.
        collect(*watcher, 3, 4000); // nothing more: not the outputs, not the partial or hidden files
        QCOMPARE(events.size(), 2);
        QJsonObject done, refused;
        for (const QJsonObject &e : events)
            (e[u"error"_s].toString().isEmpty() ? done : refused) = e;
        QCOMPARE(done[u"file"_s].toString(), dir + u"/lent.jpg"_s);
        QCOMPARE(done[u"outputs"_s].toArray().size(), 1);
        QCOMPARE(QImage(done[u"outputs"_s][0].toString()).width(), 30);
        QCOMPARE(refused[u"file"_s].toString(), dir + u"/casse.jpg"_s);
        // The refused file is left byte for byte as it was.
        QCOMPARE(TestSupport::readAll(dir + u"/casse.jpg"_s), broken);

        // The watcher must exit with code 0 when terminated.
        watcher->terminate();
        QVERIFY(watcher->waitForFinished(10000));
        QCOMPARE(watcher->exitCode(), 0);
        events.clear();
        // A restart within 4 s reports nothing, so files already handled are not taken again.
        watcher = serve();
        collect(*watcher, 1, 4000);
        QCOMPARE(events.size(), 0);
        // A file that came while it was stopped is taken at the start.
        watcher->terminate();
        QVERIFY(watcher->waitForFinished(10000));
        // Written while no watcher runs, so only the start-up scan can find it.
        TestSupport::writeFile(dir + u"/pendant.jpg"_s, jpeg);
        watcher = serve();
        collect(*watcher, 1, 15000);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first()[u"file"_s].toString(), dir + u"/pendant.jpg"_s);
        watcher->terminate();
        QVERIFY(watcher->waitForFinished(10000));

        const QJsonObject listed = json(runTobrix({u"watch"_s, u"list"_s, u"--json"_s})).toObject();
        const QJsonObject f = listed[u"folders"_s][0].toObject();
        // Two processed (lent.jpg and pendant.jpg), one failed (casse.jpg) with its error kept.
        QCOMPARE(f[u"processed"_s].toInt(), 2);
        QCOMPARE(f[u"failed"_s].toInt(), 1);
        QVERIFY(!f[u"lastError"_s].toString().isEmpty());
        QCOMPARE(runTobrix({u"watch"_s, u"pause"_s, dir}).exitCode, 0);
        QVERIFY(json(runTobrix({u"watch"_s, u"list"_s, u"--json"_s}))[u"folders"_s][0][u"paused"_s].toBool());
        QCOMPARE(runTobrix({u"watch"_s, u"remove"_s, dir}).exitCode, 0);
        // The folder is already gone, so the second removal exits with 1.
        QCOMPARE(runTobrix({u"watch"_s, u"remove"_s, dir}).exitCode, 1);
    }

    // "Surveiller aussi quand Tobrix est fermé": a systemd user unit where systemd answers, else an
    // autostart entry; both removed again, and the watcher they started stopped.
    void backgroundWatcher() {
        const auto on = runTobrix({u"watch"_s, u"background"_s, u"on"_s, u"--json"_s});
        QVERIFY2(on.exitCode == 0, qPrintable(on.err));
        const QJsonObject answer = json(on).toObject();
        // The answer names either a systemd unit or an autostart entry; whichever is present is
        // the file that was written.
        const QString written =
            answer[u"unit"_s].toString().isEmpty() ? answer[u"autostart"_s].toString() : answer[u"unit"_s].toString();
        QVERIFY(!written.isEmpty());
        const QByteArray content = TestSupport::readAll(written);
        // The written file runs the quoted binary path followed by watch --serve.
        QVERIFY2(content.contains(QByteArray(TOBRIX_BINARY "\" watch --serve")), content.constData());
        // The service state is checked only when a systemd unit was written.
        if (!answer[u"unit"_s].toString().isEmpty()) {
            QProcess active;
            active.start(u"systemctl"_s, {u"--user"_s, u"is-active"_s, u"tobrix-watch.service"_s});
            active.waitForFinished();
            QCOMPARE(active.readAllStandardOutput().trimmed(), QByteArray("active"));
        }
        // Started now as well: a watcher holds the user's lock (looked at without taking it).
        const auto holder = [] {
            qint64 pid = 0;
            QLockFile probe(WatchBackground::lockPath());
            if (!probe.getLockInfo(&pid, nullptr, nullptr) || pid <= 0)
                return QByteArray();
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
            return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        };
        // /proc cmdline separates arguments with NUL bytes, so the needle is "watch" (5), NUL (1)
        // and "--serve" (7), 13 bytes in all.
        QTRY_VERIFY_WITH_TIMEOUT(holder().contains(QByteArray("watch\0--serve", 13)), 10000);
        QCOMPARE(runTobrix({u"watch"_s, u"background"_s, u"off"_s}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(written));
        // Turning it off deletes the file and stops the watcher, so the lock ends up with no live
        // holder.
        QTRY_VERIFY_WITH_TIMEOUT(holder().isEmpty(), 10000);
    }
};

// Creates the application object and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAutomation)
#include "tst_automation.moc"
