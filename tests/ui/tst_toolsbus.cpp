/*
 * Tests the Tools D-Bus interface from the outside. Before each test the window opens, and an
 * instance service and a tools service bound to the window's model register on the session bus.
 * Each test then sends plain method calls from a named connection of its own and checks the
 * replies, the RunProgress and RunFinished signals, and the model's run queue. The services answer
 * on the test's own thread, so every call and wait keeps the event loop turning. The cases cover
 * the catalogue and its introspection against the installed XML, a full compression run,
 * cancelling a queued run, and refusing bad arguments before anything is queued.
 */
#include "support/windowtest.h"
#include "ui/instanceservice.h"
#include "ui/toolsservice.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtQml/qqmlextensionplugin.h>

// Brings in the statically linked QML plugin, so the window opened by each test can load its QML
// types.
Q_IMPORT_QML_PLUGIN(TobrixPlugin)

using namespace Qt::Literals::StringLiterals;

// What scripts hear on the bus: one run's progress and end, as the Tools interface sends them.
class Listener : public QObject {
    Q_OBJECT

public:
    // Every RunProgress signal in arrival order, for any run id; the tests keep only their own
    // id's values.
    QList<QPair<QString, double>> progress;
    // One parsed RunFinished payload per run id; a second signal for the same id would replace the
    // first.
    QHash<QString, QJsonObject> finished;

public Q_SLOTS:
    void runProgress(const QString &id, double fraction) { progress << qMakePair(id, fraction); }
    void runFinished(const QString &id, const QString &run) {
        // Text that is not a JSON object parses to an empty object, so a missing key reads as an
        // empty value, not a crash.
        finished.insert(id, QJsonDocument::fromJson(run.toUtf8()).object());
    }
};

// The io.orvane.tobrix.Tools interface on the window's name, driven as a script drives it: from
// a connection of its own to the test's private session bus.
class TestToolsBus : public WindowTest::WindowTestCase {
    Q_OBJECT

    std::unique_ptr<InstanceService> m_instance;
    // Built on the window test case's model, so it must be destroyed before the window closes;
    // cleanup keeps that order.
    std::unique_ptr<ToolsService> m_tools;
    QString m_clip;

