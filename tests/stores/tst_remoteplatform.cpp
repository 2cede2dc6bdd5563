/*
 * Tests RemotePlatform against a local RemoteServer test double. Before each test, init calls
 * freshFolders, which gives the test its own defaults file and cache folder. Each test builds a
 * RemoteSetup aimed at the server, or at a closed port for the offline cases. It then triggers a
 * sync, waits for syncFinished, and checks the published documents, the cached JSON files and the
 * recorded last-sync date. Data rows cover server faults and redirect targets, and reusing one
 * Defaults across two constructions shows what survives a restart. The shortened time-outs in
 * setup let the slow and trickled rows end well within the spies' waits.
 */
#include "core/toolregistry.h"
#include "stores/remoteplatform.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::RemoteServer;
using Fault = RemoteServer::Fault;

// Needed so that Fault can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(RemoteServer::Fault)

namespace {

using TestSupport::ids;

// A port nothing listens on: connections are refused at once.
const QString kClosed = QStringLiteral("http://127.0.0.1:9");

// A missing or unreadable file yields the marker "ABSENT" rather than empty bytes, so an absent
// cache file never compares equal to an empty document body.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("ABSENT");
}

} // namespace

// All case folders live under the one temporary home m_home, which is removed when the test object
// is destroyed.
class TestRemotePlatform : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Counts the tests run so far, so each test writes under its own caseN folder and never reads
    // a cache or defaults file left by an earlier test.
    int m_case = 0;
    QString m_conf;
    QString m_cache;

    // A fresh defaults file and cache folder for the current test.
    void freshFolders() {
        // The counter is bumped before the paths are built, so the first test uses
        // case1/Tobrix.conf and case1/data/Tobrix.
        ++m_case;
        m_conf = m_home.filePath(QStringLiteral("case%1/Tobrix.conf").arg(m_case));
        m_cache = m_home.filePath(QStringLiteral("case%1/data/Tobrix").arg(m_case));
    }

    // Each call returns a new RemoteSetup, so a test may lower or raise one bound on its copy (as
    // trickledDocumentFailsAlone does) without touching other tests.
    RemoteSetup setup(const QString &base) const {
        RemoteSetup s;
        s.apiBase = base;
        s.cacheDir = m_cache;
        // Short enough for the slow rows, long enough for a good answer on a loaded machine.
        s.timeoutMs = 4000;
        // The whole-request and whole-sync bounds stay below syncAndWait's 90 s wait, so a sync
        // that hits its own bound still reports before the spy gives up.
        s.totalTimeoutMs = 20000;
        s.syncTimeoutMs = 60000;
        return s;
    }

    // The spy is attached before sync() so that a syncFinished emitted at once, as happens when
    // every fetch fails immediately, is still counted; the result is false only if no signal came
    // within 90 s.
    static bool syncAndWait(RemotePlatform &remote) {
        QSignalSpy finished(&remote, &RemotePlatform::syncFinished);
        remote.sync();
        return finished.wait(90000);
    }

    // Cache file of a document, for example "catalog" gives <cache>/catalog.json.
    QString cached(const QString &name) const { return QDir(m_cache).filePath(name + QStringLiteral(".json")); }

