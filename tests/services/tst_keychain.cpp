/*
 * Tests Keychain storage against the session's Secret Service keyring: round trips of varied
 * values, replacement and separation per key, use from several worker threads, and what happens
 * when no keyring can be reached or it never replies. The unreachable cases run the tobrix binary
 * through TestSupport::runTobrix, with DBUS_SESSION_BUS_ADDRESS changed only around that call, and
 * check its exit code and French message. The never-answering case relaunches this test in a child
 * under dbus-run-session, where the child itself holds the Secret Service name with a
 * SilentService. The tests share one keyring, so each removes the keys it sets.
 */
#include "platform/defaults.h"
#include "services/aiconfig.h"
#include "services/keychain.h"
#include "support/testsupport.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace {

// A Secret Service that takes every call and never answers.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    // Returning true marks every message as handled while no reply is ever sent, so each caller
    // waits until its own timeout.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

// The keyring of the test session (gnome-keyring, unlocked, on a private bus).
class TestKeychain : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through scripts/test-env.sh");
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << u"sk-abc123"_s;
        QTest::newRow("accents") << u"clé à été « ça »"_s;
        // Characters outside the Basic Multilingual Plane, stored as surrogate pairs in a QString,
        // must come back whole.
        QTest::newRow("emoji") << u"🔑👩🏽‍💻 fin"_s;
        QTest::newRow("long") << QString(4000, u'z');
    }
    void roundTrip() {
        QFETCH(QString, value);
        const QString key = u"test.roundtrip"_s;
        // The key must be absent when each row starts, so every row has to remove it again; on a
        // working keyring a missing key reads as absent, not unavailable.
        QCOMPARE(Keychain::get(key), std::nullopt);
        QCOMPARE(Keychain::lookup(key).status, Keychain::Status::absent);
        // The value comes first and the key second.
        Keychain::set(value, key);
        QCOMPARE(Keychain::get(key), std::optional<QString>(value));
        Keychain::remove(key);
        QCOMPARE(Keychain::get(key), std::nullopt);
    }

    void setReplacesAndKeysStaySeparate() {
        Keychain::set(u"premier"_s, u"test.a"_s);
        Keychain::set(u"autre"_s, u"test.b"_s);
        // Setting an existing key replaces its value and leaves the other key alone.
        Keychain::set(u"second"_s, u"test.a"_s);
        QCOMPARE(Keychain::get(u"test.a"_s), std::optional<QString>(u"second"_s));
        QCOMPARE(Keychain::get(u"test.b"_s), std::optional<QString>(u"autre"_s));
        Keychain::remove(u"test.a"_s);
        QCOMPARE(Keychain::get(u"test.b"_s), std::optional<QString>(u"autre"_s));
        Keychain::remove(u"test.b"_s);
        // Removing what is not there is silent.
        Keychain::remove(u"test.b"_s);
    }

    void workerThreadsShareTheKeyring() {
        QList<QFuture<bool>> runs;
        for (int i = 0; i < 4; ++i)
            runs << QtConcurrent::run([i] {
                const QString key = u"test.thread.%1"_s.arg(i);
                Keychain::set(u"valeur %1"_s.arg(i), key);
                const bool ok = Keychain::get(key) == u"valeur %1"_s.arg(i);
                Keychain::remove(key);
                return ok;
            });
        for (QFuture<bool> &run : runs)
            QVERIFY(run.result());
    }

    // A session without a Secret Service: the key cannot be read, the user is told so, quickly.
    void noSecretServiceSaysSo_data() {
        QTest::addColumn<QString>("bus");
        QTest::newRow("bus nowhere") << u"unix:path=/nonexistent/tobrix-bus"_s;
        // A null QString stands for an unset variable, not an empty address.
        QTest::newRow("no bus") << QString();
    }
    void noSecretServiceSaysSo() {
        QFETCH(QString, bus);
        // The settings choose a cloud provider but hold no key, so the binary has to ask the
        // keyring for one.
        Defaults d;
        d.setString(u"tobrix.ai.provider"_s, u"openai"_s);
        d.setString(u"tobrix.ai.cloud.base"_s, u"http://127.0.0.1:9/v1"_s);
        d.sync();

        // initTestCase made sure the variable is set, so putting the saved value back restores it
        // exactly.
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
        QElapsedTimer clock;
        clock.start();
        const auto run = TestSupport::runTobrix({u"run"_s, u"summarize-text"_s, u"--text"_s, u"Bonjour"_s}, {}, 60000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        // The settings file is removed so the provider choice does not reach later tests.
        QFile::remove(d.filePath());

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"Trousseau du système indisponible : la clé API ne peut pas être lue."_s),
                 qPrintable(run.err));
        QVERIFY2(clock.elapsed() < 15000, "the keyring wait is bounded");
    }

    // A keyring that never answers reads as unavailable after the bound, and does not hold up the
    // requests after it. Run in a child on a bus of its own, where this process plays the keyring.
    void keyringThatNeverAnswers() {
        if (!qEnvironmentVariableIsSet("TOBRIX_SILENT_KEYRING")) {
            QProcess child;
            // Merged channels let readAll show all of the child's output if it fails.
            child.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"TOBRIX_SILENT_KEYRING"_s, u"1"_s);
            child.setProcessEnvironment(env);
            // dbus-run-session gives the child a new session bus of its own, on which it can claim
            // the Secret Service name.
            child.start(u"dbus-run-session"_s,
                        {u"--"_s, QCoreApplication::applicationFilePath(), u"keyringThatNeverAnswers"_s});
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        SilentService service;
        QVERIFY(bus.registerService(u"org.freedesktop.secrets"_s));
        // SubPath makes the service receive calls for every object path below the root.
        QVERIFY(bus.registerVirtualObject(u"/"_s, &service, QDBusConnection::SubPath));
        Keychain::setTimeoutMs(1500);
        // Each lookup is timed on its own, so the second must not wait behind the first one's
        // timeout.
        for (const QString &key : {u"premier"_s, u"second"_s}) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(Keychain::lookup(key).status, Keychain::Status::unavailable);
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // A key kept in the settings file stays there while no keyring can take it.
    void keyStaysInTheFileWithoutAKeyring() {
        Defaults d;
        d.setString(u"tobrix.ai.provider"_s, u"openai"_s);
        d.setString(u"tobrix.ai.cloud.base"_s, u"http://127.0.0.1:9/v1"_s);
        // This time the key is in the settings file while the bus address points at nothing.
        d.setString(u"tobrix.ai.cloud.key"_s, u"sk-fichier"_s);
        d.sync();
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tobrix-bus");
        const auto run = TestSupport::runTobrix({u"run"_s, u"summarize-text"_s, u"--text"_s, u"Bonjour"_s}, {}, 60000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        // The key is still in the file after the run, since no keyring could take it.
        QVERIFY(TestSupport::readAll(d.filePath()).contains("sk-fichier"));
        QFile::remove(d.filePath());
        QCOMPARE(run.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
