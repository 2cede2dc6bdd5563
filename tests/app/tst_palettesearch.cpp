// The command palette's search over the built-in catalog and the remote extras: what a query
// lists, in which order, and how many rows at most.
#include "app/palettesearch.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using TestSupport::ids;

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
    static const QList<ToolDefinition> list{
        extra(u"json-to-yaml"_s, u"JSON vers YAML"_s, ToolCategory::developer, u"Réécrit un document."_s, {}),
        extra(u"vault-export"_s, u"Coffre-fort"_s, ToolCategory::files, u"Liste les entrées d'un coffre."_s,
              {u"kdbx"_s}),
        extra(u"clip-stitcher"_s, u"Clip Stitcher"_s, ToolCategory::video, u"Assemble des séquences."_s, {u"mp4"_s}),
    };
    return list;
}

QStringList search(const QString &query) {
    return ids(paletteResults(query, ToolRegistry::all(), remoteExtras()));
}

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
        QTest::newRow("empty: the first 40 built-ins") << QString() << firstBuiltIns(40);
        QTest::newRow("no result") << u"zqxw"_s << QStringList();
        QTest::newRow("remote extra after the built-ins")
            << u"json"_s << QStringList{u"json-formatter"_s, u"json-to-yaml"_s};
        QTest::newRow("remote extra through its extension") << u"kdbx"_s << QStringList{u"vault-export"_s};
        QTest::newRow("upper-case query") << u"KDBX"_s << QStringList{u"vault-export"_s};
        // A plain substring: spaces around the query are part of it.
        QTest::newRow("not trimmed") << u" json "_s << QStringList();
        QTest::newRow("not split into words") << u"json formatter"_s << QStringList{u"json-formatter"_s};
        QTest::newRow("words in another order") << u"formatter json"_s << QStringList();
    }
    void results() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(search(query), expected);
    }

    void caseIsIgnored_data() {
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::newRow("extension") << u"MP4"_s << u"mp4"_s;
        QTest::newRow("category title") << u"VIDÉO"_s << u"vidéo"_s;
        QTest::newRow("mixed") << u"PdF"_s << u"pdf"_s;
    }
    void caseIsIgnored() {
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        const QStringList found = search(lower);
        QVERIFY(!found.isEmpty());
        QCOMPARE(search(upper), found);
    }

    // "mp4": every built-in tool taking mp4 files and the remote one, in catalog order.
    void extensionMatches() {
        QStringList expected;
        for (const ToolDefinition &t : ToolRegistry::all())
            if (t.acceptedExtensions.contains(u"mp4"_s) || t.name.toLower().contains(u"mp4"_s) ||
                t.summary.toLower().contains(u"mp4"_s))
                expected << t.id;
        QVERIFY(expected.contains(u"black-bar-remover"_s));
        QVERIFY(expected.contains(u"audio-extract"_s)); // an audio tool taking videos
        expected << u"clip-stitcher"_s;
        QCOMPARE(search(u"MP4"_s), expected.mid(0, 40));
    }

    // "vid" finds every video tool through the category title "Vidéo", also those whose name,
    // summary and extensions say nothing of it.
    void categoryTitleMatches() {
        const QStringList found = search(u"vid"_s);
        const QList<ToolDefinition> &video = ToolRegistry::video();
        QCOMPARE(video.size(), 20);
        int onlyByTitle = 0;
        for (const ToolDefinition &t : video) {
            QVERIFY2(found.contains(t.id), qPrintable(t.id));
            const bool elsewhere = t.name.toLower().contains(u"vid"_s) || t.summary.toLower().contains(u"vid"_s);
            onlyByTitle += elsewhere ? 0 : 1;
        }
        QVERIFY(onlyByTitle > 0);
        QVERIFY(found.contains(u"clip-stitcher"_s));
        QVERIFY(!found.contains(u"json-formatter"_s));
    }

    // More than 40 matches: the first 40 candidates in order, built-ins before extras.
    void cutAtForty() {
        QList<ToolDefinition> many;
        for (int i = 0; i < 60; ++i)
            many << extra(u"extra-%1"_s.arg(i), u"Outil %1"_s.arg(i), ToolCategory::files, u"Fait une chose."_s, {});
        QCOMPARE(ids(paletteResults(QString(), {}, many)), ids(many.mid(0, 40)));
        QCOMPARE(ids(paletteResults(u"outil"_s, ToolRegistry::all().mid(0, 3), many)), ids(many.mid(0, 40)));
        const QStringList withBuiltIns = ids(paletteResults(QString(), ToolRegistry::all().mid(0, 5), many));
        QCOMPARE(withBuiltIns, firstBuiltIns(5) + ids(many.mid(0, 35)));
        QCOMPARE(PaletteSearch::kMaxResults, 40);
    }
};

QTEST_GUILESS_MAIN(TestPaletteSearch)
#include "tst_palettesearch.moc"
