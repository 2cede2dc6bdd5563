// The command palette's search over the built-in catalog and the remote extras: what a query
// lists, in which order, and how many rows at most.
#include "app/palettesearch.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using TestSupport::ids;

// Builds a catalog entry the way a remote extra arrives: always marked as a community source with
// the "doc" image, and every field not passed here is left at its default.
ToolDefinition extra(const QString &id, const QString &name, ToolCategory category, const QString &summary,
                     const QStringList &extensions) {
    ToolDefinition t;
    t.id = id;
    t.name = name;
    t.category = category;
    t.summary = summary;
    t.systemImage = u"doc"_s;
    t.acceptedExtensions = extensions;
    t.source = ToolSource::community;
    return t;
}

// What the remote catalog might add: ids that no built-in tool uses.
const QList<ToolDefinition> &remoteExtras() {
    // Built once on first use and returned by reference. The order of the three entries matters,
    // because the rows below expect extras listed in this order after all built-ins.
    static const QList<ToolDefinition> list{
        extra(u"json-to-yaml"_s, u"JSON vers YAML"_s, ToolCategory::developer, u"Réécrit un document."_s, {}),
        extra(u"vault-export"_s, u"Coffre-fort"_s, ToolCategory::files, u"Liste les entrées d'un coffre."_s,
              {u"kdbx"_s}),
        extra(u"clip-stitcher"_s, u"Clip Stitcher"_s, ToolCategory::video, u"Assemble des séquences."_s, {u"mp4"_s}),
    };
    return list;
}

// Searches the whole built-in catalog plus the three extras and keeps only the ids, so every
// comparison checks which tools were found and in what order.
QStringList search(const QString &query) {
    return ids(paletteResults(query, ToolRegistry::all(), remoteExtras()));
}

// The expected listing for an empty query. mid returns fewer entries if the catalog is shorter
// than count.
QStringList firstBuiltIns(qsizetype count) {
    return ids(ToolRegistry::all().mid(0, count));
}

} // namespace

class TestPaletteSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void results_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The expected list holds no extra, so this row passes only if the built-ins alone fill
        // the 40-row limit before any extra could be reached.
        QTest::newRow("empty: the first 40 built-ins") << QString() << firstBuiltIns(40);
        QTest::newRow("no result") << u"zqxw"_s << QStringList();
        // The built-in comes before the extra. No other built-in may match "json", or it would
        // appear in this exact list.
        QTest::newRow("remote extra after the built-ins")
            << u"json"_s << QStringList{u"json-formatter"_s, u"json-to-yaml"_s};
        // "kdbx" appears only in vault-export's accepted extensions, so this row proves extensions
        // are searched.
        QTest::newRow("remote extra through its extension") << u"kdbx"_s << QStringList{u"vault-export"_s};
        QTest::newRow("upper-case query") << u"KDBX"_s << QStringList{u"vault-export"_s};
        // Past the plain substring, the query is read as words, each found anywhere.
        QTest::newRow("spaces around") << u" json "_s << QStringList{u"json-formatter"_s, u"json-to-yaml"_s};
        // Both words match the name, so only that tool remains.
        QTest::newRow("words in order") << u"json formatter"_s << QStringList{u"json-formatter"_s};
        // Same result with the words swapped, so matching does not depend on word order.
        QTest::newRow("words in another order") << u"formatter json"_s << QStringList{u"json-formatter"_s};
        // One unmatched word empties the whole result, so every word must match the same tool.
        QTest::newRow("one word matches nothing") << u"json zqxw"_s << QStringList();
    }

    // French action words find the tools whose English names say them; accents and case aside.
    void frenchWords_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("notFound");
        // Only membership is checked, not order. The notFound list guards against matching that is
        // too broad, here a PDF tool that compresses nothing.
        QTest::newRow("compresser") << u"compresser"_s
                                    << QStringList{u"video-compress"_s, u"image-compress"_s, u"pdf-compress"_s}
                                    << QStringList{u"pdf-merge"_s};
        QTest::newRow("fusionner") << u"fusionner"_s << QStringList{u"pdf-merge"_s} << QStringList{u"pdf-split"_s};
        // A word still being typed matches as a prefix of the French action word.
        QTest::newRow("being typed") << u"fusio"_s << QStringList{u"pdf-merge"_s} << QStringList{};
        // image-convert and audio-converter match "convertir" but not "vidéo", so they must drop
        // out because both words are required.
        QTest::newRow("convertir vidéo") << u"convertir vidéo"_s << QStringList{u"video-convert"_s}
                                         << QStringList{u"image-convert"_s, u"audio-converter"_s};
        QTest::newRow("without accents, upper case")
            << u"CONVERTIR VIDEO"_s << QStringList{u"video-convert"_s} << QStringList{u"image-convert"_s};
        QTest::newRow("découper") << u"découper"_s << QStringList{u"pdf-split"_s, u"trim-video"_s}
                                  << QStringList{u"pdf-merge"_s};
        QTest::newRow("extraire audio") << u"extraire audio"_s << QStringList{u"audio-extract"_s}
                                        << QStringList{u"extract-frames"_s};
        QTest::newRow("redimensionner") << u"Redimensionner"_s << QStringList{u"image-resize"_s}
                                        << QStringList{u"image-convert"_s};
        QTest::newRow("traduire") << u"traduire"_s << QStringList{u"translate"_s} << QStringList{};
        QTest::newRow("résumer pdf") << u"résumer pdf"_s << QStringList{u"pdf-summary"_s}
                                     << QStringList{u"pdf-merge"_s, u"meeting-summary"_s};
        // Nouns and verbs of the summaries, with the small words of a sentence around them.
        QTest::newRow("supprimer fond") << u"supprimer fond"_s << QStringList{u"remove-background"_s}
                                        << QStringList{u"video-metadata-cleaner"_s};
        QTest::newRow("enlever le fond") << u"enlever le fond"_s << QStringList{u"remove-background"_s}
                                         << QStringList{u"pdf-merge"_s};
        QTest::newRow("arrière-plan") << u"arrière-plan"_s << QStringList{u"remove-background"_s, u"add-white-bg"_s}
                                      << QStringList{};
        // The apostrophe splits "l'" from the word. add-white-bg matches "arrière-plan" but not
        // "retirer", so it is excluded.
        QTest::newRow("retirer l'arrière-plan")
            << u"retirer l'arrière-plan"_s << QStringList{u"remove-background"_s} << QStringList{u"add-white-bg"_s};
        QTest::newRow("résumer texte") << u"résumer texte"_s << QStringList{u"summarize-text"_s}
                                       << QStringList{u"pdf-merge"_s};
        QTest::newRow("dossier") << u"dossier"_s << QStringList{u"smart-folder-organizer"_s, u"folder-size-analyzer"_s}
                                 << QStringList{u"pdf-merge"_s};
        QTest::newRow("plain infinitive")
            << u"exporter"_s << QStringList{u"prores-export"_s, u"vertical-export"_s} << QStringList{};
    }
    // Checks inclusion and exclusion only. A failure message for a missing id shows the whole
    // result list joined with spaces to help diagnosis.
    void frenchWords() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        QFETCH(QStringList, notFound);
        const QStringList results = search(query);
        for (const QString &id : found)
            QVERIFY2(results.contains(id), qPrintable(id + u" missing from "_s + results.join(u' ')));
        for (const QString &id : notFound)
            QVERIFY2(!results.contains(id), qPrintable(id));
    }

    void fold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // Accents are stripped, text is lower-cased, and the double space does not produce an
        // empty word.
        QTest::newRow("accents and case") << u"Découper  VIDÉO"_s << QStringList{u"decouper"_s, u"video"_s};
        // Commas, semicolons and trailing spaces separate words and leave no empty entries.
        QTest::newRow("punctuation separates") << u"pdf,word;  "_s << QStringList{u"pdf"_s, u"word"_s};
        // Unlike other punctuation, a hyphen inside a word keeps it whole.
        QTest::newRow("hyphen stays") << u"sous-titres"_s << QStringList{u"sous-titres"_s};
        // Blank text yields no words, the same as an empty query.
        QTest::newRow("only spaces") << u"   "_s << QStringList{};
    }
    void fold() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(PaletteSearch::words(text), words);
    }
    // Compares the full ordered list, so both extra and missing rows fail.
    void results() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(search(query), expected);
    }

    // The tool whose name is the query comes first, then those whose names begin with it, before
    // tools found through their summaries or category.
    void nameMatchesComeFirst_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("head");
        QTest::newRow("exact name") << u"audio to text"_s << QStringList{u"audio-to-text"_s};
        // Case, extra spaces and double spaces are folded away before the exact-name comparison.
        QTest::newRow("exact name, other case and spaces") << u"  Audio To  TEXT "_s << QStringList{u"audio-to-text"_s};
        QTest::newRow("prefix") << u"pdf extract"_s << QStringList{u"pdf-extract-text"_s, u"pdf-extract-images"_s};
        QTest::newRow("exact before prefix") << u"translate"_s << QStringList{u"translate"_s};
    }
    // Only the first head.size() rows are compared. If there are fewer results, mid returns a
    // shorter list and the comparison fails.
    void nameMatchesComeFirst() {
        QFETCH(QString, query);
        QFETCH(QStringList, head);
        const QStringList results = search(query);
        QCOMPARE(results.mid(0, head.size()), head);
    }

    void caseIsIgnored_data() {
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::newRow("extension") << u"MP4"_s << u"mp4"_s;
        QTest::newRow("category title") << u"VIDÉO"_s << u"vidéo"_s;
        QTest::newRow("mixed") << u"PdF"_s << u"pdf"_s;
    }
    // The non-empty check stops two empty results from comparing equal and passing without testing
    // anything.
    void caseIsIgnored() {
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        const QStringList found = search(lower);
        QVERIFY(!found.isEmpty());
        QCOMPARE(search(upper), found);
    }

    // "mp4": every built-in tool taking mp4 files and the remote one, in catalog order.
    void extensionMatches() {
        // Derives the expectation from the live catalog: a tool matches "mp4" through its
        // extensions, lower-cased name or summary, and its catalog position is kept.
        QStringList expected;
        for (const ToolDefinition &t : ToolRegistry::all())
            if (t.acceptedExtensions.contains(u"mp4"_s) || t.name.toLower().contains(u"mp4"_s) ||
                t.summary.toLower().contains(u"mp4"_s))
                expected << t.id;
        // These two checks make sure the scan found real tools, so the comparison below cannot
        // pass with an empty list.
        QVERIFY(expected.contains(u"black-bar-remover"_s));
        QVERIFY(expected.contains(u"audio-extract"_s)); // an audio tool taking videos
        // The remote extra follows all built-ins, then mid applies the 40-row cap to the combined
        // list.
        expected << u"clip-stitcher"_s;
        QCOMPARE(search(u"MP4"_s), expected.mid(0, 40));
    }

    // "vid" finds every video tool through the category title "Vidéo", also those whose name,
    // summary and extensions say nothing of it.
    void categoryTitleMatches() {
        // Fixes the video category at 20 tools. onlyByTitle counts those whose name and summary
        // both lack "vid". If it stays above zero, they were found through the category title.
        const QStringList found = search(u"vid"_s);
        const QList<ToolDefinition> &video = ToolRegistry::tools(ToolCategory::video);
        QCOMPARE(video.size(), 20);
        int onlyByTitle = 0;
        for (const ToolDefinition &t : video) {
            QVERIFY2(found.contains(t.id), qPrintable(t.id));
            const bool elsewhere = t.name.toLower().contains(u"vid"_s) || t.summary.toLower().contains(u"vid"_s);
            onlyByTitle += elsewhere ? 0 : 1;
        }
        QVERIFY(onlyByTitle > 0);
        // The extra is in the video category, so it is found too. The developer tool shows that
        // "vid" does not match every tool.
        QVERIFY(found.contains(u"clip-stitcher"_s));
        QVERIFY(!found.contains(u"json-formatter"_s));
    }

    // More than 40 matches: the first 40 candidates in order, built-ins before extras.
    void cutAtForty() {
        // Sixty extras, so every test below goes past the 40-row cap.
        QList<ToolDefinition> many;
        for (int i = 0; i < 60; ++i)
            many << extra(u"extra-%1"_s.arg(i), u"Outil %1"_s.arg(i), ToolCategory::files, u"Fait une chose."_s, {});
        // With no built-ins and an empty query, the result is the first 40 extras in their given
        // order.
        QCOMPARE(ids(paletteResults(QString(), {}, many)), ids(many.mid(0, 40)));
        // None of the first three built-ins matches "outil", so the result is the same 40 extras.
        QCOMPARE(ids(paletteResults(u"outil"_s, ToolRegistry::all().mid(0, 3), many)), ids(many.mid(0, 40)));
        const QStringList withBuiltIns = ids(paletteResults(QString(), ToolRegistry::all().mid(0, 5), many));
        // Five built-ins come first, then 35 extras fill the rest: 5 + 35 = 40.
        QCOMPARE(withBuiltIns, firstBuiltIns(5) + ids(many.mid(0, 35)));
        // Ties the literal 40 used throughout these tests to the constant.
        QCOMPARE(PaletteSearch::kMaxResults, 40);
    }
};

// Runs under a QCoreApplication because the search needs no GUI.
QTEST_GUILESS_MAIN(TestPaletteSearch)
#include "tst_palettesearch.moc"
