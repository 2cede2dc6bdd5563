#include "core/optionfields.h"
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "tools/toolcatalogue.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QtConcurrent>

namespace {

QString errorOf(const ToolDefinition &tool, const ToolOptions &options = {}) {
    try {
        ToolRunner::run(tool, {}, options);
    } catch (const ToolError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestToolRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unwiredIdsAreNotImplemented() {
        const auto sign = *ToolRegistry::tool(QStringLiteral("pdf-sign"));
        QCOMPARE(errorOf(sign), QStringLiteral("« PDF Sign » arrive bientôt."));
        for (const char *id : {"speak-to-text", "speak-fr-en"})
            QVERIFY(!ToolRunner::isWired(QString::fromLatin1(id)));

        // Dispatch is exact: letter case matters.
        ToolDefinition shouting = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        shouting.id = QStringLiteral("JSON-Formatter");
        QCOMPARE(errorOf(shouting,
                         [] {
                             ToolOptions o;
                             o.text = QStringLiteral("{}");
                             return o;
                         }()),
                 QStringLiteral("« JSON Formatter » arrive bientôt."));

        // A remote entry the runner does not know.
        ToolDefinition remote;
        remote.id = QStringLiteral("remote-magic");
        remote.name = QStringLiteral("Magie à distance");
        QCOMPARE(errorOf(remote), QStringLiteral("« Magie à distance » arrive bientôt."));
    }

    // The command line shows and checks options from the catalogue alone: every descriptor comes
    // back whole, and only the wired ones get an operation (the one asked for).
    void catalogueKeepsEverythingButTheOperations() {
        const QList<ToolDescriptor> &all = ToolRunner::descriptors();
        QStringList asked;
        const auto read = ToolCatalogue::read(ToolCatalogue::write(all), [&asked](const QString &id) -> ToolOperation {
            asked << id;
            return [id](const ToolJob &) { return ToolResult::ofText(id, {}, 0); };
        });
        QCOMPARE(read.size(), all.size());
        QStringList wired;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const ToolDescriptor &a = all[i], &b = read[i];
            QCOMPARE(b.id, a.id);
            QCOMPARE(bool(b.run), bool(a.run));
            if (a.run)
                wired << a.id;
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.textLabel, a.textLabel);
            QCOMPARE(b.extraFields, a.extraFields);
            QCOMPARE(b.fields(), a.fields());
            QCOMPARE(b.needsGui, a.needsGui);
            QCOMPARE(b.dictation, a.dictation);
            QCOMPARE(b.folderInput, a.folderInput);
            QCOMPARE(b.controls.size(), a.controls.size());
            for (qsizetype c = 0; c < a.controls.size(); ++c) {
                const OptionControl &x = a.controls[c], &y = b.controls[c];
                QCOMPARE(y.type, x.type);
                QCOMPARE(y.label, x.label);
                QCOMPARE(y.field, x.field);
                QCOMPARE(y.choices, x.choices);
                QCOMPARE(y.choicesFromOutputs, x.choicesFromOutputs);
                QCOMPARE(y.placeholder, x.placeholder);
                QCOMPARE(y.width, x.width);
                QCOMPARE(y.secondLabel, x.secondLabel);
                QCOMPARE(y.secondField, x.secondField);
                QCOMPARE(y.secondPlaceholder, x.secondPlaceholder);
                QCOMPARE(y.minimum, x.minimum);
                QCOMPARE(y.maximum, x.maximum);
            }
        }
        QCOMPARE(asked, wired);
        const auto &uuid = *std::find_if(read.cbegin(), read.cend(), [](const ToolDescriptor &d) {
            return d.id == QStringLiteral("uuid-generator");
        });
        const ToolDefinition tool = *ToolRegistry::tool(uuid.id);
        const QList<DroppedFile> files;
        const ToolOptions options;
        const RunContext context;
        QCOMPARE(uuid.run(ToolJob{tool, files, options, context}).text, std::optional(uuid.id));

        // Anything else (another format, cut short) reads as no catalogue at all.
        const auto noOperation = [](const QString &) { return ToolOperation(); };
        QVERIFY(ToolCatalogue::read("not a catalogue", noOperation).isEmpty());
        QVERIFY(ToolCatalogue::read(ToolCatalogue::write(all).chopped(9), noOperation).isEmpty());
    }

    void errorDescriptions() {
        QCOMPARE(ToolError::noInput().description(), QStringLiteral("Aucun fichier à traiter."));
        QCOMPARE(ToolError::badInput(QStringLiteral("x")).description(), QStringLiteral("x"));
        QCOMPARE(ToolError::failed(QStringLiteral("y")).description(), QStringLiteral("y"));
        QCOMPARE(ToolError::failed(QStringLiteral("y")).kind(), ToolError::Kind::failed);
    }

