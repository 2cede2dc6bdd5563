/*
 * Exercises the tool runner and its neighbours: dispatch by exact id, the catalogue round trip
 * that keeps every descriptor but swaps in operations from a resolver, option records checked
 * against each tool's schema and stored as JSON, the fixed error texts, and the run context's
 * progress staging, cancellation and cleanup of adopted paths. Tool definitions come from the
 * registry and runs get an empty file list, so the tools run here take their input from the text
 * option. Failures reach the tests as thrown ToolError values, caught either inline or through
 * errorOf. The registry and the descriptor list are checked against each other, so a tool present
 * in only one of them fails here.
 */
#include "core/toolregistry.h"
#include "support/testsupport.h"
#include "tools/toolcatalogue.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>
#include <QtConcurrent>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the tool with no dropped files and returns the description of the ToolError it throws; a
// run that returns normally yields the marker "<no error>", so a comparison with an expected
// message fails visibly instead of passing, and exceptions of other types propagate to the test.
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
        // Every catalog tool is built: only the dictation tools have no operation.
        for (const ToolDefinition &t : ToolRegistry::all())
            QVERIFY2(t.status == ToolStatus::ready, qPrintable(t.id));
        QVERIFY(ToolRunner::isWired(QStringLiteral("pdf-sign")));
        for (const char *id : {"speak-to-text", "speak-fr-en"})
            QVERIFY(!ToolRunner::isWired(QString::fromLatin1(id)));

        // Dispatch is exact: letter case matters.
        ToolDefinition shouting = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        // Only the id changes, so the name "JSON Formatter" survives and the message quoting it
        // shows that the lookup by id missed, while the tool itself is known under its lower-case
        // id.
        shouting.id = QStringLiteral("JSON-Formatter");
        // Valid JSON is supplied as the text option so the only thing that can fail is the id.
        QCOMPARE(errorOf(shouting,
                         [] {
                             ToolOptions o;
                             o.set(QStringLiteral("text"), QStringLiteral("{}"));
                             return o;
                         }()),
                 QStringLiteral("« JSON Formatter » arrive bientôt."));

        // A remote entry the runner does not know.
        ToolDefinition remote;
        // A default-built definition with just an id and a name: the "coming soon" message is
        // built from the name, not the id.
        remote.id = QStringLiteral("remote-magic");
        remote.name = QStringLiteral("Magie à distance");
        QCOMPARE(errorOf(remote), QStringLiteral("« Magie à distance » arrive bientôt."));
    }

    // The command line shows and checks options from the catalogue alone: every descriptor comes
    // back whole, and only the wired ones get an operation (the one asked for).
    void catalogueKeepsEverythingButTheOperations() {
        const QList<ToolDescriptor> &all = ToolRunner::descriptors();
        QStringList asked;
        // Each resolved operation returns its own id as text, so the uuid-generator call below can
        // prove the operation came from this resolver and not from the original descriptor.
        const auto read = ToolCatalogue::read(ToolCatalogue::write(all), [&asked](const QString &id) -> ToolOperation {
            asked << id;
            return [id](const ToolJob &) { return ToolResult::ofText(id, {}, 0); };
        });
        QCOMPARE(read.size(), all.size());
        QStringList wired;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const ToolDescriptor &a = all[i], &b = read[i];
            QCOMPARE(b.id, a.id);
            // read attaches an operation exactly where the written descriptor had one.
            QCOMPARE(bool(b.run), bool(a.run));
            if (a.run)
                wired << a.id;
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.textLabel, a.textLabel);
            QCOMPARE(b.fields(), a.fields());
            QCOMPARE(b.needsGui, a.needsGui);
            QCOMPARE(b.dictation, a.dictation);
            QCOMPARE(b.folderInput, a.folderInput);
            QCOMPARE(b.options.size(), a.options.size());
            for (qsizetype o = 0; o < a.options.size(); ++o) {
                const OptionSpec &x = a.options[o], &y = b.options[o];
                QCOMPARE(y.name, x.name);
                QCOMPARE(y.type, x.type);
                QCOMPARE(y.defaultValue, x.defaultValue);
                QCOMPARE(y.label, x.label);
                QCOMPARE(y.flag, x.flag);
                QCOMPARE(y.valueName, x.valueName);
                QCOMPARE(y.help, x.help);
                QCOMPARE(y.control, x.control);
                QCOMPARE(y.choices, x.choices);
                QCOMPARE(y.choicesFromOutputs, x.choicesFromOutputs);
                QCOMPARE(y.placeholder, x.placeholder);
                QCOMPARE(y.width, x.width);
                QCOMPARE(y.minimum, x.minimum);
                QCOMPARE(y.maximum, x.maximum);
                QCOMPARE(y.positive, x.positive);
                QCOMPARE(y.aliases, x.aliases);
            }
        }
        // Equal lists mean the resolver was called once per wired descriptor, in catalogue order,
        // and never for the others.
        QCOMPARE(asked, wired);
        const auto &uuid = *std::find_if(read.cbegin(), read.cend(), [](const ToolDescriptor &d) {
            return d.id == QStringLiteral("uuid-generator");
        });
        const ToolDefinition tool = *ToolRegistry::tool(uuid.id);
        const QList<DroppedFile> files;
        const ToolOptions options;
        const RunContext context;
        // The job gets the registry definition with no files, default options and a default
        // context; the text being the id rather than a generated UUID confirms the resolver's
        // closure ran.
        QCOMPARE(uuid.run(ToolJob{tool, files, options, context}).text, std::optional(uuid.id));

        // Anything else (another format, cut short) reads as no catalogue at all.
        const auto noOperation = [](const QString &) { return ToolOperation(); };
        QVERIFY(ToolCatalogue::read("not a catalogue", noOperation).isEmpty());
        // Dropping the last 9 characters of a valid catalogue must give an empty list, not the
        // descriptors read before the cut.
        QVERIFY(ToolCatalogue::read(ToolCatalogue::write(all).chopped(9), noOperation).isEmpty());
    }

    void errorDescriptions() {
        // noInput has a fixed French text; badInput and failed pass their message through
        // unchanged.
        QCOMPARE(ToolError::noInput().description(), QStringLiteral("Aucun fichier à traiter."));
        QCOMPARE(ToolError::badInput(QStringLiteral("x")).description(), QStringLiteral("x"));
        QCOMPARE(ToolError::failed(QStringLiteral("y")).description(), QStringLiteral("y"));
        QCOMPARE(ToolError::failed(QStringLiteral("y")).kind(), ToolError::Kind::failed);
    }

    // A tool's options read as its schema's defaults until set; set() takes values of the
    // option's type (converting typed text) and refuses other names and types.
    void optionsFollowTheirSchema_data() {
        // Each row names a tool and one of its options; an invalid "given" means read the default,
        // an invalid "expected" means the set is refused (or, when reading, that there is no
        // default).
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("given");    // invalid: read the default
        QTest::addColumn<QVariant>("expected"); // invalid: refused
        const QVariant none;
        QTest::newRow("integer default") << "image-convert"
                                         << "quality" << none << QVariant(80);
        // Text is trimmed before conversion, so " 55 " becomes the integer 55.
        QTest::newRow("integer from text") << "image-convert"
                                           << "quality" << QVariant(u" 55 "_s) << QVariant(55);
        QTest::newRow("integer refuses a word") << "image-convert"
                                                << "quality" << QVariant(u"fort"_s) << none;
        // A fractional number is refused for an integer option rather than truncated to 2.
        QTest::newRow("integer refuses a fraction") << "image-convert"
                                                    << "quality" << QVariant(2.5) << none;
        // An optional integer with no default reads as an invalid QVariant.
        QTest::newRow("unset optional integer") << "image-resize"
                                                << "resizeWidth" << none << none;
        QTest::newRow("choice default") << "image-compress"
                                        << "level" << none << QVariant(u"medium"_s);
        // 400.0 arrives as a double but is stored as the integer 400, the type of the option's
        // stored choices; the typeId check in the test catches a stored double.
        QTest::newRow("choice keeps its stored type") << "image-upscale"
                                                      << "scalePercent" << QVariant(400.0) << QVariant(400);
        QTest::newRow("number default") << "extract-frames"
                                        << "intervalSeconds" << none << QVariant(2.0);
        // Zero is refused for an option marked positive.
        QTest::newRow("number must be positive") << "extract-frames"
                                                 << "intervalSeconds" << QVariant(0) << none;
        QTest::newRow("boolean default") << "base64"
                                         << "decode" << none << QVariant(false);
        QTest::newRow("boolean from text") << "base64"
                                           << "decode" << QVariant(u"true"_s) << QVariant(true);
        QTest::newRow("boolean refuses a word") << "base64"
                                                << "decode" << QVariant(u"oui"_s) << none;
        // "secondary" is accepted through the option's aliases and reads back under the same name.
        QTest::newRow("former name") << "regex-tester"
                                     << "secondary" << QVariant(u"a+"_s) << QVariant(u"a+"_s);
        // quality exists in image-convert's schema but not in video-compress's, so it is refused
        // as unknown.
        QTest::newRow("another tool's option") << "video-compress"
                                               << "quality" << QVariant(50) << none;
    }
    void optionsFollowTheirSchema() {
        QFETCH(QString, tool);
        QFETCH(QString, name);
        QFETCH(QVariant, given);
        QFETCH(QVariant, expected);
        // optionsFor gives a record bound to the tool's schema, which is what makes set() check
        // names and types.
        ToolOptions o = ToolRunner::optionsFor(tool);
        QVERIFY(o.hasSchema());
        if (!given.isValid()) {
            QCOMPARE(o.value(name), expected);
            return;
        }
        QString error;
        const bool taken = o.set(name, given, &error);
        QCOMPARE(taken, expected.isValid());
        if (taken) {
            QCOMPARE(o.value(name), expected);
            // Numeric QVariants compare equal across types, so the type id is compared separately
            // to tell 400 from 400.0.
            QCOMPARE(o.value(name).typeId(), expected.typeId());
        } else {
            // A refusal message quotes the option name between French guillemets.
            QVERIFY2(error.contains(u"« "_s + name + u" »"_s), qPrintable(error));
            // A refused set must leave the record equal to a fresh one.
            QCOMPARE(o, ToolRunner::optionsFor(tool)); // nothing changed
        }
    }

    // The stored form: what toJson writes, fromJson reads back equal; a stored form with an
    // unknown name, a value of another type or a choice the option lacks is refused in French.
    void optionsStoreAsJson() {
        ToolOptions o = ToolRunner::optionsFor(u"extract-frames"_s);
        QVERIFY(o.set(u"intervalSeconds"_s, 7.5));
        // Only the option that was set is written; options still at their defaults do not appear
        // in the JSON.
        QCOMPARE(o.toJson(), (QJsonObject{{u"intervalSeconds"_s, 7.5}}));
        ToolOptions w = ToolRunner::optionsFor(u"watermark"_s);
        QVERIFY(w.set(u"text"_s, u"© moi"_s));
        QVERIFY(w.set(u"position"_s, u"center"_s));
        // Both a numeric record and a text-and-choice record must read back equal from their own
        // JSON.
        for (const ToolOptions &stored : {o, w}) {
            const auto back = ToolOptions::fromJson(stored.schema(), stored.toJson());
            QVERIFY(back);
            QCOMPARE(*back, stored);
        }
        // All refusals below are checked against the watermark schema; the choice error lists
        // every allowed value in schema order.
        const OptionSchema schema = w.schema();
        const struct {
            QJsonObject json;
            QString error;
        } refused[] = {
            {{{u"couleur"_s, u"rouge"_s}}, u"Option inconnue : « couleur »."_s},
            {{{u"text"_s, 3}}, u"L'option « text » n'a pas le bon type."_s},
            {{{u"position"_s, u"dessous"_s}},
             u"Valeur « dessous » invalide pour « position » (choix : bottom-right, bottom-left, top-right, "
             "top-left, center)."_s},
        };
        for (const auto &r : refused) {
            QString error;
            QVERIFY(!ToolOptions::fromJson(schema, r.json, &error));
            QCOMPARE(error, r.error);
        }
        // fromJson is stricter than set(): set converts typed text, but the stored form must
        // already hold a JSON number, so "80" is refused.
        const auto count = ToolOptions::fromJson(ToolRunner::optionsFor(u"image-convert"_s).schema(),
                                                 QJsonObject{{u"quality"_s, u"80"_s}});
        QVERIFY(!count); // a number stored as text is not the stored form
    }

    // A record made without a schema is checked against the tool's before the operation runs.
    void runChecksOptionsAgainstTheSchema() {
        const auto tool = *ToolRegistry::tool(u"json-formatter"_s);
        // Without a schema, set() accepts any name, so the unknown quality only fails when run
        // checks the record against json-formatter's schema before the operation starts.
        ToolOptions o;
        o.set(u"text"_s, u"{}"_s);
        o.set(u"quality"_s, 50);
        QCOMPARE(errorOf(tool, o), u"Option inconnue : « quality »."_s);
    }

    void runsOffTheCallingThreadWithItsOwnOptions() {
        ToolOptions options;
        options.set(QStringLiteral("text"), QStringLiteral("{\"k\":1}"));
        const auto tool = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        // The lambda captures the options by value, so the change on the next line affects only
        // the caller's record.
        auto future = QtConcurrent::run([tool, options] { return ToolRunner::run(tool, {}, options); });
        options.set(QStringLiteral("text"), QStringLiteral("not json")); // too late to reach the run
        // The result is the formatted first text, which shows the run used its own copy.
        QCOMPARE(*future.result().text, QStringLiteral("{\n  \"k\" : 1\n}"));
    }

    void transcriptIsWrapped() {
        // A transcript becomes a text-only result with no output files, a fixed summary and a
        // fixed 300 seconds saved.
        const ToolResult r = ToolRunner::transcriptResult(QStringLiteral("bonjour"));
        QVERIFY(r.outputs.isEmpty());
        QCOMPARE(*r.text, QStringLiteral("bonjour"));
        QCOMPARE(r.summary, QStringLiteral("Transcription YouTube récupérée."));
        QCOMPARE(r.bytesSaved, 0);
        QCOMPARE(r.secondsSaved, 300.0);
    }

    // Every declaration is in the catalog, once, with its row whole; a tool is wired exactly when it
    // is ready (dictation aside, which runs through the window); every control edits an option of
    // its own tool's schema.
    void descriptorsCoverTheCatalog() {
        QSet<QString> seen;
        for (const ToolDescriptor &d : ToolRunner::descriptors()) {
            // A descriptor's definition must equal the registry row for its id; an id absent from
            // the registry fails this comparison.
            QVERIFY2(ToolRegistry::tool(d.id) == d.definition(), qPrintable(d.id));
            QVERIFY2(!seen.contains(d.id), qPrintable(d.id + QStringLiteral(" registered twice")));
            QVERIFY2(!d.name.isEmpty() && !d.summary.isEmpty() && !d.systemImage.isEmpty(), qPrintable(d.id));
            // An operation is attached exactly when the tool is ready and is not a dictation tool.
            QVERIFY2(bool(d.run) == (d.status == ToolStatus::ready && !d.dictation), qPrintable(d.id));
            seen.insert(d.id);
            const QStringList fields = d.fields();
            for (const OptionControl &c : d.controls()) {
                QVERIFY2(fields.contains(c.field), qPrintable(d.id + u' ' + c.field));
                // Only fieldPair controls carry a second field, and that field must also belong to
                // the tool.
                QCOMPARE(c.type == ControlKind::fieldPair, !c.secondField.isEmpty());
                if (!c.secondField.isEmpty())
                    QVERIFY2(fields.contains(c.secondField), qPrintable(d.id + u' ' + c.secondField));
            }
            if (d.dictation)
                QVERIFY2(!d.run, qPrintable(d.id));
        }
        // Since every seen id is in the registry and none repeats, equal sizes mean every registry
        // entry has a descriptor.
        QCOMPARE(ToolRegistry::all().size(), seen.size());
    }

    // Each schema is consistent: names and flags once per tool, every default of its option's
    // type (and among its choices), a pair's end right after its start, and one meaning per flag
    // across tools (the command line's parser knows each flag once: with a value or without).
    void schemasAreConsistent() {
        // Maps each flag to whether it takes a value, across all tools, since the command-line
        // parser knows each flag once.
        QHash<QString, bool> flagTakesValue;
        for (const ToolDescriptor &d : ToolRunner::descriptors()) {
            const OptionSchema schema = d.schema();
            QSet<QString> names, flags;
            for (qsizetype i = 0; i < schema.size(); ++i) {
                const OptionSpec &s = schema[i];
                const QString where = d.id + u' ' + s.name;
                QVERIFY2(!s.name.isEmpty() && !names.contains(s.name), qPrintable(where));
                names.insert(s.name);
                // An alias must not collide with a name declared earlier in the same schema.
                for (const QString &alias : s.aliases)
                    QVERIFY2(!names.contains(alias), qPrintable(where));
                if (!s.defaultValue.isNull()) {
                    // A non-null default must convert to its option's type unchanged, which also
                    // requires a choice default to be among its choices.
                    const auto converted = OptionSchemas::convert(s, s.defaultValue, true);
                    QVERIFY2(converted && *converted == s.defaultValue, qPrintable(where));
                }
                if (s.type == OptionType::choice)
                    QVERIFY2(s.choicesFromOutputs != !s.choices.isEmpty(), qPrintable(where));
                if (s.control == ControlKind::pairEnd)
                    QVERIFY2(i > 0 && schema[i - 1].control == ControlKind::fieldPair, qPrintable(where));
                if (s.control == ControlKind::toggle)
                    QCOMPARE(s.type, OptionType::boolean);
                if (s.flag.isEmpty())
                    continue;
                QVERIFY2(!flags.contains(s.flag), qPrintable(where));
                flags.insert(s.flag);
                // Boolean flags are bare switches with no value name; every other flag must name
                // its value.
                QCOMPARE(s.type == OptionType::boolean, s.valueName.isEmpty());
                const bool takesValue = s.type != OptionType::boolean;
                // value() falls back to the current answer, so the first sighting of a flag always
                // passes and later ones must agree with it.
                QCOMPARE(flagTakesValue.value(s.flag, takesValue), takesValue);
                flagTakesValue.insert(s.flag, takesValue);
            }
        }
    }

    // What a run adopted goes when it is cancelled, folders with their content, and nothing else;
    // stages map their progress into their part of the whole.
    void runContextCancelsAndCleansUp() {
        QTemporaryDir dir;
        // This file is never adopted and must survive the cleanup.
        const QString kept = TestSupport::writeFile(dir.filePath(QStringLiteral("input.txt")), "x");
        const QString file = TestSupport::writeFile(dir.filePath(QStringLiteral("out.txt")), "x");
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        TestSupport::writeFile(folder + QStringLiteral("/inner/a.txt"), "a");

        bool cancel = false;
        QList<double> reported;
        // The context takes a progress callback and a cancellation predicate; the predicate reads
        // cancel by reference, so flipping it later takes effect.
        const RunContext context([&reported](double v) { reported << v; }, [&cancel] { return cancel; });
        context.adopt(folder);
        context.adopt(file);
        context.checkCancelled(); // not yet
        // A stage maps its local progress into its span: 0.5 within [0.5, 1] reports 0.5 + 0.5 ×
        // 0.5 = 0.75.
        context.stage(0.5, 1).report(0.5);
        // The nested stage spans the first half of [0.5, 1], that is [0.5, 0.75]; 2.0 is clamped
        // to the end, giving 0.75 again.
        context.stage(0.5, 1).stage(0, 0.5).report(2.0); // clamped to its stage's end
        QCOMPARE(reported, (QList<double>{0.75, 0.75}));

        cancel = true;
        try {
            // A stage inherits its parent's cancellation predicate, so checking on a stage throws
            // too.
            context.stage(0, 0.5).checkCancelled();
            QFAIL("not cancelled");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
            QCOMPARE(e.description(), QStringLiteral("Traitement annulé."));
        }
        // Removal deletes the adopted folder with its nested content and the adopted file, then
        // empties the adopted list.
        context.removeAdopted();
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(context.adopted().isEmpty());
    }

    // A run whose context is already cancelled does nothing and answers with the cancellation.
    void cancelledRunAnswersCancelled() {
        ToolOptions options;
        options.set(QStringLiteral("text"), QStringLiteral("{}"));
        const auto tool = *ToolRegistry::tool(QStringLiteral("json-formatter"));
        try {
            // The context has no progress callback and a predicate that is always true, so run
            // throws the cancellation instead of formatting the text.
            ToolRunner::run(tool, {}, options, RunContext({}, [] { return true; }));
            QFAIL("ran");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::cancelled);
        }
    }

    void unwiredBuiltInIdsSaySoon() {
        // Every registry tool the runner does not wire must report that it is coming soon, quoting
        // its own name.
        for (const auto &tool : ToolRegistry::all())
            if (!ToolRunner::isWired(tool.id))
                QCOMPARE(errorOf(tool), QStringLiteral("« ") + tool.name + QStringLiteral(" » arrive bientôt."));
    }
};

// Runs the test object under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
