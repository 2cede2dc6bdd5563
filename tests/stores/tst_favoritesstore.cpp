/*
 * Tests FavoritesStore against Defaults settings files and the database beside them. Each test
 * builds a Defaults on a fresh path and drives a store through markUsed and toggleFavorite. It
 * then checks both the live store and a second store built on the same Defaults, which must read
 * back what the first wrote. Other cases check that Defaults round-trips string lists of any
 * length through the file, and that old settings keys move into the database, with damaged values
 * kept in its unreadable table. The last case has two stores share one file.
 */
#include "core/toolregistry.h"
#include "stores/database.h"
#include "stores/favoritesstore.h"
#include "support/testsupport.h"

#include <QDataStream>
#include <QPoint>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestFavoritesStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Raised by every fresh path, so no two tests or data rows share a settings file or the
    // database beside it.
    int m_file = 0;

    // Example: the first call gives conf1/Tobrix.conf under the temporary home, the second
    // conf2/Tobrix.conf.
    Defaults freshDefaults() { return Defaults(m_home.filePath(QStringLiteral("conf%1/Tobrix.conf").arg(++m_file))); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Runs once before every test, so whatever isolateUserFolders sets is in place before any
        // Defaults or store is made.
        TestSupport::isolateUserFolders(m_home);
    }

    // The INI form keeps an empty list as "@Invalid()" and a one-element list as a plain text:
    // both must come back as lists, from the file itself and not from the in-process cache.
    void defaultsKeepStringListsOfEveryLength_data() {
        QTest::addColumn<QStringList>("list");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("one") << QStringList{"pdf-merge"};
        // Covers texts the INI form must escape: a comma, a double quote and a non-ASCII letter.
        QTest::newRow("several, with commas and quotes") << QStringList{"a, b", "c\"d", "é"};
    }

    void defaultsKeepStringListsOfEveryLength() {
        QFETCH(QStringList, list);
        const QString path = m_home.filePath(QStringLiteral("lists%1/Tobrix.conf").arg(++m_file));
        {
            // The block ends d's life before the file is read, so the read sees what d left on
            // disk.
            Defaults d(path);
            d.setStringList(QStringLiteral("tobrix.recent.v1"), list);
        }
        const QByteArray text = [&] {
            QFile f(path);
            // A file that cannot be opened yields empty bytes, which then fails the contains check
            // below.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(text.contains("tobrix.recent.v1="));
        // A new file name on the same content bypasses the settings cache shared in this process.
        const QString copy = path + QStringLiteral(".copy.conf");
        TestSupport::writeFile(copy, text);
        // Comparing against an optional also fails when stringList gives nullopt, that is, when
        // the key did not read back as a list.
        QCOMPARE(Defaults(copy).stringList(QStringLiteral("tobrix.recent.v1")), std::optional<QStringList>(list));
    }

    void recentKeepsTwelveNewestWithoutDuplicates() {
        Defaults d = freshDefaults();
        FavoritesStore store(d);
        QSignalSpy changed(&store, &FavoritesStore::recentChanged);
        const QList<ToolDefinition> &all = ToolRegistry::all();
        // Thirteen marks, one more than the twelve kept, so all[0] must drop out.
        for (int i = 0; i < 13; ++i)
            store.markUsed(all[i].id);
        QCOMPARE(changed.size(), 13);
        QStringList expected;
        // Newest first: all[12] down to all[1], twelve ids.
        for (int i = 12; i >= 1; --i)
            expected << all[i].id;
        QCOMPARE(store.recentIDs(), expected);

        // Marking an id already held moves it to the front with no duplicate, so the list stays at
        // twelve.
        store.markUsed(all[5].id);
        expected.removeAll(all[5].id);
        expected.prepend(all[5].id);
        QCOMPARE(store.recentIDs(), expected);
        QCOMPARE(TestSupport::ids(store.recentTools()), expected);
        // A new store on the same Defaults reads the order back from storage rather than from the
        // first store.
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
        QVERIFY(FavoritesStore(d).favoriteIDs().isEmpty());
    }

    void unknownIdsStayStoredButAreNotListed() {
        Defaults d = freshDefaults();
        FavoritesStore store(d);
        // Each id is both favoured and marked used; of these, only pdf-merge is expected among the
        // listed tools.
        for (const char *id : {"remote-only", "pdf-merge", "nothing-at-all"}) {
            store.toggleFavorite(QString::fromLatin1(id));
            store.markUsed(QString::fromLatin1(id));
        }
        QCOMPARE(TestSupport::ids(store.favoriteTools()), QStringList{"pdf-merge"});
        QCOMPARE(TestSupport::ids(store.recentTools()), QStringList{"pdf-merge"});
        FavoritesStore reloaded(d);
        QCOMPARE(reloaded.favoriteIDs().size(), 3);
        // Newest first, so the reverse of the loop's order; the two unknown ids are stored all the
        // same.
        QCOMPARE(reloaded.recentIDs(), (QStringList{"nothing-at-all", "pdf-merge", "remote-only"}));
    }

    // The lists the settings file held move into the database at the first start, in order,
    // and the old keys go.
    void oldListsMoveIn() {
        Defaults d = freshDefaults();
        QStringList recent;
        for (int i = 0; i < 14; ++i)
            recent << ToolRegistry::all()[i].id;
        // Fifteen ids now, with recent[1] at positions 1 and 3.
        recent.insert(3, recent[1]); // a duplicate, as a hand-edited file may hold
        d.setStringList(QString::fromLatin1(Database::kOldRecentKey), recent);
        d.setStringList(QString::fromLatin1(Database::kOldFavoritesKey), {"pdf-merge", "remote-only", "pdf-merge"});
        QVERIFY(d.sync());
        FavoritesStore store(d);
        // First occurrences are kept in order, fourteen ids, and then cut to kMaxRecent.
        recent.removeDuplicates();
        QCOMPARE(store.recentIDs(), recent.mid(0, FavoritesStore::kMaxRecent));
        QCOMPARE(store.favoriteIDs(), (QSet<QString>{"pdf-merge", "remote-only"}));
        QVERIFY(!d.contains(QString::fromLatin1(Database::kOldRecentKey)));
        QVERIFY(!d.contains(QString::fromLatin1(Database::kOldFavoritesKey)));
        store.markUsed(recent[5]);
        // After the move, markUsed writes to the database, and a fresh store sees the id first.
        QCOMPARE(FavoritesStore(d).recentIDs().first(), recent[5]);
    }

    // An old value that is not a list of tool ids moves in as nothing, and is kept aside in the
    // database as it was rather than lost.
    void damagedOldValuesStartEmpty_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("a non-string among strings")
            << QVariant(QVariantList{QStringLiteral("pdf-merge"), QPoint(1, 2)});
        QTest::newRow("bytes") << QVariant(QByteArray("[\"pdf-merge\"]"));
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc());
        QStringList huge;
        // Using <= gives kMaxStoredIDs + 1 ids, one past the limit.
        for (int i = 0; i <= FavoritesStore::kMaxStoredIDs; ++i)
            huge << QStringLiteral("tool-%1").arg(i);
        QTest::newRow("huge") << QVariant(huge);
    }

    void damagedOldValuesStartEmpty() {
        QFETCH(QVariant, value);
        Defaults d = freshDefaults();
        d.setValue(QString::fromLatin1(Database::kOldFavoritesKey), value);
        d.setValue(QString::fromLatin1(Database::kOldRecentKey), value);
        QVERIFY(d.sync());
        FavoritesStore store(d);
        QVERIFY(store.favoriteIDs().isEmpty());
        QVERIFY(store.recentIDs().isEmpty());
        store.markUsed(QStringLiteral("pdf-merge"));
        QCOMPARE(FavoritesStore(d).recentIDs(), QStringList{"pdf-merge"});

        QVariantList kept;
        {
            // A separate named connection reads the store's database directly.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(Database::pathFor(d));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Two rows are expected, one per old key written above, ordered by source.
            QVERIFY(q.exec(QStringLiteral("SELECT content FROM unreadable ORDER BY source")));
            while (q.next())
                kept << q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        QCOMPARE(kept.size(), 2);
        for (const QVariant &content : std::as_const(kept)) {
            QVariant back;
            // Each kept content is the original QVariant written by QDataStream, so reading it
            // back must give the value as it was set.
            QDataStream stream(content.toByteArray());
            stream >> back;
            QCOMPARE(back, value);
        }
    }

    // Two windows' stores on one file: each change keeps the other's, and each store picks up what
    // the other wrote.
    void storesOnOneFileKeepEachOthersChanges() {
        const QString path = m_home.filePath(QStringLiteral("shared/Tobrix.conf"));
        Defaults first(path);
        FavoritesStore a(first);
        // b's Defaults is its own object on the same path and shares nothing with first.
        FavoritesStore b{Defaults(path)}; // a handle of its own, as another process has
        // Only a follows other processes, which is why only a's lists are checked after b's
        // change.
        a.followOtherProcesses();
        QSignalSpy favoritesOfA(&a, &FavoritesStore::favoritesChanged);

        a.toggleFavorite(QStringLiteral("pdf-merge"));
        b.toggleFavorite(QStringLiteral("qr-generator"));
        a.markUsed(QStringLiteral("pdf-merge"));
        b.markUsed(QStringLiteral("qr-generator"));
        QCOMPARE(FavoritesStore(Defaults(path)).favoriteIDs(),
                 (QSet<QString>{QStringLiteral("pdf-merge"), QStringLiteral("qr-generator")}));
        // Newest first: b's markUsed came after a's.
        QCOMPARE(FavoritesStore(Defaults(path)).recentIDs(),
                 (QStringList{QStringLiteral("qr-generator"), QStringLiteral("pdf-merge")}));

        // b takes out the favourite a set, and a follows.
        b.toggleFavorite(QStringLiteral("pdf-merge"));
        // QTRY_ polls while running the event loop, since a learns of b's write only later.
        QTRY_COMPARE(a.favoriteIDs(), QSet<QString>{QStringLiteral("qr-generator")});
        QTRY_COMPARE(a.recentIDs(), (QStringList{QStringLiteral("qr-generator"), QStringLiteral("pdf-merge")}));
        // At least two: a's own toggle, and the change it picks up from b's removal.
        QVERIFY(favoritesOfA.size() >= 2);
    }
};

QTEST_GUILESS_MAIN(TestFavoritesStore)
#include "tst_favoritesstore.moc"