    void optionDefaults() {
        const ToolOptions o;
        QVERIFY(!o.outputFormat);
        QCOMPARE(o.quality, 80);
        QVERIFY(!o.resizeWidth && !o.scalePercent);
        QCOMPARE(o.level, QStringLiteral("medium"));
        QCOMPARE(o.prores, QStringLiteral("hq"));
        QCOMPARE(o.intervalSeconds, 2.0);
        QCOMPARE(o.position, QStringLiteral("bottom-right"));
        QCOMPARE(o.preset, QStringLiteral("tiktok"));
        QVERIFY(!o.flagA && !o.applyDelete);
        QVERIFY(o.text.isEmpty() && o.secondary.isEmpty() && o.aiModel.isEmpty());
    }

    void runsOffTheCallingThreadWithItsOwnOptions() {
        ToolOptions options;
        options.text = QStringLiteral("{\"k\":1}");
        const auto tool = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        auto future = QtConcurrent::run([tool, options] { return ToolRunner::run(tool, {}, options); });
        options.text = QStringLiteral("not json"); // too late to reach the run
        QCOMPARE(*future.result().text, QStringLiteral("{\n  \"k\" : 1\n}"));
    }

    void transcriptIsWrapped() {
        const ToolResult r = ToolRunner::transcriptResult(QStringLiteral("bonjour"));
        QVERIFY(r.outputs.isEmpty());
        QCOMPARE(*r.text, QStringLiteral("bonjour"));
        QCOMPARE(r.summary, QStringLiteral("Transcription YouTube récupérée."));
        QCOMPARE(r.bytesSaved, 0);
        QCOMPARE(r.secondsSaved, 300.0);
    }

    // Every descriptor names a catalog tool, once; every catalog tool has a descriptor unless it is
    // explicitly not built at all; option controls and extra fields name real option fields.
    void descriptorsCoverTheCatalog() {
        QSet<QString> seen;
        for (const ToolDescriptor &d : ToolRunner::descriptors()) {
            QVERIFY2(ToolRegistry::tool(d.id), qPrintable(d.id));
            QVERIFY2(!seen.contains(d.id), qPrintable(d.id + QStringLiteral(" registered twice")));
            seen.insert(d.id);
            for (const QString &field : d.fields())
                QVERIFY2(OptionFields::find(field), qPrintable(d.id + u' ' + field));
            if (d.dictation)
                QVERIFY2(!d.run, qPrintable(d.id));
        }
        for (const ToolDefinition &t : ToolRegistry::all()) {
            const bool described = seen.contains(t.id);
            const bool notBuilt = ToolRunner::notBuilt().contains(t.id);
            QVERIFY2(described != notBuilt, qPrintable(t.id));
            if (notBuilt)
                QCOMPARE(t.status, ToolStatus::soon);
        }
    }

    // What a run adopted goes when it is cancelled, folders with their content, and nothing else;
    // stages map their progress into their part of the whole.
    void runContextCancelsAndCleansUp() {
        QTemporaryDir dir;
        const QString kept = TestSupport::writeFile(dir.filePath(QStringLiteral("input.txt")), "x");
        const QString file = TestSupport::writeFile(dir.filePath(QStringLiteral("out.txt")), "x");
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        TestSupport::writeFile(folder + QStringLiteral("/inner/a.txt"), "a");

        bool cancel = false;
        QList<double> reported;
        const RunContext context([&reported](double v) { reported << v; }, [&cancel] { return cancel; });
        context.adopt(folder);
        context.adopt(file);
        context.checkCancelled(); // not yet
        context.stage(0.5, 1).report(0.5);
        context.stage(0.5, 1).stage(0, 0.5).report(2.0); // clamped to its stage's end
        QCOMPARE(reported, (QList<double>{0.75, 0.75}));

        cancel = true;
        try {
            context.stage(0, 0.5).checkCancelled();
            QFAIL("not cancelled");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
            QCOMPARE(e.description(), QStringLiteral("Traitement annulé."));
        }
        context.removeAdopted();
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(context.adopted().isEmpty());
    }

    // A run whose context is already cancelled does nothing and answers with the cancellation.
    void cancelledRunAnswersCancelled() {
        ToolOptions options;
        options.text = QStringLiteral("{}");
        const auto tool = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        try {
            ToolRunner::run(tool, {}, options, RunContext({}, [] { return true; }));
            QFAIL("ran");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
    }

    void unwiredBuiltInIdsSaySoon() {
        for (const auto &tool : ToolRegistry::all())
            if (!ToolRunner::isWired(tool.id))
                QCOMPARE(errorOf(tool), QStringLiteral("« ") + tool.name + QStringLiteral(" » arrive bientôt."));
    }
};

QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