private Q_SLOTS:
    void initTestCase() {
        // A failed temporary home stops the whole run here, before any test writes outside it.
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
    }

    // Runs before every test function and every data row, so rows of one data-driven test never
    // share a cache.
    void init() { freshFolders(); }

    // Offline, a sync ends (the documents stay empty) but is not dated: "Dernière synchro" never
    // shows a time when nothing came, and the next start tries again.
    void firstStartWithoutNetworkDatesNoSync() {
        // A fresh Defaults on a new path: the constructor finds no cache and no stored channel, so
        // stable is the starting channel.
        Defaults d(m_conf);
        RemotePlatform remote(d, nullptr, setup(kClosed));
        QVERIFY(remote.extraTools().isEmpty());
        QVERIFY(!remote.lastSync());
        QCOMPARE(remote.channel(), ReleaseChannel::stable);

        // Attached before the sync to prove that no date is announced when every fetch failed.
        QSignalSpy dated(&remote, &RemotePlatform::lastSyncChanged);
        QVERIFY(syncAndWait(remote));
        QVERIFY(remote.extraTools().isEmpty());
        QVERIFY(remote.whatsNew().isEmpty());
        QVERIFY(!remote.lastSync());
        QVERIFY(dated.isEmpty());
        QVERIFY(!d.contains(QString::fromLatin1(RemotePlatform::kLastSyncKey)));
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("catalog"))));
    }

    // Checks the fetch order and channel query, that whatsNewChanged fires exactly once, and that
    // each document is cached exactly as served. A second instance on the same Defaults then loads
    // everything from cache.
    void syncFetchesInOrderPublishesAndCachesByteForByte() {
        RemoteServer server;
        Defaults d(m_conf);
        {
            // The inner scope destroys this instance before the offline one is built, so the
            // offline instance can only get its data from the cache and the stored date.
            RemotePlatform remote(d, nullptr, setup(server.base()));
            QSignalSpy whatsNewChanged(&remote, &RemotePlatform::whatsNewChanged);
            QVERIFY(syncAndWait(remote));
            QCOMPARE(server.targets(), (QStringList{"/catalog.php?channel=stable", "/flags.php?channel=stable",
                                                    "/config.php?channel=stable", "/whatsnew.php?channel=stable"}));
            QCOMPARE(whatsNewChanged.size(), 1);
            QCOMPARE(ids(remote.extraTools()), (QStringList{"remote-stable", "remote-soon"}));
            QCOMPARE(remote.flags().value(QStringLiteral("channel_stable")), true);
            QCOMPARE(remote.config().value(QStringLiteral("marketing_message")),
                     QStringLiteral("Bienvenue sur le canal stable."));
            QCOMPARE(remote.whatsNew().size(), 1);
            QCOMPARE(remote.whatsNew().first().id(), QStringLiteral("2026-12-01Nouveautés stable"));
            // Compares raw bytes, not parsed JSON, so any reformatting on write would fail here.
            for (const QString &name : RemoteServer::documentNames())
                QCOMPARE(readFile(cached(name)), server.document(name, QStringLiteral("stable")));
        }
        // The next start shows the cached documents without any network.
        RemotePlatform offline(d, nullptr, setup(kClosed));
        QCOMPARE(ids(offline.extraTools()), (QStringList{"remote-stable", "remote-soon"}));
        // The counts match the stable documents the server served above, two flags and one config
        // value, now read back from disk.
        QCOMPARE(offline.flags().size(), 2);
        QCOMPARE(offline.config().size(), 1);
        QCOMPARE(offline.whatsNew().size(), 1);
        QVERIFY(offline.lastSync());
        // "Synchroniser maintenant" offline: the last sync that reached the service keeps its date.
        const QDateTime reached = *offline.lastSync();
        QTest::qWait(20);
        QVERIFY(syncAndWait(offline));
        QCOMPARE(offline.lastSync(), std::optional<QDateTime>(reached));
        QCOMPARE(d.date(QString::fromLatin1(RemotePlatform::kLastSyncKey)), std::optional<QDateTime>(reached));
    }

    // Of the seven catalog entries, "video-compress" and the "Audio"-category "capital" do not
    // reach extraTools. Both "twice" entries are kept in array order. Members that are absent take
    // defaults, and unknown values of execution, source or status are mapped as the checks on
    // extra[1] show.
    void catalogConversionRules() {
        RemoteServer server;
        const QJsonObject base{{"name", "N"}, {"category", "web"}, {"summary", "S"}, {"systemImage", "globe"}};
        // Starts from the common members, sets the id, then overlays extra so a row can replace
        // name or category, for example "capital" ends with category "Audio".
        auto tool = [&](const char *id, QJsonObject extra) {
            QJsonObject o = base;
            o.insert("id", id);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        const QJsonArray tools{
            tool("video-compress", {}),
            tool("capital", {{"category", "Audio"}}),
            tool("plain", {{"ignoredMember", 3}}),
            tool("remote-exec", {{"execution", "remote"}, {"source", "partner"}, {"status", "beta"}}),
            tool("hybrid", {{"execution", "hybrid"},
                            {"source", "premium"},
                            {"status", "ready"},
                            {"isNew", false},
                            {"accepts", QJsonArray{"pdf"}},
                            {"outputs", QJsonArray{"docx"}}}),
            tool("twice", {}),
            tool("twice", {{"name", "Second"}}),
        };
        server.setDocument(QStringLiteral("catalog"),
                           QJsonDocument(QJsonObject{{"version", "1"}, {"tools", tools}}).toJson());
        // A bare Defaults on this case's file: the test needs no stored state afterwards.
        RemotePlatform remote(Defaults(m_conf), nullptr, setup(server.base()));
        QVERIFY(syncAndWait(remote));

        const QList<ToolDefinition> &extra = remote.extraTools();
        QCOMPARE(ids(extra), (QStringList{"plain", "remote-exec", "hybrid", "twice", "twice"}));
        // "plain" carries an unknown member and no optional ones: it gets local execution, soon
        // status, official source, isNew true and no extensions.
        const ToolDefinition &plain = extra[0];
        QCOMPARE(plain.category, ToolCategory::web);
        QCOMPARE(plain.execution, ExecutionMode::local);
        QCOMPARE(plain.status, ToolStatus::soon);
        QCOMPARE(plain.source, ToolSource::official);
        QCOMPARE(plain.isNew, true);
        QVERIFY(plain.acceptedExtensions.isEmpty() && plain.outputExtensions.isEmpty());
        // "remote-exec" sends execution "remote", source "partner" and status "beta": they come
        // out as cloud, official and soon.
        QCOMPARE(extra[1].execution, ExecutionMode::cloud);
        QCOMPARE(extra[1].source, ToolSource::official);
        QCOMPARE(extra[1].status, ToolStatus::soon);
        const ToolDefinition &hybrid = extra[2];
        QCOMPARE(hybrid.execution, ExecutionMode::hybrid);
        QCOMPARE(hybrid.source, ToolSource::premium);
        QCOMPARE(hybrid.status, ToolStatus::ready);
        QCOMPARE(hybrid.isNew, false);
        QCOMPARE(hybrid.acceptedExtensions, QStringList{"pdf"});
        QCOMPARE(hybrid.outputExtensions, QStringList{"docx"});
        // extra[4] is the second "twice", so a repeated id does not replace the first entry but is
        // appended after it.
        QCOMPARE(extra[4].name, QStringLiteral("Second"));

        // An empty tools array empties the list.
        server.setDocument(QStringLiteral("catalog"), R"({"version":"2","tools":[]})");
        QVERIFY(syncAndWait(remote));
        // Unlike a failed fetch, a valid catalog with no tools replaces the earlier list.
        QVERIFY(remote.extraTools().isEmpty());
    }

    // After a good sync, the server switches to other valid documents but answers badly: nothing
    // published and nothing cached may change, and the sync is still recorded.
    void badAnswersChangeNothing_data() {
        // Rows are every document name crossed with every fault, named like "flags slow" or
        // "catalog 2 GB chunked".
        QTest::addColumn<QString>("document");
        QTest::addColumn<Fault>("fault");
        const QList<QPair<const char *, Fault>> faults{{"500", Fault::serverError},
                                                       {"malformed", Fault::malformed},
                                                       {"missing member", Fault::missingMember},
                                                       {"100 MB", Fault::huge},
                                                       {"100 MB, no length", Fault::hugeUnannounced},
                                                       {"2 GB chunked", Fault::hugeChunked},
                                                       {"slow", Fault::slow},
                                                       {"truncated", Fault::truncated}};
        for (const QString &doc : RemoteServer::documentNames())
            for (const auto &[label, fault] : faults)
                QTest::newRow(qPrintable(doc + u' ' + QLatin1String(label))) << doc << fault;
    }

    // First syncs cleanly and keeps what was published and cached. It then switches one document
    // to other valid content, makes its answer fail, and syncs again. Nothing may move except the
    // sync date, and clearing the fault must let the new content in.
    void badAnswersChangeNothing() {
        QFETCH(QString, document);
        QFETCH(Fault, fault);
        RemoteServer server;
        // 8 s against the 4 s per-request timeoutMs from setup, so the slow row fails by time-out.
        server.setSlowDelayMs(8000); // well past the shortened 4 s time-out
        // 2LL << 30 is 2 GiB for the chunked row and 100LL << 20 is 100 MiB for the others, both
        // far above what the cache is allowed to take.
        server.setHugeBytes(fault == Fault::hugeChunked ? 2LL << 30 : 100LL << 20);
        Defaults d(m_conf);
        RemotePlatform remote(d, nullptr, setup(server.base()));
        QVERIFY(syncAndWait(remote));
        const auto tools = remote.extraTools();
        const auto flags = remote.flags();
        const auto config = remote.config();
        const auto whatsNew = remote.whatsNew();
        const QByteArray cachedBefore = readFile(cached(document));
        QCOMPARE(cachedBefore, server.document(document, QStringLiteral("stable")));
        // Safe to dereference: the first sync reached the server, so a date was stored.
        const QDateTime firstSync = *remote.lastSync();

        // Each replacement differs from the stable default, so a faulty answer that was wrongly
        // accepted would show up in the cached bytes or the published values.
        const QHash<QString, QByteArray> others{{"catalog", R"({"version":"9","tools":[]})"},
                                                {"flags", R"({"other":true})"},
                                                {"config", R"({"marketing_message":"Autre"})"},
                                                {"whatsnew", "[]"}};
        server.setDocument(document, others.value(document));
        server.setFault(document, fault);
        // Lets the clock move so the second sync's date can be strictly later than firstSync.
        QTest::qWait(5);
        QVERIFY(syncAndWait(remote));

        QCOMPARE(remote.extraTools(), tools);
        QCOMPARE(remote.flags(), flags);
        QCOMPARE(remote.config(), config);
        QCOMPARE(remote.whatsNew(), whatsNew);
        QCOMPARE(readFile(cached(document)), cachedBefore);
        QVERIFY(*remote.lastSync() > firstSync);
        // 8 is two syncs of four requests each: the faulty document did not stop the others being
        // fetched.
        QCOMPARE(server.requests().size(), 8); // the other documents were still fetched

        // A body without a length is drawn from the server only up to the cap (plus what the
        // sockets hold), never buffered whole.
        QVERIFY2(server.paddingSent() < 64LL << 20, qPrintable(QString::number(server.paddingSent())));

        // The same server answering well again is taken.
        server.clearFaults();
        // Same server, same replacement document, no fault: this time the cache must hold the
        // replacement bytes.
        QVERIFY(syncAndWait(remote));
        QCOMPARE(readFile(cached(document)), others.value(document));
    }

    // A redirect within the API's origin is followed; one to another host or port is a failed
    // fetch, and that host is never asked.
    void redirectsStayOnTheApiOrigin_data() {
        QTest::addColumn<QString>("target"); // %1: this server's port, %2: the other server's
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin, path") << "/moved/catalog.php" << true;
        QTest::newRow("same origin, absolute") << "http://127.0.0.1:%1/moved/catalog.php" << true;
        QTest::newRow("other host") << "http://localhost:%2/catalog.php" << false;
        QTest::newRow("other port") << "http://127.0.0.1:%2/catalog.php" << false;
    }
    // The /catalog.php handler answers 302 with the row's target, filling %1 and %2 at request
    // time from the live ports of both servers. The /moved path serves the "moved" variant, so a
    // followed redirect shows as "remote-moved".
    void redirectsStayOnTheApiOrigin() {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        RemoteServer server, elsewhere;
        server.route("GET", QStringLiteral("/catalog.php"), [&](const TestSupport::HttpRequest &) {
            TestSupport::HttpResponse r;
            r.status = 302;
            r.location = QString(target)
                             .replace(QLatin1String("%1"), QString::number(server.port()))
                             .replace(QLatin1String("%2"), QString::number(elsewhere.port()))
                             .toUtf8();
            return r;
        });
        server.route("GET", QStringLiteral("/moved/catalog.php"), [](const TestSupport::HttpRequest &) {
            TestSupport::HttpResponse r;
            r.body = RemoteServer::defaultDocument(QStringLiteral("catalog"), QStringLiteral("moved"));
            return r;
        });
        // The other server holds a distinct variant, so if it were fetched the "ailleurs" tools
        // would appear and its request log would not be empty.
        elsewhere.setDocument(QStringLiteral("catalog"),
                              RemoteServer::defaultDocument(QStringLiteral("catalog"), QStringLiteral("ailleurs")));
        RemotePlatform remote(Defaults(m_conf), nullptr, setup(server.base()));
        QVERIFY(syncAndWait(remote));
        if (followed) {
            QCOMPARE(ids(remote.extraTools()), (QStringList{"remote-moved", "remote-soon"}));
        } else {
            QVERIFY(remote.extraTools().isEmpty());
            QVERIFY(!QFileInfo::exists(cached(QStringLiteral("catalog"))));
            QVERIFY(elsewhere.requests().isEmpty());
        }
        // The other documents came in either way.
        QCOMPARE(remote.flags().size(), 2);
    }

    // A server that trickles a document holds the sync no longer than the sync's bound, and the
    // other documents still come in. The bound is lowered; the trickled body alone would take
    // minutes.
    void trickledDocumentFailsAlone() {
        // 300 ms between trickled chunks would take far longer than the 12 s sync bound to send a
        // whole document.
        RemoteServer server;
        server.setFault(QStringLiteral("catalog"), Fault::trickle);
        server.setTrickleMs(300);
        RemoteSetup s = setup(server.base());
        s.syncTimeoutMs = 12000;
        // The per-request timeoutMs from setup still applies, yet the sync must end through
        // syncTimeoutMs, with the catalog as the only failed document.
        s.totalTimeoutMs = 600000; // only the sync's bound can end the trickle in time
        RemotePlatform remote(Defaults(m_conf), nullptr, s);
        QVERIFY(syncAndWait(remote));
        QVERIFY(remote.extraTools().isEmpty());
        QCOMPARE(remote.flags().size(), 2);
        QCOMPARE(remote.config().size(), 1);
        QCOMPARE(remote.whatsNew().size(), 1);
    }

    // A stored "nightly" is not a known channel, so the constructor falls back to stable.
    // setChannelRaw with the wrong case is ignored. setChannel stores the raw value and starts a
    // sync on its own, since no sync() call is made before waiting on finished.
    void channelIsStoredAndSentAndUnknownValuesFallBack() {
        RemoteServer server;
        Defaults d(m_conf);
        d.setString(QString::fromLatin1(RemotePlatform::kChannelKey), QStringLiteral("nightly"));
        RemotePlatform remote(d, nullptr, setup(server.base()));
        QCOMPARE(remote.channel(), ReleaseChannel::stable);

        QSignalSpy finished(&remote, &RemotePlatform::syncFinished);
        QSignalSpy channelChanged(&remote, &RemotePlatform::channelChanged);
        remote.setChannelRaw(QStringLiteral("Beta")); // not a raw value: ignored
        QCOMPARE(channelChanged.size(), 0);
        remote.setChannel(ReleaseChannel::beta);
        QCOMPARE(channelChanged.size(), 1);
        QCOMPARE(d.string(QString::fromLatin1(RemotePlatform::kChannelKey)), std::optional<QString>("beta"));
        QVERIFY(finished.wait(15000));
        // Every request of the sync started by setChannel carries the new channel.
        for (const QString &target : server.targets())
            QVERIFY2(target.endsWith(QLatin1String("?channel=beta")), qPrintable(target));
        QCOMPARE(ids(remote.extraTools()), (QStringList{"remote-beta", "remote-soon"}));
        // A new instance on the same Defaults reads back the stored "beta".
        QCOMPARE(RemotePlatform(d, nullptr, setup(kClosed)).channel(), ReleaseChannel::beta);
    }

    // A sync is due when there is no readable date, when at least a day has passed, or when the
    // date lies in the future. For example, now minus 86340 s is still inside the day, so no sync
    // is started.
    void syncIfNeededFollowsTheDay_data() {
        QTest::addColumn<QVariant>("lastSync");
        QTest::addColumn<bool>("syncs");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("never") << QVariant() << true;
        QTest::newRow("an hour ago") << QVariant(now.addSecs(-3600)) << false;
        QTest::newRow("just under a day") << QVariant(now.addSecs(-86400 + 60)) << false;
        QTest::newRow("two days ago") << QVariant(now.addDays(-2)) << true;
        QTest::newRow("in the future (clock set back)") << QVariant(now.addDays(30)) << true;
        QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday")) << true;
    }

    void syncIfNeededFollowsTheDay() {
        QFETCH(QVariant, lastSync);
        QFETCH(bool, syncs);
        RemoteServer server;
        Defaults d(m_conf);
        // The "never" row leaves the key unset rather than storing an invalid value.
        if (lastSync.isValid())
            d.setValue(QString::fromLatin1(RemotePlatform::kLastSyncKey), lastSync);
        RemotePlatform remote(d, nullptr, setup(server.base()));
        QSignalSpy finished(&remote, &RemotePlatform::syncFinished);
        // Either starts a normal sync of four requests or does nothing. In the second case the 300
        // ms wait shows that no syncFinished and no request follow.
        remote.syncIfNeeded();
        if (syncs) {
            QVERIFY(finished.wait(15000));
            QCOMPARE(server.requests().size(), 4);
        } else {
            QTest::qWait(300);
            QCOMPARE(finished.size(), 0);
            QVERIFY(server.requests().isEmpty());
        }
    }

    // A catalog without a version and a truncated whatsnew load as empty, while the well-formed
    // config loads. A base that is not a URL still lets the sync finish, leaves no date and keeps
    // the cached config.
    void damagedCacheAndBadBaseAreSilent() {
        QDir().mkpath(m_cache);
        TestSupport::writeFile(cached(QStringLiteral("catalog")), R"({"tools":[]})");
        TestSupport::writeFile(cached(QStringLiteral("whatsnew")), "[{\"date\":");
        TestSupport::writeFile(cached(QStringLiteral("config")), R"({"marketing_message":"Cache"})");
        RemotePlatform remote(Defaults(m_conf), nullptr, setup(QStringLiteral("pas une adresse")));
        QVERIFY(remote.extraTools().isEmpty());
        QVERIFY(remote.whatsNew().isEmpty());
        QCOMPARE(remote.config().value(QStringLiteral("marketing_message")), QStringLiteral("Cache"));
        QVERIFY(syncAndWait(remote));
        // Nothing came back: no sync is dated.
        QVERIFY(!remote.lastSync());
        QCOMPARE(remote.config().value(QStringLiteral("marketing_message")), QStringLiteral("Cache"));
    }

    // Two back-to-back sync() calls each emit syncFinished, and 8 requests shows each ran its own
    // four fetches. isSyncing stays true until both are done.
    void overlappingSyncsBothFinish() {
        RemoteServer server;
        RemotePlatform remote(Defaults(m_conf), nullptr, setup(server.base()));
        QSignalSpy finished(&remote, &RemotePlatform::syncFinished);
        remote.sync();
        remote.sync();
        QVERIFY(remote.isSyncing());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 15000);
        QVERIFY(!remote.isSyncing());
        QCOMPARE(server.requests().size(), 8);
    }

    // The catalog answer is delayed 300 ms; the instance is destroyed as soon as the first request
    // is seen, and the 500 ms wait lets that answer arrive afterwards.
    void destroyedDuringASync() {
        RemoteServer server;
        server.setFault(QStringLiteral("catalog"), Fault::slow);
        server.setSlowDelayMs(300);
        {
            RemotePlatform remote(Defaults(m_conf), nullptr, setup(server.base()));
            remote.sync();
            QTRY_COMPARE(server.requests().size(), 1);
        }
        QTest::qWait(500); // the answer arrives for an object that is gone
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("catalog"))));
    }

    void apiBaseComesFromTheEnvironment() {
        qputenv("TOBRIX_API_BASE", "http://127.0.0.1:8123/api/");
        // A trailing slash in the variable is dropped from the base.
        QCOMPARE(RemoteSetup::defaultApiBase(), QStringLiteral("http://127.0.0.1:8123/api"));
        qunsetenv("TOBRIX_API_BASE");
        // Without the variable, the built-in base is https and also has no trailing slash.
        QVERIFY(RemoteSetup::defaultApiBase().startsWith(QLatin1String("https://")));
        QVERIFY(!RemoteSetup::defaultApiBase().endsWith(u'/'));
    }
};

// A QCoreApplication is enough: the network replies and signal spies only need its event loop.
QTEST_GUILESS_MAIN(TestRemotePlatform)
#include "tst_remoteplatform.moc"
