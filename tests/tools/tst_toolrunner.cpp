#include "core/toolregistry.h"
#include "tools/toolrunner.h"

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

    void unwiredBuiltInIdsSaySoon() {
        for (const auto &tool : ToolRegistry::all())
            if (!ToolRunner::isWired(tool.id))
                QCOMPARE(errorOf(tool), QStringLiteral("« ") + tool.name + QStringLiteral(" » arrive bientôt."));
    }
};

QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
