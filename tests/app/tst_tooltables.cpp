// The detail screen's rules, without a window: run permission, compatible files, sections,
// option controls and editor titles for every tool of the catalog.
#include "app/filelistmodel.h"
#include "app/tooltables.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "stores/toolvariant.h"
#include "tools/toolrunner.h"

#include <QFile>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a DroppedFile from only a URL under /tmp and the given extension, without looking at the
// disk, so the extension reaches ToolTables exactly as written ("JPG" stays in capitals); kind and
// utType keep DroppedFile's default member values.
DroppedFile file(const QString &ext) {
    DroppedFile f;
    f.url = QUrl::fromLocalFile(u"/tmp/f."_s + ext);
    f.ext = ext;
    return f;
}

// A folder entry whose name ends in ".png" and whose ext is left unset, so any tool choice made
// for it must come from its kind and not its name: image-compress must still refuse it.
DroppedFile folder() {
    DroppedFile f;
    f.url = QUrl::fromLocalFile(u"/tmp/dossier.png"_s);
    f.kind = FileKind::folder;
    f.utType = u"public.folder"_s;
    return f;
}

// The tools that work on a folder.
const QStringList kFolderTools{u"folder-size-analyzer"_s, u"duplicate-finder"_s,       u"disk-space-helper"_s,
                               u"file-cleaner"_s,         u"smart-folder-organizer"_s, u"archive-creator"_s};

// Returns the registry's definition by value, so a case may change a copy (its status, for one)
// without touching the catalog; callers pass catalog ids only.
ToolDefinition tool(const QString &id) {
    return *ToolRegistry::tool(id);
}

// Flattens a control into one comparable string, "typeName label=field", so the whole catalog can
// be checked against a table of strings; trim-video, for example, gives "fieldPair
// Début=rangeStart+Fin=rangeEnd".
QString describe(const ToolTables::OptionControl &c) {
    QString text = ToolTables::typeName(c.type) + u' ' + c.label + u'=' + c.field;
    // Only two-field controls such as fieldPair have a second field; the others end after their
    // first field.
    if (!c.secondField.isEmpty())
        text += u'+' + c.secondLabel + u'=' + c.secondField;
    return text;
}

} // namespace