    // The same name returns the connection already opened under it, so all calls share one
    // connection that is apart from the services' own session connection.
    static QDBusConnection client() { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"script"_s); }

    static QDBusMessage call(const QString &method, const QVariantList &args = {}) {
        // A plain message: an interface object would first ask for the introspection, blocking
        // this thread, which is the one that answers.
        QDBusMessage message = QDBusMessage::createMethodCall(u"io.orvane.tobrix"_s, u"/io/orvane/tobrix/Tools"_s,
                                                              u"io.orvane.tobrix.Tools"_s, method);
        message.setArguments(args);
        // The service answers from this thread: the call waits with the event loop turning.
        return client().call(message, QDBus::BlockWithGui);
    }

    // Writes a synthetic H.264 clip from ffmpeg's testsrc2 pattern at 25 frames a second; 150
    // frames make 6 s of video. An empty string means failure or the 240 s timeout, and ffmpeg
    // must be on the PATH.
    static QString makeClip(const QString &path, int frames, const QString &size) {
        QProcess p;
        p.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"testsrc2=s=%1:r=25"_s.arg(size), u"-frames:v"_s, QString::number(frames), u"-c:v"_s,
                              u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, path});
        return p.waitForFinished(240000) && p.exitCode() == 0 ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        // Without a session bus the whole class is skipped before any clip is made.
        prepareApplication();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        m_clip = makeClip(m_home.filePath(u"clip.mp4"_s), 150, u"640x360"_s);
        QVERIFY(!m_clip.isEmpty());
    }
    void init() {
        // The window comes first: the tools service below needs its model.
        openWindowForTest();
        m_instance = std::make_unique<InstanceService>();
        m_tools = std::make_unique<ToolsService>(m_model.get());
        // Registration fails if the name is already taken on the bus, which would fail every test.
        QVERIFY(m_instance->registerOnSessionBus());
        QVERIFY(m_tools->registerOnSessionBus());
    }
    void cleanup() {
        // Tools before instance, both before the window, in the reverse of the order init built
        // them.
        m_tools.reset();
        m_instance.reset();
        closeWindowAfterTest();
    }

    // ListTools gives the catalogue with each tool's options; the installed description names
    // exactly what the object answers.
    void listsToolsAsDescribed() {
        // The catalogue comes back as one JSON string in the reply's first argument.
        const QDBusMessage listed = call(u"ListTools"_s);
        QCOMPARE(listed.type(), QDBusMessage::ReplyMessage);
        const QJsonArray tools = QJsonDocument::fromJson(listed.arguments().value(0).toString().toUtf8()).array();
        QJsonObject convert;
        // If no tool has the id image-convert, convert stays empty and the category comparison
        // below fails.
        for (const QJsonValue &t : tools)
            if (t.toObject().value(u"id"_s) == u"image-convert"_s)
                convert = t.toObject();
        QCOMPARE(convert.value(u"category"_s).toString(), u"images"_s);
        QVERIFY(convert.value(u"acceptedExtensions"_s).toArray().contains(u"png"_s));
        bool format = false;
        // Each choice option overwrites format, so the last choice option in the list decides the
        // result.
        for (const QJsonValue &o : convert.value(u"options"_s).toArray())
            if (o.toObject().value(u"type"_s) == u"choice"_s)
                format = o.toObject().value(u"choices"_s).toArray().contains(u"jpg"_s);
        QVERIFY2(format, qPrintable(QJsonDocument(convert).toJson()));
        // The tools catalogue must not offer speak-to-text.
        for (const QJsonValue &t : tools)
            QVERIFY2(t.toObject().value(u"id"_s) != u"speak-to-text"_s, "dictation is the window's");

        // The object's own introspection against the installed file: same methods and signals,
        // same argument types.
        QDBusMessage introspect =
            QDBusMessage::createMethodCall(u"io.orvane.tobrix"_s, u"/io/orvane/tobrix/Tools"_s,
                                           u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
        // Introspection also waits with the event loop turning, since this thread answers it.
        const QDBusReply<QString> live = client().call(introspect, QDBus::BlockWithGui);
        QVERIFY(live.isValid());
        // Reduces an introspection document to sorted signatures of the Tools interface. Any
        // argument not marked "in" counts as out: a signal with args s and d and no direction
        // becomes "signal RunProgress() → (sd)".
        const auto members = [](const QString &xml) {
            QStringList found;
            QXmlStreamReader reader(xml);
            // Set anew at each interface element, so members of Introspectable or Properties in
            // the live XML are left out.
            bool ours = false;
            QString member;
            QString in;
            QString out;
            while (!reader.atEnd()) {
                reader.readNext();
                const QString tag = reader.name().toString();
                if (reader.isStartElement() && tag == u"interface"_s)
                    ours = reader.attributes().value(u"name"_s) == u"io.orvane.tobrix.Tools"_s;
                else if (ours && reader.isStartElement() && (tag == u"method"_s || tag == u"signal"_s))
                    member = tag + u' ' + reader.attributes().value(u"name"_s).toString(), in.clear(), out.clear();
                else if (ours && reader.isStartElement() && tag == u"arg"_s)
                    (reader.attributes().value(u"direction"_s) == u"in"_s ? in : out) +=
                        reader.attributes().value(u"type"_s).toString();
                else if (ours && reader.isEndElement() && (tag == u"method"_s || tag == u"signal"_s))
                    found << member + u'(' + in + u") → ("_s + out + u')';
            }
            // Sorted, so the declaration order in either document does not matter.
            found.sort();
            return found;
        };
        const QStringList installed = members(
            QString::fromUtf8(TestSupport::readAll(TOBRIX_SOURCE_DIR "/src/ui/desktop/io.orvane.tobrix.Tools.xml")));
        // The installed file describes exactly seven methods and signals.
        QCOMPARE(installed.size(), 7);
        QCOMPARE(members(live.value()), installed);
        // Needs xmllint on the PATH; waitForFinished uses its default timeout of 30 s.
        QProcess lint;
        lint.start(u"xmllint"_s,
                   {u"--noout"_s, QStringLiteral(TOBRIX_SOURCE_DIR "/src/ui/desktop/io.orvane.tobrix.Tools.xml")});
        QVERIFY(lint.waitForFinished() && lint.exitCode() == 0);
    }

    // A run through the bus goes to the window's queue; its progress and its end are signals, and
    // its output is what the tool makes.
    void runReportsProgressAndResult() {
        Listener listener;
        QDBusConnection bus = client();
        // The slot signature must match the signal's arguments (s, d), or connect returns false.
        QVERIFY(bus.connect(u"io.orvane.tobrix"_s, u"/io/orvane/tobrix/Tools"_s, u"io.orvane.tobrix.Tools"_s,
                            u"RunProgress"_s, &listener, SLOT(runProgress(QString, double))));
        QVERIFY(bus.connect(u"io.orvane.tobrix"_s, u"/io/orvane/tobrix/Tools"_s, u"io.orvane.tobrix.Tools"_s,
                            u"RunFinished"_s, &listener, SLOT(runFinished(QString, QString))));
        const QDBusMessage started =
            call(u"Run"_s, {u"video-compress"_s, QStringList{QUrl::fromLocalFile(m_clip).toString()},
                            u"{\"level\": \"light\"}"_s});
        QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));
        const QString id = started.arguments().value(0).toString();
        // The run is already in the model's queue when the reply arrives.
        QVERIFY(m_model->queue()->find(id));
        // Polling turns the event loop, which lets the service run and emit its signals; the
        // compression may take up to 180 s.
        QTRY_VERIFY_WITH_TIMEOUT(listener.finished.contains(id), 180000);
        const QJsonObject run = listener.finished.value(id);
        QCOMPARE(run.value(u"state"_s).toString(), u"done"_s);
        const QString output = run.value(u"result"_s).toObject().value(u"outputs"_s).toArray().first().toString();
        QVERIFY2(QFileInfo(output).size() > 1000, qPrintable(output));
        QFile::remove(output);
        QList<double> fractions;
        for (const auto &[runId, fraction] : listener.progress)
            if (runId == id)
                fractions << fraction;
        // At least two progress values, non-decreasing, the first above 0 and the last at most 1.
        QVERIFY2(fractions.size() >= 2, qPrintable(QString::number(fractions.size())));
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QVERIFY(fractions.first() > 0 && fractions.last() <= 1.0);
    }

    // A run cancelled through the bus ends cancelled, and what it had begun to write is removed.
    void cancelStopsTheRun() {
        Listener listener;
        QDBusConnection bus = client();
        QVERIFY(bus.connect(u"io.orvane.tobrix"_s, u"/io/orvane/tobrix/Tools"_s, u"io.orvane.tobrix.Tools"_s,
                            u"RunFinished"_s, &listener, SLOT(runFinished(QString, QString))));
        // Two heavy runs: the second waits for the first, one at a time, and is cancelled there.
        const QString longClip = makeClip(m_home.filePath(u"long.mp4"_s), 400, u"960x540"_s);
        // 400 frames at 960 × 540 make a 16 s clip, compressed strongly, to keep the first run
        // busy while the second waits.
        QVERIFY(!longClip.isEmpty());
        // Here the files go as plain paths, and the second run's options as an empty string.
        const QString first = call(u"Run"_s, {u"video-compress"_s, QStringList{longClip}, u"{\"level\": \"strong\"}"_s})
                                  .arguments()
                                  .value(0)
                                  .toString();
        const QString second =
            call(u"Run"_s, {u"video-compress"_s, QStringList{m_clip}, QString()}).arguments().value(0).toString();
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // Cancelling a run that is still waiting answers true.
        QCOMPARE(call(u"Cancel"_s, {second}).arguments().value(0).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(listener.finished.contains(second), 60000);
        QCOMPARE(listener.finished.value(second).value(u"state"_s).toString(), u"cancelled"_s);
        QVERIFY(listener.finished.value(second).value(u"result"_s).isNull() ||
                listener.finished.value(second).value(u"result"_s).toObject().isEmpty());
        // Nothing runs any more under that id.
        QCOMPARE(call(u"Cancel"_s, {second}).arguments().value(0).toBool(), false);
        QCOMPARE(call(u"Pause"_s, {second}).arguments().value(0).toBool(), false);
        // Waits for the first run too, so that its outputs can be removed and nothing is running
        // when cleanup tears the services down.
        QTRY_VERIFY_WITH_TIMEOUT(listener.finished.contains(first), 180000);
        for (const QJsonValue &o :
             listener.finished.value(first).value(u"result"_s).toObject().value(u"outputs"_s).toArray())
            QFile::remove(o.toString());
    }

    // What a script hands over is checked before anything is queued.
    void refusesWhatIsNotALocalFileOrAValidOption_data() {
        // An empty error column accepts any non-empty message; the others must match the French
        // text exactly.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("web address") << u"image-convert"_s << QStringList{u"https://example.org/a.png"_s} << QString()
                                     << u"Seuls les fichiers locaux sont acceptés : https://example.org/a.png"_s;
        QTest::newRow("file on another host")
            << u"image-convert"_s << QStringList{u"file://serveur/a.png"_s} << QString()
            << u"Seuls les fichiers locaux sont acceptés : file://serveur/a.png"_s;
        QTest::newRow("relative path") << u"image-convert"_s << QStringList{u"a.png"_s} << QString()
                                       << u"Seuls les fichiers locaux sont acceptés : a.png"_s;
        QTest::newRow("missing file") << u"image-convert"_s << QStringList{u"/nonexistent/a.png"_s} << QString()
                                      << u"Fichier introuvable : /nonexistent/a.png"_s;
        QTest::newRow("unknown tool") << u"nothing"_s << QStringList() << QString() << u"Outil inconnu : nothing"_s;
        QTest::newRow("options not JSON") << u"video-compress"_s << QStringList() << u"level=strong"_s
                                          << u"Options illisibles : un objet JSON est attendu."_s;
        // These two rows pin only the error name, not the message.
        QTest::newRow("choice outside the list")
            << u"video-compress"_s << QStringList() << u"{\"level\": \"max\"}"_s << QString();
        QTest::newRow("unknown option") << u"video-compress"_s << QStringList() << u"{\"colour\": 1}"_s << QString();
    }
    void refusesWhatIsNotALocalFileOrAValidOption() {
        QFETCH(QString, tool);
        QFETCH(QStringList, files);
        QFETCH(QString, options);
        QFETCH(QString, error);
        const QDBusMessage reply = call(u"Run"_s, {tool, files, options});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // Every refusal, whether of a file, a tool or an option, is reported as InvalidArgs.
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.InvalidArgs"_s);
        if (!error.isEmpty())
            QCOMPARE(reply.errorMessage(), error);
        else
            QVERIFY(!reply.errorMessage().isEmpty());
        // A refused call leaves the queue empty.
        QCOMPARE(m_model->queue()->runs().size(), 0);
    }
};

QTEST_MAIN(TestToolsBus)
#include "tst_toolsbus.moc"
