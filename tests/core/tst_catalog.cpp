/*
 * Checks the static tool catalog exposed through ToolRegistry and ToolCategories. It pins down the
 * table of ten categories and the exact round trips between enum values and their raw strings. It
 * also checks that ToolDefinition equality and hashing react to every field, that the catalog is
 * grouped in category order, and that specific lookups and the shared extension lists hold. The
 * last slot reads the launcher desktop file from the source tree and compares its MimeType entries
 * with the MIME types QMimeDatabase gives each accepted extension.
 */
#include "core/toolregistry.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void categoriesAreTabled() {
        const auto &all = ToolCategories::allCases();
        // The count of ten is also written into the loop of catalogHasEveryToolInOrder, so adding
        // a category means changing both places.
        QCOMPARE(all.size(), 10);
        // Audio first and system last fix the two ends of the order that the catalog's grouping by
        // category has to follow.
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
        // Matching is case-sensitive: "Audio" differs from the raw value "audio" only in case and
        // still yields nothing, and so does an empty string.
        QVERIFY(!fromRawValue<ToolCategory>(QStringLiteral("Audio")));
        QVERIFY(!fromRawValue<ToolCategory>(QString()));
        QVERIFY(!fromRawValue<ExecutionMode>(QStringLiteral("LOCAL")));
        // Nothing is trimmed, so a single trailing space is enough to make the lookup fail.
        QVERIFY(!fromRawValue<ToolStatus>(QStringLiteral("ready ")));
        // Each listed value must survive rawValue followed by fromRawValue unchanged, for every
        // enum the catalog stores.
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
        // The test relies on "video-compress" being in the catalog, because the result is
        // dereferenced without a check.
        const ToolDefinition base = *ToolRegistry::tool(QStringLiteral("video-compress"));
        QList<ToolDefinition> variants;
        // Each call copies base, changes exactly one field and keeps the copy, so each variant
        // differs from base in a single place.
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
        // The set starts with base's hash, and each of the 11 variants must add a value of its
        // own. The final size therefore has to be 12, or two definitions collided.
        QSet<size_t> hashes{qHash(base)};
        for (const auto &v : variants) {
            QVERIFY(v != base);
            // The id is never changed, so inequality here proves that equality compares more than
            // the id.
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
        // A lookup table keyed by id would collapse a repeated id and end up smaller than the
        // list.
        QCOMPARE(ToolRegistry::byID().size(), all.size()); // every id once

        // Grouped by category, in the categories' order: every category holds tools, and the
        // categories one after the other give the whole catalog back.
        QList<ToolDefinition> concatenated;
        // Uses the same fixed count of ten as categoriesAreTabled.
        for (int i = 0; i < 10; ++i) {
            const auto c = ToolCategories::allCases()[i];
            QVERIFY(!ToolRegistry::tools(c).isEmpty());
            for (const auto &t : ToolRegistry::tools(c))
                QCOMPARE(t.category, c);
            concatenated += ToolRegistry::tools(c);
        }
        // The per-category lists, joined in category order, must rebuild the whole catalog. This
        // proves the catalog is sorted by category and that no tool falls outside one.
        QCOMPARE(concatenated, all);

        // Ids are lower-case letters and digits in groups joined by single hyphens.
        // "speak-to-text" matches; "Hash-Generator", "-x" and "a--b" do not.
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
        // "*" is the marker for a tool that takes any file. The desktop-file test skips it because
        // it has no single MIME type.
        QCOMPARE(hash->acceptedExtensions, QStringList{QStringLiteral("*")});
        // Lookup by id is exact: an unknown id and a differently cased id both yield nothing.
        QVERIFY(!ToolRegistry::tool(QStringLiteral("remote-only-tool")));
        QVERIFY(!ToolRegistry::tool(QStringLiteral("Hash-Generator")));

        QCOMPARE(ToolRegistry::tools(ToolCategory::images).first().id, QStringLiteral("image-convert"));
        QCOMPARE(ToolRegistry::tools(ToolCategory::images).last().id, QStringLiteral("image-to-pdf"));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-extract"))->category, ToolCategory::audio);
        // audio-extract belongs to the audio category but takes the list from ToolRegistry::vid(),
        // so a tool's inputs do not follow from its category.
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-extract"))->acceptedExtensions, ToolRegistry::vid());
        // The ids "image-to-pdf" and "images-to-pdf" differ by one letter and sit in different
        // categories, so a lookup must not confuse them.
        QCOMPARE(ToolRegistry::tool(QStringLiteral("image-to-pdf"))->category, ToolCategory::images);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("images-to-pdf"))->category, ToolCategory::pdf);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("icon-extractor"))->acceptedExtensions,
                 (QStringList{QStringLiteral("app"), QStringLiteral("desktop")}));

        // Fixes the order inside img(): "gif" must come right after "bmp".
        QCOMPARE(ToolRegistry::img().indexOf(QStringLiteral("bmp")) + 1,
                 ToolRegistry::img().indexOf(QStringLiteral("gif")));
        // Every audio and video type ffmpeg reads that the file inspector names so (Ogg, Opus,
        // WebM audio, Matroska audio, MPEG transport streams, 3GP…).
        QCOMPARE(ToolRegistry::aud().size(), 15);
        // ToolRegistry::vid() must hold exactly 17 entries, just as aud() must hold 15. Adding or
        // removing a type means changing these counts.
        QCOMPARE(ToolRegistry::vid().size(), 17);
        // Each extension is also passed as the failure message, so a failing run names the one
        // that is absent.
        for (const char *ext : {"oga", "opus", "weba", "wma", "mka", "flac", "aiff"})
            QVERIFY2(ToolRegistry::aud().contains(QLatin1String(ext)), ext);
        for (const char *ext : {"webm", "m2ts", "mts", "3gp", "ogv", "wmv"})
            QVERIFY2(ToolRegistry::vid().contains(QLatin1String(ext)), ext);
        QCOMPARE(ToolRegistry::tool(QStringLiteral("audio-to-text"))->outputExtensions,
                 (QStringList{QStringLiteral("txt"), QStringLiteral("srt"), QStringLiteral("vtt")}));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("speak-fr-en"))->name, QStringLiteral("Speak French → English"));
        QCOMPARE(ToolRegistry::tool(QStringLiteral("pdf-to-word"))->execution, ExecutionMode::cloud);
    }

    // The launcher's MimeType list is what the tools accept: every type a built-in tool takes, a
    // folder for the folder tools, and nothing else (the file manager's "Open with" offers Tobrix
    // exactly for the files it can work on).
    void desktopFileListsTheAcceptedTypes() {
        // The path comes from the build-time source-directory macro, so the test reads the desktop
        // file in the source tree, not an installed copy.
        QFile desktop(QStringLiteral(TOBRIX_SOURCE_DIR "/src/ui/desktop/io.orvane.tobrix.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
        QSet<QString> listed;
        // Only lines that begin with "MimeType=" count. mid(9) drops that 9-character key, and
        // empty pieces are skipped because the list ends with ";". For example,
        // "MimeType=image/png;video/mp4;" gives image/png and video/mp4.
        for (const QByteArray &line : desktop.readAll().split('\n'))
            if (line.startsWith("MimeType="))
                for (const QString &type : QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts))
                    listed.insert(type);
        QMimeDatabase db;
        // Starts with the folder type, because no extension maps to it and the folder tools still
        // need it.
        QSet<QString> accepted{QStringLiteral("inode/directory")};
        QStringList unknown;
        for (const ToolDefinition &t : ToolRegistry::all()) {
            for (const QString &ext : t.acceptedExtensions) {
                if (ext == QLatin1String("*"))
                    continue;
                // MatchExtension judges only the name "x.<ext>", so no file has to exist and its
                // content plays no part.
                const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
                if (type.isDefault())
                    unknown << ext; // no MIME type names it: nothing to list
                else
                    accepted.insert(type.name());
            }
        }
        // missing is what the tools accept but the file does not list, and extra is what the file
        // lists but no tool accepts. Both are sorted so the failure message is stable from run to
        // run.
        QStringList missing = QStringList(accepted.cbegin(), accepted.cend());
        missing.removeIf([&](const QString &t) { return listed.contains(t); });
        QStringList extra = QStringList(listed.cbegin(), listed.cend());
        extra.removeIf([&](const QString &t) { return accepted.contains(t); });
        missing.sort();
        extra.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(u';')));
        QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("not accepted: ") + extra.join(u';')));
    }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