// Each private slot is one QtTest case, and a slot with a _data twin runs once for each row that
// twin adds.
class TestToolTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textToolIDsAreCatalogTools() {
        // The 38 text tools, and quote-to-invoice, whose quote can only come through the editor.
        QCOMPARE(ToolTables::textToolIDs().size(), 39);
        QVERIFY(ToolTables::textToolIDs().contains(u"quote-to-invoice"_s));
        // Every listed id must resolve in the registry; a stale id fails with the id itself as the
        // message.
        for (const QString &id : ToolTables::textToolIDs())
            QVERIFY2(ToolRegistry::tool(id), qPrintable(id));
        // clipboard-translator takes no text; its only section is options, as checked at the end
        // of everyToolsSectionsAndControls.
        QVERIFY(!ToolTables::textToolIDs().contains(u"clipboard-translator"_s));
    }

    // Columns: tool id, pending file extensions ("/" standing for a folder), editor text, whether
    // a run is going, and the expected answer.
    void canRun_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("expected");
        // These two rows show that one character in the editor is enough to allow a run, while an
        // empty editor is not.
        QTest::newRow("text tool, empty editor") << "json-formatter" << QStringList{} << "" << false << false;
        QTest::newRow("text tool, one character") << "json-formatter" << QStringList{} << "{" << false << true;
        // Generators run with an empty editor, unlike the other text tools.
        QTest::newRow("uuid with empty editor") << "uuid-generator" << QStringList{} << "" << false << true;
        QTest::newRow("lorem with empty editor") << "lorem-ipsum" << QStringList{} << "" << false << true;
        // summarize-file takes a pdf but not a png, and with no text a wrong file leaves it unable
        // to run.
        QTest::newRow("text tool taking files, a file")
            << "summarize-file" << QStringList{u"pdf"_s} << "" << false << true;
        QTest::newRow("text tool taking files, wrong file")
            << "summarize-file" << QStringList{u"png"_s} << "" << false << false;
        // One compatible file among incompatible ones is enough to run.
        QTest::newRow("image tool, png among pdf")
            << "image-compress" << QStringList{u"pdf"_s, u"png"_s} << "" << false << true;
        QTest::newRow("image tool, only pdf") << "image-compress" << QStringList{u"pdf"_s} << "" << false << false;
        // The extension is matched whatever its case.
        QTest::newRow("JPG in capitals") << "image-compress" << QStringList{u"JPG"_s} << "" << false << true;
        // hash-generator takes any extension, yet refuses a folder (last row).
        QTest::newRow("any file") << "hash-generator" << QStringList{u"xyz"_s} << "" << false << true;
        QTest::newRow("no files accepted, no text") << "clipboard-translator" << QStringList{} << "" << false << true;
        // A run already going blocks GO even with a compatible file.
        QTest::newRow("running") << "image-compress" << QStringList{u"png"_s} << "" << true << false;
        QTest::newRow("pdf-sign, with a pdf") << "pdf-sign" << QStringList{u"pdf"_s} << "x" << false << true;
        // "/": a folder.
        QTest::newRow("folder tool, nothing") << "folder-size-analyzer" << QStringList{} << "" << false << false;
        // Folder tools need a folder: nothing, or a plain file, is not enough.
        QTest::newRow("folder tool, a file") << "duplicate-finder" << QStringList{u"txt"_s} << "" << false << false;
        QTest::newRow("folder tool, a folder") << "file-cleaner" << QStringList{u"/"_s} << "" << false << true;
        QTest::newRow("folder tool, running") << "archive-creator" << QStringList{u"/"_s} << "" << true << false;
        QTest::newRow("any file, a folder") << "hash-generator" << QStringList{u"/"_s} << "" << false << false;
    }
    // Turns each pending extension into a file or folder entry, then asks canRun with the row's
    // flags; a second check then marks the same tool announced.
    void canRun() {
        QFETCH(QString, id);
        QFETCH(QStringList, pending);
        QFETCH(QString, text);
        QFETCH(bool, running);
        QFETCH(bool, expected);
        QList<DroppedFile> files;
        for (const QString &ext : pending)
            files << (ext == u"/"_s ? folder() : file(ext));
        // Options start at the tool's defaults so that a row changes the text and nothing else.
        ToolOptions options = ToolRunner::optionsFor(id);
        options.set(u"text"_s, text);
        QCOMPARE(ToolTables::canRun(tool(id), running, options, files), expected);
        // The same tool announced but not there yet never runs.
        ToolDefinition announced = tool(id);
        announced.status = ToolStatus::soon;
        QVERIFY(!ToolTables::canRun(announced, running, options, files));
    }

    void compatibleFilesKeepOrder() {
        // Of pdf, PNG and jpg, image-compress keeps PNG then jpg in drop order, so index 0 is PNG;
        // hash-generator keeps all three and json-formatter, which takes no files, keeps none.
        const QList<DroppedFile> pending{file(u"pdf"_s), file(u"PNG"_s), file(u"jpg"_s)};
        const auto shown = ToolTables::compatibleFiles(tool(u"image-compress"_s), pending);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).ext, u"PNG"_s);
        QCOMPARE(ToolTables::compatibleFiles(tool(u"hash-generator"_s), pending).size(), 3);
        QVERIFY(ToolTables::compatibleFiles(tool(u"json-formatter"_s), pending).isEmpty());

        // A folder goes to the folder tools alone, whatever its name.
        const QList<DroppedFile> mixed{file(u"png"_s), folder(), file(u"txt"_s)};
        // From png, folder and txt, hash-generator keeps the two files; image-compress keeps only
        // the png, not the folder named like one.
        QCOMPARE(ToolTables::compatibleFiles(tool(u"hash-generator"_s), mixed).size(), 2);
        QCOMPARE(ToolTables::compatibleFiles(tool(u"image-compress"_s), mixed).size(), 1);
        // Each folder tool must report taking folders and keep exactly the one folder of the mixed
        // drop.
        for (const QString &id : kFolderTools) {
            QVERIFY2(ToolTables::takesFolders(tool(id)), qPrintable(id));
            const auto folders = ToolTables::compatibleFiles(tool(id), mixed);
            QCOMPARE(folders.size(), 1);
            QCOMPARE(folders.first().kind, FileKind::folder);
        }
    }

    // Every audio and video type ffmpeg reads gets the badge of its kind and that kind's tools:
    // the converter, and every tool of the category that takes the common types (mp3, mp4).
    void audioAndVideoTypesReachTheirTools_data() {
        // Fifteen audio and seventeen video extensions, each its own row tagged with the kind
        // FileInspector must give it.
        QTest::addColumn<QString>("ext");
        QTest::addColumn<FileKind>("kind");
        for (const char *ext : {"mp3", "wav", "m4a", "aac", "aiff", "aif", "aifc", "flac", "ogg", "oga", "opus", "weba",
                                "wma", "mka", "caf"})
            QTest::newRow(ext) << QString::fromLatin1(ext) << FileKind::audio;
        for (const char *ext : {"mov", "mp4", "m4v", "mkv", "avi", "webm", "mxf", "mpg", "mpeg", "m2v", "mts", "m2ts",
                                "wmv", "flv", "3gp", "3g2", "ogv"})
            QTest::newRow(ext) << QString::fromLatin1(ext) << FileKind::video;
    }
    void audioAndVideoTypesReachTheirTools() {
        QFETCH(QString, ext);
        QFETCH(FileKind, kind);
        // The extension is passed upper-cased, so the kind found must not depend on case.
        const DroppedFile dropped = FileInspector::inspect(QUrl::fromLocalFile(u"/tmp/piste."_s + ext.toUpper()));
        QCOMPARE(dropped.kind, kind);
        QStringList suggested;
        for (const ToolDefinition &t : ToolTables::suggestions({dropped}))
            suggested << t.id;
        // The common type stands for the category: every ready tool that accepts mp3 (for audio)
        // or mp4 (for video) must be among the suggestions; announced tools need not be.
        const QString common = kind == FileKind::audio ? u"mp3"_s : u"mp4"_s;
        for (const ToolDefinition &t : ToolRegistry::all())
            if (t.acceptedExtensions.contains(common) && t.status == ToolStatus::ready)
                QVERIFY2(suggested.contains(t.id), qPrintable(t.id));
        // Beyond the category check, one named tool per kind must always be offered.
        QVERIFY(suggested.contains(kind == FileKind::audio ? u"audio-converter"_s : u"video-compress"_s));
    }

    // The order of the suggestions: the tools made for the kind first, then the favourites and
    // most used, then the rest; a use count or a star lifts a tool inside its tier; a mixed drop
    // is grouped by kind, in drop order, the tools for several kinds last.
    void suggestionsByRelevance() {
        const DroppedFile jpeg = FileInspector::inspect(QUrl::fromLocalFile(u"/tmp/photo.jpg"_s));
        const DroppedFile pdf = FileInspector::inspect(QUrl::fromLocalFile(u"/tmp/doc.pdf"_s));
        // Reduces a tool list to its ids, so whole orders can be compared as string lists.
        const auto ids = [](const QList<ToolDefinition> &tools) {
            QStringList out;
            for (const ToolDefinition &t : tools)
                out << t.id;
            return out;
        };
        // True only when a tool has accepted extensions and every one of them inspects as an
        // image; a tool that also takes pdf, or takes nothing, is not made for images.
        const auto madeForImages = [](const QString &id) {
            const QStringList exts = tool(id).acceptedExtensions;
            return !exts.isEmpty() && std::all_of(exts.cbegin(), exts.cend(), [](const QString &e) {
                return FileInspector::inspect(QUrl::fromLocalFile(u"/tmp/x."_s + e)).kind == FileKind::image;
            });
        };
        // Suggestions for a single JPEG with no preferences; more than five are expected.
        const QStringList plain = ids(ToolTables::suggestions({jpeg}));
        QVERIFY(plain.size() > 5);
        // The image tools form the head of the list, the fingerprint comes after all of them.
        qsizetype firstOther = 0;
        // firstOther ends as the length of the leading run of image-only tools: if the first seven
        // are image-only, it is 7, and more than five must lead.
        while (firstOther < plain.size() && madeForImages(plain.at(firstOther)))
            ++firstOther;
        QVERIFY(firstOther > 5);
        // After that head an image-only tool may appear only if it is announced, since announced
        // tools sort after ready ones.
        for (qsizetype i = firstOther; i < plain.size(); ++i)
            QVERIFY2(!madeForImages(plain.at(i)) || tool(plain.at(i)).status == ToolStatus::soon,
                     qPrintable(plain.at(i)));
        QVERIFY(plain.indexOf(u"hash-generator"_s) >= firstOther);
        // Among them, the narrower tool first, then the catalog's order (no longer by name).
        for (qsizetype i = 1; i < firstOther; ++i) {
            const ToolDefinition a = tool(plain.at(i - 1)), b = tool(plain.at(i));
            QVERIFY2(a.acceptedExtensions.size() < b.acceptedExtensions.size() ||
                         (a.acceptedExtensions.size() == b.acceptedExtensions.size() &&
                          ToolRegistry::all().indexOf(a) < ToolRegistry::all().indexOf(b)),
                     qPrintable(a.id + u" / "_s + b.id));
        }

        // Runs and stars lift a tool within its tier; a starred tool not made for images comes
        // right after those that are.
        ToolTables::SuggestionPreferences prefs;
        // image-resize used three times, watermark once, and hash-generator starred.
        prefs.uses.insert(u"image-resize"_s, 3);
        prefs.uses.insert(u"watermark"_s, 1);
        prefs.favorites.insert(u"hash-generator"_s);
        const QStringList ranked = ids(ToolTables::suggestions({jpeg}, prefs));
        // Use counts lift tools inside their tier, the higher count first, so these two open the
        // list.
        QCOMPARE(ranked.mid(0, 2), (QStringList{u"image-resize"_s, u"watermark"_s}));
        // A starred tool outside the image tier moves up to the first place after that tier, which
        // keeps its length because the used tools stay inside it.
        QCOMPARE(ranked.at(firstOther), u"hash-generator"_s);
        // Preferences only reorder: no tool is added or dropped.
        QCOMPARE(ranked.size(), plain.size());

        // A PDF and a JPEG: the PDF's tools, the image's tools, then those that take both.
        const QList<ToolTables::SuggestionGroup> groups = ToolTables::suggestionGroups({pdf, jpeg});
        // One group per kind in drop order, pdf before image, then a third group with no kind for
        // tools that take both.
        QCOMPARE(groups.size(), 3);
        QVERIFY(groups.at(0).kind == FileKind::pdf);
        QVERIFY(groups.at(1).kind == FileKind::image);
        QVERIFY(!groups.at(2).kind);
        QVERIFY(ids(groups.at(0).tools).contains(u"pdf-merge"_s));
        QVERIFY(ids(groups.at(1).tools).contains(u"image-convert"_s));
        QVERIFY(ids(groups.at(2).tools).contains(u"hash-generator"_s));
        // Within each group ready tools come before announced ones: a pair fails only when an
        // announced tool is followed by a ready one.
        for (const ToolTables::SuggestionGroup &g : groups)
            for (qsizetype i = 1; i < g.tools.size(); ++i)
                QVERIFY(g.tools.at(i - 1).status == ToolStatus::ready || g.tools.at(i).status == ToolStatus::soon);
    }

    // A sheet whose tool takes no file, folder nor text says what the tool works on.
    void inputNotes() {
        QVERIFY(ToolTables::inputNote(tool(u"clipboard-cleaner"_s)).contains(u"presse-papiers"_s));
        // For every tool the note is empty exactly when its sections hold something other than
        // options; clipboard-translator, whose only section is options, therefore gets a note.
        for (const ToolDefinition &t : ToolRegistry::all()) {
            const QStringList shown = ToolTables::sections(t);
            const bool takesSomething =
                std::any_of(shown.cbegin(), shown.cend(), [](const QString &s) { return s != u"options"_s; });
            const QString note = ToolTables::inputNote(t);
            QVERIFY2(note.isEmpty() == takesSomething, qPrintable(t.id));
            // Tools outside the clipboard family share this one sentence; the clipboard ones have
            // their own wording, checked above for clipboard-cleaner.
            if (!note.isEmpty() && !t.id.startsWith(u"clipboard-"_s))
                QCOMPARE(note, u"Aucun fichier ni texte à fournir : GO lance l'outil."_s);
        }
    }

    // One table for the whole catalog: the sections and the option controls of every tool.
    void everyToolsSectionsAndControls() {
        // Expected controls per tool, in describe() form and in display order; a tool missing here
        // must have no controls at all, since value() on a missing key gives an empty list.
        const QHash<QString, QStringList> controls{
            {u"image-convert"_s, {u"segmented Format=outputFormat"_s}},
            {u"video-convert"_s, {u"segmented Format=outputFormat"_s}},
            {u"audio-converter"_s, {u"segmented Format=outputFormat"_s}},
            {u"audio-extract"_s, {u"segmented Format=outputFormat"_s}},
            {u"audio-to-text"_s, {u"segmented Format=outputFormat"_s}},
            {u"image-compress"_s, {u"segmented Niveau=level"_s}},
            {u"video-compress"_s, {u"segmented Niveau=level"_s}},
            {u"pdf-compress"_s, {u"segmented Niveau=level"_s}},
            {u"pdf-to-images"_s, {u"segmented Format=outputFormat"_s}},
            {u"image-upscale"_s, {u"segmented Facteur=scalePercent"_s, u"segmented Méthode=method"_s}},
            {u"image-flip"_s, {u"segmented Sens=direction"_s}},
            {u"social-export"_s, {u"menu Plateforme=preset"_s}},
            {u"trim-video"_s, {u"fieldPair Début=rangeStart+Fin=rangeEnd"_s}},
            {u"thumbnail-generator"_s, {u"field Instant=rangeStart"_s}},
            {u"watermark"_s, {u"field Texte=text"_s, u"menu Position=position"_s}},
            {u"batch-rename"_s, {u"field Préfixe=text"_s}},
            {u"batch-rename-images"_s, {u"field Préfixe=text"_s}},
            {u"pdf-reorder"_s, {u"field Nouvel ordre=text"_s}},
            {u"pdf-protect"_s, {u"secureField Mot de passe=text"_s}},
            {u"pdf-sign"_s,
             {u"field Nom=signer"_s, u"field Image de signature=image"_s, u"menu Position=position"_s,
              u"numberField Page=page"_s, u"fieldPair X (pt)=x+Y (pt)=y"_s,
              u"field Certificat (.p12, .pfx)=certificate"_s, u"secureField Mot de passe du certificat=password"_s,
              u"field Motif=reason"_s, u"field Lieu=location"_s, u"field Texte de la signature=signatureText"_s,
              u"toggle Signature numérique invisible=invisible"_s}},
            {u"checksum-verify"_s, {u"field SHA-256 attendu=expected"_s}},
            {u"file-cleaner"_s, {u"toggle Confirmer la suppression=applyDelete"_s}},
            {u"smart-folder-organizer"_s, {u"toggle Confirmer le rangement=applyDelete"_s}},
            {u"translate"_s, {u"field Langue cible=language"_s}},
            {u"clipboard-translator"_s, {u"field Langue cible=language"_s}},
            {u"rewrite"_s, {u"field Style=style"_s}},
            {u"social-post"_s, {u"menu Réseau=network"_s}},
            {u"prores-export"_s, {u"segmented Profil=prores"_s}},
            {u"image-resize"_s, {u"numberField Largeur (px)=resizeWidth"_s}},
            {u"extract-frames"_s, {u"stepper 1 image toutes les =intervalSeconds"_s}},
            {u"base64"_s, {u"toggle Mode décodage=decode"_s}},
            {u"url-encode"_s, {u"toggle Mode décodage=decode"_s}},
            {u"regex-tester"_s, {u"field Motif=pattern"_s}},
            {u"uuid-generator"_s, {u"field Quantité=count"_s}},
            {u"lorem-ipsum"_s, {u"field Quantité=count"_s}},
        };
        // Every key must name a catalog tool, so a renamed tool cannot silently fall out of the
        // table.
        for (auto it = controls.cbegin(); it != controls.cend(); ++it)
            QVERIFY2(ToolRegistry::tool(it.key()), qPrintable(it.key()));
        for (const ToolDefinition &t : ToolRegistry::all()) {
            QStringList shown;
            for (const auto &c : ToolTables::optionControls(t))
                shown << describe(c);
            QCOMPARE(shown, controls.value(t.id));

            // Expected sections: announced tools show only soon, the two dictation tools only
            // dictation; otherwise folder (which wins over files), then text, then options.
            // clipboard-translator takes no files, is no text tool and has a control, so it gets
            // only options.
            QStringList sections;
            if (t.status == ToolStatus::soon)
                sections = {u"soon"_s};
            else if (t.id == u"speak-to-text"_s || t.id == u"speak-fr-en"_s)
                sections = {u"dictation"_s};
            else {
                if (kFolderTools.contains(t.id))
                    sections << u"folder"_s;
                else if (!t.acceptedExtensions.isEmpty())
                    sections << u"files"_s;
                if (ToolTables::textToolIDs().contains(t.id))
                    sections << u"text"_s;
                if (controls.contains(t.id))
                    sections << u"options"_s;
            }
            QCOMPARE(ToolTables::sections(t), sections);
        }
        // A tool announced but not there yet (a remote entry) shows only that.
        ToolDefinition announced = tool(u"pdf-sign"_s);
        announced.status = ToolStatus::soon;
        QCOMPARE(ToolTables::sections(announced), QStringList{u"soon"_s});
        QCOMPARE(ToolTables::sections(tool(u"clipboard-translator"_s)), QStringList{u"options"_s});
    }

    void choicesAndPlaceholders() {
        // The first image-upscale control is the scale factor: the default shows as 200, a set 400
        // shows as 400, and 500, accepted by set, matches no choice, so shownChoice returns an
        // invalid QVariant and nothing looks selected.
        const auto upscale = ToolTables::optionControls(tool(u"image-upscale"_s)).first();
        ToolOptions o = ToolRunner::optionsFor(u"image-upscale"_s);
        QCOMPARE(ToolTables::shownChoice(upscale, o, tool(u"image-upscale"_s)), QVariant(200));
        QVERIFY(o.set(u"scalePercent"_s, 400));
        QCOMPARE(ToolTables::shownChoice(upscale, o, tool(u"image-upscale"_s)), QVariant(400));
        QVERIFY(o.set(u"scalePercent"_s, 500)); // no choice of the control: none shows as selected
        QVERIFY(!ToolTables::shownChoice(upscale, o, tool(u"image-upscale"_s)).isValid());

        // Choices are label/value pairs: labels in capitals ("TXT" to "VTT"), values lower-case,
        // so the default shows as "txt".
        const auto format = ToolTables::optionControls(tool(u"audio-to-text"_s)).first();
        QCOMPARE(format.choices.size(), 3);
        QCOMPARE(format.choices.at(0).first, u"TXT"_s);
        QCOMPARE(format.choices.at(2).first, u"VTT"_s);
        QCOMPARE(ToolTables::shownChoice(format, ToolRunner::optionsFor(u"audio-to-text"_s), tool(u"audio-to-text"_s)),
                 QVariant(u"txt"_s));

        const auto defaults = [](const QString &id) { return ToolRunner::optionsFor(id); };
        const auto level = ToolTables::optionControls(tool(u"pdf-compress"_s)).first();
        QCOMPARE(ToolTables::shownChoice(level, defaults(u"pdf-compress"_s), tool(u"pdf-compress"_s)),
                 QVariant(u"medium"_s));
        // social-post's network menu shows no selection at its default.
        const auto network = ToolTables::optionControls(tool(u"social-post"_s)).first();
        QVERIFY(!ToolTables::shownChoice(network, defaults(u"social-post"_s), tool(u"social-post"_s)).isValid());
        // The watermark text field carries a placeholder; its position menu shows bottom-right by
        // default.
        const auto watermark = ToolTables::optionControls(tool(u"watermark"_s));
        QCOMPARE(watermark.at(0).placeholder, u"© Tobrix"_s);
        QCOMPARE(ToolTables::shownChoice(watermark.at(1), defaults(u"watermark"_s), tool(u"watermark"_s)),
                 QVariant(u"bottom-right"_s));
    }

    // Tools keep every value through their map form (the command line's JSON), every tool's options
    // through their stored form; a file list row shows the inspected file's own values.
    void valuesComeBackWhole() {
        // Each tool must come back equal after a trip through its map form.
        for (const ToolDefinition &t : ToolRegistry::all())
            QCOMPARE(variantToTool(toolToVariant(t)), t);

        QTemporaryDir dir;
        // A four-byte "Photo.JPG": the row must keep the name's case, give "jpg" in lower case,
        // the raw kind value and a byte size of 4.
        const QString path = dir.filePath(QStringLiteral("Photo.JPG"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("1234") == 4);
        f.close();
        const DroppedFile file = FileInspector::inspect(path);
        FileListModel files;
        files.setFiles({file});
        const QModelIndex row = files.index(0);
        QCOMPARE(files.data(row, FileListModel::UrlRole).toUrl(), file.url);
        QCOMPARE(files.data(row, FileListModel::NameRole).toString(), QStringLiteral("Photo.JPG"));
        QCOMPARE(files.data(row, FileListModel::ExtRole).toString(), QStringLiteral("jpg"));
        QCOMPARE(files.data(row, FileListModel::KindRole).toString(), rawValue(file.kind));
        QCOMPARE(files.data(row, FileListModel::ByteSizeRole).toLongLong(), qint64(4));

        // Every option of every tool set to a value of its type other than its default.
        for (const ToolDefinition &t : ToolRegistry::all()) {
            ToolOptions o = ToolRunner::optionsFor(t.id);
            for (const OptionSpec &opt : o.schema()) {
                QVariant value;
                switch (opt.type) {
                // Booleans are flipped, which always differs from the default.
                case OptionType::boolean:
                    value = !opt.defaultValue.toBool();
                    break;
                // Integers take the maximum when the range is real (maximum above minimum), else
                // 7; a range of 1 to 10 gives 10.
                case OptionType::integer:
                    value = opt.maximum > opt.minimum ? opt.maximum : 7;
                    break;
                case OptionType::number:
                    value = 1.5;
                    break;
                // Choices fed by the tool's outputs take its first output extension, or "txt" if
                // it lists none; otherwise the first choice's value, unless that is the default,
                // in which case the last: choices a, b, c with default a give c.
                case OptionType::choice:
                    value = opt.choicesFromOutputs ? QVariant(t.outputExtensions.value(0, u"txt"_s))
                            : opt.choices.first().second == opt.defaultValue ? opt.choices.last().second
                                                                             : opt.choices.first().second;
                    break;
                // Text and paths get accented letters and guillemets, so the stored form must keep
                // non-ASCII text whole.
                case OptionType::text:
                case OptionType::path:
                    value = u"été « 1 »"_s;
                    break;
                }
                // Each value must be accepted and differ from the default, otherwise the round
                // trip below would prove nothing for that option.
                QVERIFY2(o.set(opt.name, value), qPrintable(t.id + u' ' + opt.name));
                QVERIFY2(o.value(opt.name) != opt.defaultValue, qPrintable(t.id + u' ' + opt.name));
            }
            // Reads the stored form back against the same schema; on failure the error text goes
            // into the message, and on success the options must be equal as a whole.
            QString error;
            const auto back = ToolOptions::fromJson(o.schema(), o.toJson(), &error);
            QVERIFY2(back, qPrintable(t.id + u' ' + error));
            QCOMPARE(*back, o);
        }
    }

    // The label above the editor for each tool; uuid-generator's says its text is optional, and
    // summarize-file's points to the file area too.
    void textLabels_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("qr") << "qr-generator"
                            << "Texte ou URL à encoder";
        QTest::newRow("link") << "link-cleaner"
                              << "URL à nettoyer";
        QTest::newRow("project") << "project-folder-generator"
                                 << "Nom du projet";
        QTest::newRow("colour") << "color-converter"
                                << "Couleur HEX";
        QTest::newRow("timestamp") << "timestamp-converter"
                                   << "Timestamp Unix ou date ISO";
        QTest::newRow("regex") << "regex-tester"
                               << "Texte à tester";
        QTest::newRow("url summary") << "url-summary"
                                     << "URL de l'article";
        QTest::newRow("screenshot") << "website-screenshot"
                                    << "URL du site";
        QTest::newRow("youtube") << "youtube-summary"
                                 << "URL YouTube";
        QTest::newRow("csv") << "csv-cleaner"
                             << "CSV à nettoyer";
        QTest::newRow("markdown") << "markdown-cleaner"
                                  << "Markdown à nettoyer";
        QTest::newRow("uuid") << "uuid-generator"
                              << "Optionnel";
        QTest::newRow("text tool taking files") << "summarize-file"
                                                << "Texte (ou déposez un fichier ci-dessus)";
        QTest::newRow("text tool") << "json-formatter"
                                   << "Texte";
    }
    void textLabels() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QCOMPARE(ToolTables::textLabel(tool(id)), label);
    }
};

// Runs the cases without a GUI application object, as none of them opens a window.
QTEST_GUILESS_MAIN(TestToolTables)
#include "tst_tooltables.moc"
