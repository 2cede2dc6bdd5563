#include "support/testsupport.h"
#include "ui/filechooser.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
} // namespace

// The desktop portal's file chooser on its own connection to the test's session bus: it keeps
// each request and answers it as the user's choice (or cancel) would, on the request's object.
class LoopbackPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    struct Request {
        QString parent, title, handle;
        QVariantMap options;
    };
    QList<Request> requests;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"loopback-portal"_s);

    bool start() {
        return bus.isConnected() && bus.registerObject(kPortalPath, this, QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(kPortal);
    }
    void answer(uint code, const QStringList &uris) {
        QDBusMessage signal =
            QDBusMessage::createSignal(requests.last().handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        signal << code << QVariantMap{{u"uris"_s, uris}};
        bus.send(signal);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusObjectPath OpenFile(const QString &parent, const QString &title, const QVariantMap &options) {
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle =
            kPortalPath + u"/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        requests << Request{parent, title, handle, options};
        return QDBusObjectPath(handle);
    }
};

class TestFileChooser : public QObject {
    Q_OBJECT
    LoopbackPortal m_portal;

private Q_SLOTS:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // The test bus starts nothing by itself: a portal, notification daemon or keyring installed
        // on the machine must not answer in place of the tests' own stand-ins.
        const QStringList activatable = QDBusConnection::sessionBus().interface()->activatableServiceNames().value();
        QCOMPARE(activatable, QStringList{u"org.freedesktop.DBus"_s});
        QVERIFY(!FileChooser::portalAvailable()); // the test bus has none until the loopback starts
        QVERIFY(m_portal.start());
        QVERIFY(FileChooser::portalAvailable());
    }

    // A folder is asked for in the remembered folder; the portal's answer comes back as the
    // chosen URLs, a cancel as canceled().
    void choiceAndCancelComeBack() {
        FileChooser chooser;
        QSignalSpy chosen(&chooser, &FileChooser::chosen);
        QSignalSpy canceled(&chooser, &FileChooser::canceled);
        QVERIFY(chooser.open(true, u"Importer un dossier"_s, u"/tmp/été"_s));
        QTRY_COMPARE(m_portal.requests.size(), 1);
        const auto &request = m_portal.requests.first();
        QCOMPARE(request.title, u"Importer un dossier"_s);
        QCOMPARE(request.options.value(u"directory"_s).toBool(), true);
        QCOMPARE(request.options.value(u"multiple"_s).toBool(), false);
        QCOMPARE(request.options.value(u"current_folder"_s).toByteArray(), QByteArray("/tmp/\xc3\xa9t\xc3\xa9\0", 11));

        m_portal.answer(0, {u"file:///home/u/Projets"_s, u"https://example.invalid/x"_s});
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<QList<QUrl>>(), QList<QUrl>{QUrl(u"file:///home/u/Projets"_s)});

        QVERIFY(chooser.open(false, u"Importer des fichiers"_s, {}));
        QTRY_COMPARE(m_portal.requests.size(), 2);
        QCOMPARE(m_portal.requests.last().options.value(u"multiple"_s).toBool(), true);
        QVERIFY(!m_portal.requests.last().options.contains(u"current_folder"_s));
        m_portal.answer(1, {});
        QTRY_COMPARE(canceled.size(), 1);
        QCOMPARE(chosen.size(), 1);
    }

    // The tool's types reach the portal as its type menu (a(sa(us)): globs in both cases), the
    // first one current, and "Tous les fichiers" last; a folder request carries none.
    void filtersReachThePortal() {
        FileChooser chooser;
        const QVariantList filters{QVariantMap{{u"name"_s, u"Video Compress (mp4, mkv)"_s},
                                               {u"extensions"_s, QStringList{u"mp4"_s, u"mkv"_s}}},
                                   QVariantMap{{u"name"_s, u"Tous les fichiers"_s}, {u"extensions"_s, QStringList()}}};
        const int before = int(m_portal.requests.size());
        QVERIFY(chooser.open(false, u"Importer des fichiers"_s, {}, filters));
        QTRY_COMPARE(m_portal.requests.size(), before + 1);
        const QVariantMap options = m_portal.requests.last().options;
        const auto arg = options.value(u"filters"_s).value<QDBusArgument>();
        QCOMPARE(arg.currentSignature(), u"a(sa(us))"_s);
        QList<PortalFilter> got;
        arg >> got;
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).name, u"Video Compress (mp4, mkv)"_s);
        QStringList patterns;
        for (const PortalFilterRule &rule : got.at(0).rules) {
            QCOMPARE(rule.kind, 0u);
            patterns << rule.pattern;
        }
        QCOMPARE(patterns, (QStringList{u"*.mp4"_s, u"*.MP4"_s, u"*.mkv"_s, u"*.MKV"_s}));
        QCOMPARE(got.at(1).name, u"Tous les fichiers"_s);
        QCOMPARE(got.at(1).rules.size(), 1);
        QCOMPARE(got.at(1).rules.first().pattern, u"*"_s);
        PortalFilter current;
        options.value(u"current_filter"_s).value<QDBusArgument>() >> current;
        QCOMPARE(current.name, got.at(0).name);
        m_portal.answer(1, {});

        QVERIFY(chooser.open(true, u"Importer un dossier"_s, {}, filters));
        QTRY_COMPARE(m_portal.requests.size(), before + 2);
        QVERIFY(!m_portal.requests.last().options.contains(u"filters"_s));
        m_portal.answer(1, {});
    }
};

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
