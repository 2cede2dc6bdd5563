// The what's-new page's list model: the time of the last sync in French, "jamais" before any.
#include "app/appmodel.h"
#include "app/whatsnewfeed.h"
#include "core/formats.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestWhatsNewFeed : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_case = 0;

    std::unique_ptr<AppModel> makeModel(const std::optional<QDateTime> &lastSync) {
        const QString dir = m_home.filePath(u"case%1"_s.arg(++m_case));
        Defaults defaults(dir + u"/Tobrix.conf"_s);
        if (lastSync)
            defaults.setDate(QString::fromLatin1(RemotePlatform::kLastSyncKey), *lastSync);
        defaults.sync();
        RemoteSetup setup;
        setup.apiBase = u"http://127.0.0.1:9"_s; // nothing listens: a sync fails at once
        setup.cacheDir = dir + u"/cache"_s;
        setup.timeoutMs = 400;
        return std::make_unique<AppModel>(defaults, setup);
    }

private Q_SLOTS:
    void syncLabelTellsTheLastSync_data() {
        QTest::addColumn<QDateTime>("lastSync"); // invalid: never synced
        QTest::addColumn<QString>("label");
        QTest::newRow("never") << QDateTime() << u"jamais"_s;
        QTest::newRow("morning") << QDateTime(QDate(2026, 12, 13), QTime(7, 40)) << u"13 déc. 2026 à 07:40"_s;
        QTest::newRow("evening") << QDateTime(QDate(2026, 2, 1), QTime(21, 5)) << u"1 févr. 2026 à 21:05"_s;
    }
    void syncLabelTellsTheLastSync() {
        QFETCH(QDateTime, lastSync);
        QFETCH(QString, label);
        auto model = makeModel(lastSync.isValid() ? std::optional(lastSync) : std::nullopt);
        WhatsNewFeed feed;
        feed.setApp(model.get());
        QCOMPARE(feed.syncLabel(), label);

        // A sync that failed (nothing listens) dates nothing: the label keeps the last good sync.
        QSignalSpy changed(&feed, &WhatsNewFeed::syncLabelChanged);
        QSignalSpy synced(model->remote(), &RemotePlatform::syncFinished);
        feed.syncNow();
        QVERIFY(synced.wait(10000));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(model->remote()->lastSync().has_value(), lastSync.isValid());
        QCOMPARE(feed.syncLabel(), label);
    }
};

QTEST_GUILESS_MAIN(TestWhatsNewFeed)
#include "tst_whatsnewfeed.moc"
