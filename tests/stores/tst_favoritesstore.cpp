#include "core/toolregistry.h"
#include "stores/favoritesstore.h"
#include "support/testsupport.h"

#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestFavoritesStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_file = 0;

    Defaults freshDefaults() { return Defaults(m_home.filePath(QStringLiteral("conf%1/Tobrix.conf").arg(++m_file))); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
    }

    // The INI form keeps an empty list as "@Invalid()" and a one-element list as a plain text:
    // both must come back as lists, from the file itself and not from the in-process cache.
    void defaultsKeepStringListsOfEveryLength_data() {
        QTest::addColumn<QStringList>("list");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("one") << QStringList{"pdf-merge"};
        QTest::newRow("several, with commas and quotes") << QStringList{"a, b", "c\"d", "é"};
    }

    void defaultsKeepStringListsOfEveryLength() {
        QFETCH(QStringList, list);
        const QString path = m_home.filePath(QStringLiteral("lists%1/Tobrix.conf").arg(++m_file));
        {
            Defaults d(path);
            d.setStringList(QStringLiteral("tobrix.recent.v1"), list);
        }
        const QByteArray text = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(text.contains("tobrix.recent.v1="));
        // A new file name on the same content bypasses the settings cache shared in this process.
        const QString copy = path + QStringLiteral(".copy.conf");
        TestSupport::writeFile(copy, text);
        QCOMPARE(Defaults(copy).stringList(QStringLiteral("tobrix.recent.v1")), std::optional<QStringList>(list));
    }

    void recentKeepsTwelveNewestWithoutDuplicates() {
        Defaults d = freshDefaults();
        FavoritesStore store(d);
        QSignalSpy changed(&store, &FavoritesStore::recentChanged);
        const QList<ToolDefinition> &all = ToolRegistry::all();
        for (int i = 0; i < 13; ++i)
            store.markUsed(all[i].id);
        QCOMPARE(changed.size(), 13);
        QStringList expected;
        for (int i = 12; i >= 1; --i)
            expected << all[i].id;
        QCOMPARE(store.recentIDs(), expected);

        store.markUsed(all[5].id);
        expected.removeAll(all[5].id);
        expected.prepend(all[5].id);
        QCOMPARE(store.recentIDs(), expected);
        QCOMPARE(TestSupport::ids(store.recentTools()), expected);
        QCOMPARE(d.stringList(QString::fromLatin1(FavoritesStore::kRecentKey)), std::optional<QStringList>(expected));
        QCOMPARE(FavoritesStore(d).recentIDs(), expected);
    }

    void togglingTwiceStoresAnEmptyList() {
        Defaults d = freshDefaults();
        FavoritesStore store(d);
        QSignalSpy changed(&store, &FavoritesStore::favoritesChanged);
        store.toggleFavorite(QStringLiteral("pdf-merge"));
        QVERIFY(store.isFavorite(QStringLiteral("pdf-merge")));
        QCOMPARE(FavoritesStore(d).favoriteIDs(), QSet<QString>{QStringLiteral("pdf-merge")});
        store.toggleFavorite(QStringLiteral("pdf-merge"));
        QCOMPARE(changed.size(), 2);
        QVERIFY(!store.isFavorite(QStringLiteral("pdf-merge")));
        QVERIFY(d.contains(QString::fromLatin1(FavoritesStore::kFavKey)));
        QCOMPARE(d.stringList(QString::fromLatin1(FavoritesStore::kFavKey)), std::optional<QStringList>(QStringList{}));
    }

    void unknownIdsStayStoredButAreNotListed() {
        Defaults d = freshDefaults();
        FavoritesStore store(d);
        for (const char *id : {"remote-only", "pdf-merge", "nothing-at-all"}) {
            store.toggleFavorite(QString::fromLatin1(id));
            store.markUsed(QString::fromLatin1(id));
        }
        QCOMPARE(TestSupport::ids(store.favoriteTools()), QStringList{"pdf-merge"});
        QCOMPARE(TestSupport::ids(store.recentTools()), QStringList{"pdf-merge"});
        FavoritesStore reloaded(d);
        QCOMPARE(reloaded.favoriteIDs().size(), 3);
        QCOMPARE(reloaded.recentIDs(), (QStringList{"nothing-at-all", "pdf-merge", "remote-only"}));
    }

    void damagedValuesStartEmpty_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("a non-string among strings")
            << QVariant(QVariantList{QStringLiteral("pdf-merge"), QPoint(1, 2)});
        QTest::newRow("bytes") << QVariant(QByteArray("[\"pdf-merge\"]"));
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc());
        QStringList huge;
        for (int i = 0; i <= FavoritesStore::kMaxStoredIDs; ++i)
            huge << QStringLiteral("tool-%1").arg(i);
        QTest::newRow("huge") << QVariant(huge);
    }

    void damagedValuesStartEmpty() {
        QFETCH(QVariant, value);
        Defaults d = freshDefaults();
        d.setValue(QString::fromLatin1(FavoritesStore::kFavKey), value);
        d.setValue(QString::fromLatin1(FavoritesStore::kRecentKey), value);
        FavoritesStore store(d);
        QVERIFY(store.favoriteIDs().isEmpty());
        QVERIFY(store.recentIDs().isEmpty());
        store.markUsed(QStringLiteral("pdf-merge"));
        QCOMPARE(FavoritesStore(d).recentIDs(), QStringList{"pdf-merge"});
    }

    // Two windows' stores on one file: each change keeps the other's, and each store picks up what
    // the other wrote.
    void storesOnOneFileKeepEachOthersChanges() {
        const QString path = m_home.filePath(QStringLiteral("shared/Tobrix.conf"));
        Defaults first(path);
        FavoritesStore a(first);
        FavoritesStore b{Defaults(path)}; // a handle of its own, as another process has
        a.followOtherProcesses();
        QSignalSpy favoritesOfA(&a, &FavoritesStore::favoritesChanged);

        a.toggleFavorite(QStringLiteral("pdf-merge"));
        b.toggleFavorite(QStringLiteral("qr-generator"));
        a.markUsed(QStringLiteral("pdf-merge"));
        b.markUsed(QStringLiteral("qr-generator"));
        QCOMPARE(FavoritesStore(Defaults(path)).favoriteIDs(),
                 (QSet<QString>{QStringLiteral("pdf-merge"), QStringLiteral("qr-generator")}));
        QCOMPARE(FavoritesStore(Defaults(path)).recentIDs(),
                 (QStringList{QStringLiteral("qr-generator"), QStringLiteral("pdf-merge")}));

        // b takes out the favourite a set, and a follows.
        b.toggleFavorite(QStringLiteral("pdf-merge"));
        QTRY_COMPARE(a.favoriteIDs(), QSet<QString>{QStringLiteral("qr-generator")});
        QTRY_COMPARE(a.recentIDs(), (QStringList{QStringLiteral("qr-generator"), QStringLiteral("pdf-merge")}));
        QVERIFY(favoritesOfA.size() >= 2);
    }
};

QTEST_GUILESS_MAIN(TestFavoritesStore)
#include "tst_favoritesstore.moc"
