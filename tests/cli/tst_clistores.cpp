/*
 * Drives the built tobrix binary as a child process for the suggest, history and sync commands,
 * and checks its exit codes, text output and JSON output. initTestCase gives every child a private
 * home and an API base that nothing answers. The slots then share what the binary stores in that
 * home between runs. runsAreRecordedOnlyWhenTheySucceed expects the history to be empty when it
 * starts. In the sync slot, the second and third runs rely on the channel and documents the first
 * run stored.
 */
#include "support/remoteserver.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::RemoteServer;
using TestSupport::runTobrix;

// The stores' commands, through the built binary in a private HOME (the child inherits it).
class TestCliStores : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // Writes a small file under files/ in the private home and returns the path that writeFile
    // gives back. The suggest command then sees a real file whose extension decides the tools it
    // lists.
    QString file(const QString &name) {
        return TestSupport::writeFile(m_home.filePath(QStringLiteral("files/") + name), "contenu");
    }

    // Runs history --json and parses standard output. Output that does not parse yields an empty
    // object, so the item counts then read zero.
    QJsonObject historyJson() {
        const auto p = runTobrix({"history", "--json"});
        return QJsonDocument::fromJson(p.out.toUtf8()).object();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        // Every child reaches an API address that no server answers. Only the sync slot gets
        // remote data, because it swaps in its own server for a while.
        qputenv("TOBRIX_API_BASE", "http://127.0.0.1:9");
    }

    void suggestListsToolsInTheWindowsOrder() {
        const auto p = runTobrix({"suggest", file("a.pdf"), file("b.zzq")});
        QCOMPARE(p.exitCode, 0);
        const QStringList lines = p.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 5);
        // The window's order: tools made for the PDF first, the one that takes any file (and so
        // both files) last; every built-in tool is ready, nothing is announced for later.
        QVERIFY2(lines.first().startsWith(QLatin1String("pdf-")), qPrintable(lines.first()));
        QVERIFY2(lines.last().startsWith(QLatin1String("hash-generator ")), qPrintable(lines.last()));
        QVERIFY(lines.filter(QStringLiteral("(bientôt)")).isEmpty());
        QCOMPARE(lines.filter(QRegularExpression("^hash-generator ")).size(), 1);

        const auto json = runTobrix({"suggest", "--json", file("b.zzq")});
        const QJsonArray tools = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(tools.size(), 1);
        QCOMPARE(tools.first().toObject().value("id").toString(), QStringLiteral("hash-generator"));

        // A missing input file exits with 1 and a call with no argument at all exits with 2, so
        // the binary tells a failed input apart from a usage error.
        QCOMPARE(runTobrix({"suggest", m_home.filePath("absent.pdf")}).exitCode, 1);
        QCOMPARE(runTobrix({"suggest"}).exitCode, 2);
    }

    void runsAreRecordedOnlyWhenTheySucceed() {
        // The lone brace makes the formatter fail, and that failed run must leave the history
        // empty.
        QCOMPARE(runTobrix({"run", "json-formatter", "--text", "{"}).exitCode, 1);
        QCOMPARE(historyJson().value("items").toArray().size(), 0);
        QCOMPARE(runTobrix({"run", "json-formatter", "--text", R"({"a":1})"}).exitCode, 0);
        QCOMPARE(runTobrix({"run", "base64", "--text", "abc"}).exitCode, 0);

        const QJsonObject h = historyJson();
        const QJsonArray items = h.value("items").toArray();
        QCOMPARE(items.size(), 2);
        // Items come newest first: base64 ran last, so it sits at index 0.
        QCOMPARE(items.at(0).toObject().value("toolID").toString(), QStringLiteral("base64"));
        QCOMPARE(items.at(1).toObject().value("toolID").toString(), QStringLiteral("json-formatter"));
        // Beside the stored date (seconds since 2001), the same moment in ISO 8601, in UTC.
        for (const QJsonValue &item : items) {
            const QJsonObject o = item.toObject();
            const QDateTime iso = QDateTime::fromString(o.value("dateISO").toString(), Qt::ISODateWithMs);
            QVERIFY2(iso.isValid() && o.value("dateISO").toString().endsWith(u'Z'),
                     qPrintable(o.value("dateISO").toString()));
            // 978307200 is the offset in seconds from the Unix epoch to the epoch of the stored
            // date. For example, a stored date of 0 must read back as the ISO moment 978307200 s
            // after the Unix epoch. Both sides are compared as fractional seconds, so the
            // milliseconds in dateISO must agree exactly.
            QCOMPARE(iso.toMSecsSinceEpoch() / 1000.0, o.value("date").toDouble() + 978307200.0);
            QVERIFY(qAbs(iso.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
        }
        QVERIFY(h.value("totalSecondsSaved").toDouble() > 0);
        QVERIFY(h.contains("totalBytesSaved"));
        QVERIFY(h.value("totalTimeSavedDescription").toString().endsWith(QLatin1String(" min")));

        const auto text = runTobrix({"history"});
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.out.contains(QStringLiteral("JSON Formatter (json-formatter)")));
        QVERIFY(text.out.contains(QStringLiteral("Temps gagné : ")));
        QCOMPARE(runTobrix({"history", "--bogus"}).exitCode, 2);
    }

    void syncPrintsWhatArrivedAndKeepsTheChannel() {
        RemoteServer server;
        // The server lives only for this slot. The changed variable reaches every child started
        // after this line.
        qputenv("TOBRIX_API_BASE", server.base().toUtf8());
        const auto p = runTobrix({"sync", "--channel", "beta"});
        QCOMPARE(p.exitCode, 0);
        QVERIFY2(p.out.contains(QStringLiteral("remote-beta")), qPrintable(p.out));
        QVERIFY(p.out.contains(QStringLiteral("marketing_message = Bienvenue sur le canal beta.")));
        QVERIFY(p.out.contains(QStringLiteral("Nouveautés beta")));
        QVERIFY(p.out.contains(QStringLiteral("Dernière synchronisation : ")));

        // The channel was stored: a plain sync asks for beta again.
        server.clearRequests();
        const auto json = runTobrix({"sync", "--json"});
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o.value("channel").toString(), QStringLiteral("beta"));
        QCOMPARE(o.value("extraTools").toArray().size(), 2);
        QVERIFY(!o.value("lastSync").toString().isEmpty());
        // targets() holds only the requests made since clearRequests. Its first entry shows that
        // the channel came from the stored setting, since no --channel was passed.
        QCOMPARE(server.targets().first(), QStringLiteral("/catalog.php?channel=beta"));

        // Without a server the cached documents are still shown.
        qputenv("TOBRIX_API_BASE", "http://127.0.0.1:9");
        // The address points back at nothing, yet the output must still hold the documents cached
        // by the earlier sync.
        const auto offline = runTobrix({"sync"});
        QVERIFY(offline.out.contains(QStringLiteral("remote-beta")));
        // An unknown channel name is a usage error and exits with 2.
        QCOMPARE(runTobrix({"sync", "--channel", "nightly"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestCliStores)
#include "tst_clistores.moc"
