#include "core/toolregistry.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void categoriesAreTabled() {
        const auto &all = ToolCategories::allCases();
        QCOMPARE(all.size(), 10);
        QCOMPARE(all.first(), ToolCategory::audio);
        QCOMPARE(all.last(), ToolCategory::system);
        QCOMPARE(ToolCategories::systemImage(ToolCategory::developer),
                 QStringLiteral("chevron.left.forwardslash.chevron.right"));
        QCOMPARE(ToolCategories::title(ToolCategory::video), QStringLiteral("Vidéo"));
        QCOMPARE(ToolCategories::hex(ToolCategory::files), QStringLiteral("EAB308"));
        QCOMPARE(id(ToolCategory::freelance), QStringLiteral("freelance"));
    }

    void rawValuesAreExactAndRoundTrip() {
        QCOMPARE(fromRawValue<ToolCategory>(QStringLiteral("audio")), ToolCategory::audio);
        QVERIFY(!fromRawValue<ToolCategory>(QStringLiteral("Audio")));
        QVERIFY(!fromRawValue<ToolCategory>(QString()));
        QVERIFY(!fromRawValue<ExecutionMode>(QStringLiteral("LOCAL")));
        QVERIFY(!fromRawValue<ToolStatus>(QStringLiteral("ready ")));
        for (auto m : {ExecutionMode::local, ExecutionMode::cloud, ExecutionMode::hybrid})
            QCOMPARE(fromRawValue<ExecutionMode>(rawValue(m)), m);
        for (auto s : {ToolStatus::ready, ToolStatus::soon})
            QCOMPARE(fromRawValue<ToolStatus>(rawValue(s)), s);
        for (auto s : {ToolSource::official, ToolSource::community, ToolSource::premium, ToolSource::custom})
            QCOMPARE(fromRawValue<ToolSource>(rawValue(s)), s);
        for (auto c : ToolCategories::allCases())
            QCOMPARE(fromRawValue<ToolCategory>(rawValue(c)), c);
    }

    void definitionEqualityCoversEveryField() {
        const ToolDefinition base = *ToolRegistry::tool(QStringLiteral("video-compress"));
        QList<ToolDefinition> variants;
        auto vary = [&](auto change) {
            ToolDefinition t = base;
            change(t);
            variants << t;
        };
        vary([](ToolDefinition &t) { t.isNew = true; });
        vary([](ToolDefinition &t) { t.name += u'!'; });
        vary([](ToolDefinition &t) { t.category = ToolCategory::audio; });
        vary([](ToolDefinition &t) { t.summary.clear(); });
        vary([](ToolDefinition &t) { t.systemImage = QStringLiteral("x"); });
        vary([](ToolDefinition &t) { t.acceptedExtensions.removeLast(); });
        vary([](ToolDefinition &t) { t.outputExtensions << QStringLiteral("mov"); });
        vary([](ToolDefinition &t) { t.execution = ExecutionMode::cloud; });
        vary([](ToolDefinition &t) { t.status = ToolStatus::soon; });
        vary([](ToolDefinition &t) { t.source = ToolSource::premium; });
        // Moving an extension from one list to the other must not collide.
        vary([](ToolDefinition &t) { t.outputExtensions.prepend(t.acceptedExtensions.takeLast()); });
        QSet<size_t> hashes{qHash(base)};
        for (const auto &v : variants) {
            QVERIFY(v != base);
            QCOMPARE(v.id, base.id);
            hashes.insert(qHash(v));
        }
        QCOMPARE(hashes.size(), variants.size() + 1);
        ToolDefinition copy = base;
        QCOMPARE(copy, base);
        QCOMPARE(qHash(copy), qHash(base));
    }

    void catalogHasEveryToolInOrder() {
        const auto &all = ToolRegistry::all();
        QCOMPARE(all.first().id, QStringLiteral("speak-to-text"));
        QCOMPARE(all.last().id, QStringLiteral("clipboard-summarizer"));
        QCOMPARE(ToolRegistry::byID().size(), all.size()); // every id once

        // Grouped by category, in the categories' order: every category holds tools, and the
        // categories one after the other give the whole catalog back.
        QList<ToolDefinition> concatenated;
        for (int i = 0; i < 10; ++i) {
            const auto c = ToolCategories::allCases()[i];
            QVERIFY(!ToolRegistry::tools(c).isEmpty());
            for (const auto &t : ToolRegistry::tools(c))
                QCOMPARE(t.category, c);
            concatenated += ToolRegistry::tools(c);
        }
        QCOMPARE(concatenated, all);

        static const QRegularExpression idShape(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
        for (const auto &t : all) {
            QVERIFY2(idShape.match(t.id).hasMatch(), qPrintable(t.id));
            QCOMPARE(t.source, ToolSource::official);
            QVERIFY(!t.isNew);
            QVERIFY(!t.summary.isEmpty());
            QCOMPARE(t.status, ToolStatus::ready); // "soon" is for remote entries only
        }
    }

    void lookupsAndSharedLists() {
        const auto hash = ToolRegistry::tool(QStringLiteral("hash-generator"));
        QVERIFY(hash);
        QCOMPARE(hash->acceptedExtensions, QStringList{QStringLiteral("*")});
        QVERIFY(!ToolRegistry::tool(QStringLiteral("remote-only-tool")));
        QVERIFY(!ToolRegistry::tool(QStringLiteral("Hash-Generator")));

        QCOMPARE(ToolRegistry::tools(ToolCategory::images).first().id, QStringLiteral("image-convert"));
        QCOMPARE(ToolRegistry::tools(ToolCategory::images).last().id, QStringLiteral("image-flip"));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-extract"))->category, ToolCategory::audio);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-extract"))->acceptedExtensions, ToolRegistry::vid());
        QCOMPARE(ToolRegistry::tool(QStringLiteral("image-to-pdf"))->category, ToolCategory::images);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("images-to-pdf"))->category, ToolCategory::pdf);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("icon-extractor"))->acceptedExtensions,
                 (QStringList{QStringLiteral("app"), QStringLiteral("desktop")}));

        QCOMPARE(ToolRegistry::img().indexOf(QStringLiteral("bmp")) + 1,
                 ToolRegistry::img().indexOf(QStringLiteral("gif")));
        QCOMPARE(ToolRegistry::aud().size(), 8);
        QCOMPARE(ToolRegistry::vid().size(), 7);
        QVERIFY(!ToolRegistry::aud().contains(QStringLiteral("opus")));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-to-text"))->outputExtensions,
                 (QStringList{QStringLiteral("txt"), QStringLiteral("srt"), QStringLiteral("vtt")}));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("speak-fr-en"))->name, QStringLiteral("Speak French → English"));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("pdf-to-word"))->execution, ExecutionMode::cloud);
    }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
