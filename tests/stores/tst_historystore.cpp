#include "platform/paths.h"
#include "stores/database.h"
#include "stores/historystore.h"
#include "support/smalldisk.h"
#include "support/testsupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_file = 0;

    // A settings file, and so a database beside it, of its own for every test.
    Defaults freshDefaults() { return Defaults(m_home.filePath(QStringLiteral("conf%1/Tobrix.conf").arg(++m_file))); }

    static HistoryEntry entry(const QString &toolID, qint64 bytes = 0, double seconds = 0) {
        HistoryEntry e;
        e.id = QUuid::createUuid();
        e.toolID = toolID;
        e.toolName = QStringLiteral("Outil ") + toolID;
        e.categoryRaw = QStringLiteral("files");
        e.date = QDateTime(QDate(2026, 12, 13), QTime(8, 30, 15, 250), Qt::UTC);
        e.inputCount = 2;
        e.outputPaths = {QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/é.png")};
        e.bytesSaved = bytes;
        e.secondsSaved = seconds;
        return e;
    }

    static QString oldKey() { return QString::fromLatin1(Database::kOldHistoryKey); }

    // Runs `sql` on a connection of the test's own (as another process would) and gives the first
    // column of every row.
    static QVariantList query(const QString &path, const QString &sql) {
        QVariantList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                if (!q.exec(sql))
                    qWarning() << q.lastError().text();
                while (q.next())
                    rows << q.value(0);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return rows;
    }

    static QStringList asideFiles(const QString &dbPath) {
        QStringList names;
        QDirIterator it(QFileInfo(dbPath).absolutePath(), {QStringLiteral("tobrix.sqlite.damaged-*")}, QDir::Files);
        while (it.hasNext())
            names << it.next();
        names.removeIf([](const QString &n) { return n.endsWith(QLatin1String("-wal")); });
        names.sort();
        return names;
    }

    static QProcessEnvironment environment() { return QProcessEnvironment::systemEnvironment(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
    }

    void keepsTheHundredNewestAndReloadsThem() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        for (int i = 0; i < 101; ++i)
            store.record(entry(QString::number(i)));
        QCOMPARE(changed.size(), 101);
        QCOMPARE(store.items().size(), 100);
        QCOMPARE(store.items().first().toolID, QStringLiteral("100"));
        QCOMPARE(store.items().last().toolID, QStringLiteral("1"));

        HistoryStore reloaded(d);
        QCOMPARE(reloaded.items(), store.items());
        // The rows past the limit are gone, with their outputs.
        const QString path = Database::pathFor(d);
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM history")).value(0).toInt(), 100);
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM history_output")).value(0).toInt(), 200);
    }

    // Every field comes back as it was recorded: the limits of the numbers, milliseconds of the
    // date, the outputs in order, texts outside ASCII; recording an id again moves it to the front.
    void everyFieldComesBack() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        HistoryEntry big = entry(QStringLiteral("json-formatter"), std::numeric_limits<qint64>::max(), 1e-3);
        big.date = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC);
        big.outputPaths = {QStringLiteral("/z/3"), QStringLiteral("/a/1"), QStringLiteral("/m/« 2 »\n")};
        HistoryEntry small =
            entry(QStringLiteral("é'\"; DROP TABLE history; --"), std::numeric_limits<qint64>::min(), -7.25);
        small.outputPaths.clear();
        small.inputCount = -1;
        QVERIFY(store.record(big));
        QVERIFY(store.record(small));
        QVERIFY(store.record(big));
        const QList<HistoryEntry> expected{big, small};
        QCOMPARE(store.items(), expected);
        QCOMPARE(HistoryStore(d).items(), expected);
    }

    void totals_data() {
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<QString>("description");
        QTest::newRow("empty") << QList<qint64>{} << QList<double>{} << qint64(0) << "0 min";
        QTest::newRow("negative counts zero")
            << QList<qint64>{-500, 1000} << QList<double>{10, 20} << qint64(1000) << "0 min";
        QTest::newRow("59 min") << QList<qint64>{0} << QList<double>{3599} << qint64(0) << "59 min";
        QTest::newRow("1 h 0 min") << QList<qint64>{0, 0} << QList<double>{1800, 1800} << qint64(0) << "1 h 0 min";
        QTest::newRow("2 h 5 min") << QList<qint64>{0} << QList<double>{7530} << qint64(0) << "2 h 5 min";
        QTest::newRow("saturates") << QList<qint64>{std::numeric_limits<qint64>::max(), 10} << QList<double>{0, 0}
                                   << std::numeric_limits<qint64>::max() << "0 min";
    }

    void totals() {
        QFETCH(QList<qint64>, bytes);
        QFETCH(QList<double>, seconds);
        HistoryStore store(freshDefaults());
        for (qsizetype i = 0; i < bytes.size(); ++i)
            store.record(entry(QStringLiteral("t"), bytes[i], seconds[i]));
        QTEST(store.totalBytesSaved(), "totalBytes");
        QTEST(store.totalTimeSavedDescription(), "description");
    }

    // The history the settings file held moves into the database at the first start: what reads
    // becomes rows, in order, and what does not is kept aside in the database, never dropped;
    // then the old keys go.
    void oldHistoryMovesIn_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("tools"); // expected, newest first
        QTest::addColumn<int>("unreadable");    // texts kept aside

        QList<HistoryEntry> three{entry(QStringLiteral("a")), entry(QStringLiteral("b")), entry(QStringLiteral("c"))};
        QTest::newRow("three entries") << QVariant(*HistoryStore::encode(three)) << QStringList{"a", "b", "c"} << 0;
        QList<HistoryEntry> many;
        QStringList newest;
        for (int i = 0; i < 150; ++i) {
            many << entry(QString::number(i));
            if (i < 100)
                newest << QString::number(i);
        }
        QTest::newRow("longer than the limit") << QVariant(*HistoryStore::encode(many)) << newest << 0;

        const QByteArray good = *HistoryStore::encode({entry(QStringLiteral("abîmé"))});
        const QByteArray object = good.mid(1, good.size() - 2);
        const auto withDamaged = [&](const QByteArray &damaged, bool last) {
            QByteArrayList parts;
            for (const HistoryEntry &e : three)
                parts << QJsonDocument(QJsonArray{e.toJson()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            parts.insert(last ? parts.size() : 1, damaged);
            return QVariant('[' + parts.join(',') + (last ? "" : "]"));
        };
        // One entry that cannot be read hides none of the others.
        QTest::newRow("inputCount 1e300")
            << withDamaged(QByteArray(object).replace("\"inputCount\":2", "\"inputCount\":1e300"), false)
            << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("bytesSaved text") << withDamaged(
                                                QByteArray(object).replace("\"bytesSaved\":0", "\"bytesSaved\":\"0\""),
                                                false)
                                         << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("brackets in a string")
            << withDamaged("{\"id\":\"[{,}]\\\"]\",\"toolID\":3}", false) << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("cut off") << withDamaged(object.left(object.indexOf("\"outputPaths\"") + 5), true)
                                 << QStringList{"a", "b", "c"} << 1;
        // A value that does not read at all is kept aside whole.
        QTest::newRow("object, not array") << QVariant(QByteArray(R"({"id":"x"})")) << QStringList{} << 1;
        QTest::newRow("text, not data") << QVariant(QString::fromUtf8(good)) << QStringList{} << 1;
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc()) << QStringList{} << 1;
        QTest::newRow("lower-case id, fractional date")
            << QVariant(QByteArray(
                   R"([{"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","toolID":"t","toolName":"T","categoryRaw":"pdf",
                        "date":787309815.25,"inputCount":0,"outputPaths":[],"bytesSaved":5,"secondsSaved":1.5}])"))
            << QStringList{"t"} << 0;
    }

    void oldHistoryMovesIn() {
        QFETCH(QVariant, value);
        QFETCH(QStringList, tools);
        QFETCH(int, unreadable);
        Defaults d = freshDefaults();
        d.setValue(oldKey(), value);
        d.setValue(QString::fromLatin1(Database::kOldUnreadableKey), QByteArray("[\"from an earlier build\"]"));
        QVERIFY(d.sync());
        {
            HistoryStore store(d);
            QStringList ids;
            for (const HistoryEntry &e : store.items())
                ids << e.toolID;
            QCOMPARE(ids, tools);
            QVERIFY(store.saveProblem().isEmpty());
        }
        QVERIFY(!d.contains(oldKey()));
        QVERIFY(!d.contains(QString::fromLatin1(Database::kOldUnreadableKey)));
        QVERIFY(!Defaults(d.filePath() + QString()).contains(oldKey())); // gone from the file too
        const QString path = Database::pathFor(d);
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM unreadable WHERE source = 'tobrix.history.v1'"))
                     .value(0)
                     .toInt(),
                 unreadable);
        QCOMPARE(query(path, QStringLiteral("SELECT content FROM unreadable WHERE source LIKE '%.unreadable'")),
                 QVariantList{QByteArray("[\"from an earlier build\"]")});

        // Done once: the same key written again by an older build is neither moved in a second
        // time nor taken away.
        const QByteArray late = *HistoryStore::encode({entry(QStringLiteral("late"))});
        d.setBytes(oldKey(), late);
        QCOMPARE(HistoryStore(d).count(), tools.size());
        QCOMPARE(d.bytes(oldKey()), std::optional<QByteArray>(late));
    }

    // A move that does not commit leaves the old keys where they were, and the next start moves
    // them.
    void aFailedMoveKeepsTheOldKeys() {
        Defaults d = freshDefaults();
        const QString path = Database::pathFor(d);
        { HistoryStore made(d); } // the schema, with nothing to move in
        // Undo the record of the move and make every new history row fail.
        query(path, QStringLiteral("DELETE FROM meta"));
        query(path,
              QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'refusé'); "
                             "END"));
        const QByteArray old = *HistoryStore::encode({entry(QStringLiteral("a")), entry(QStringLiteral("b"))});
        d.setBytes(oldKey(), old);
        QVERIFY(d.sync());
        {
            HistoryStore store(d);
            QVERIFY(store.items().isEmpty());
        }
        QCOMPARE(d.bytes(oldKey()), std::optional<QByteArray>(old));
        QVERIFY(query(path, QStringLiteral("SELECT * FROM meta")).isEmpty());

        query(path, QStringLiteral("DROP TRIGGER refuse"));
        QCOMPARE(HistoryStore(d).count(), 2);
        QVERIFY(!d.contains(oldKey()));
    }

    // Several processes starting at once on old settings move them in once, not once each: all of
    // them find the move not done yet, then wait for the write lock another connection holds.
    void processesStartingTogetherMoveOnce() {
        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral("config"));
        const QString data = home.filePath(QStringLiteral("data"));
        const QString path = data + QStringLiteral("/Tobrix/tobrix.sqlite");
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        const auto start = [&] {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(QStringLiteral(TOBRIX_BINARY), {QStringLiteral("history"), QStringLiteral("--json")});
            return p;
        };
        // The database made, with no move recorded yet.
        {
            const auto first = start();
            QVERIFY(first->waitForFinished(30000));
        }
        QList<HistoryEntry> old;
        for (int i = 0; i < 20; ++i)
            old << entry(QStringLiteral("ancien-%1").arg(i));
        QByteArray value = *HistoryStore::encode(old);
        value.insert(1, "{\"illisible\":true},");
        {
            Defaults settings(config + QStringLiteral("/Tobrix/Tobrix.conf"));
            settings.setBytes(oldKey(), value);
            QVERIFY(settings.sync());
        }
        std::vector<std::unique_ptr<QProcess>> runs;
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("DELETE FROM meta")));
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            for (int i = 0; i < 5; ++i)
                runs.push_back(start());
            QTest::qSleep(2500);
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
            const QJsonArray items = QJsonDocument::fromJson(p->readAllStandardOutput())["items"].toArray();
            QCOMPARE(items.size(), old.size());
            QCOMPARE(items.first()["toolID"].toString(), QStringLiteral("ancien-0"));
        }
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM history")).value(0).toInt(), old.size());
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM unreadable")).value(0).toInt(), 1);
        QVERIFY(!Defaults(config + QStringLiteral("/Tobrix/Tobrix.conf")).contains(oldKey()));
    }

    // A file that is not a database, or a damaged one, is renamed aside (never over another) and a
    // fresh database started: the history says so once, and works.
    void aDamagedFileIsSetAside_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("text") << "text";
        QTest::newRow("database cut in half") << "cut";
        QTest::newRow("damaged page") << "page";
    }

    void aDamagedFileIsSetAside() {
        QFETCH(QString, kind);
        Defaults d = freshDefaults();
        const QString path = Database::pathFor(d);
        const auto damage = [&] {
            // What the last round left is first all in the file (its journal copied in and gone),
            // so that the damage is the database's whole.
            if (QFile::exists(path))
                query(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
            QByteArray bytes;
            if (kind == QLatin1String("random")) {
                bytes.resize(64 * 1024);
                QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            } else if (kind == QLatin1String("text")) {
                bytes = "[General]\ntobrix.history.v1=@ByteArray([])\n";
            } else {
                {
                    HistoryStore store(d);
                    for (int i = 0; i < 100; ++i) {
                        HistoryEntry e = entry(QStringLiteral("outil-%1").arg(i));
                        e.outputPaths = QStringList(20, QStringLiteral("/dossier/").repeated(12));
                        store.record(e);
                    }
                }
                query(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                const int root =
                    query(path, QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'history_output'"))
                        .value(0)
                        .toInt();
                bytes = TestSupport::readAll(path);
                QVERIFY(root > 1 && bytes.size() > 16 * 4096);
                if (kind == QLatin1String("cut"))
                    bytes.truncate(bytes.size() / 2);
                else // the root page of the outputs' tree overwritten (the header and the schema stay)
                    std::fill(bytes.begin() + (root - 1) * 4096, bytes.begin() + root * 4096, '\xA5');
            }
            TestSupport::writeFile(path, bytes);
        };

        QStringList asides;
        for (int round = 1; round <= 2; ++round) {
            damage();
            const QByteArray damaged = TestSupport::readAll(path);
            HistoryStore store(d);
            QVERIFY(store.items().isEmpty());
            QVERIFY2(store.saveProblem().startsWith(QStringLiteral("Base de l'historique endommagée : mise de côté")),
                     qPrintable(store.saveProblem()));
            asides = asideFiles(path);
            QCOMPARE(asides.size(), round);
            const QString newest = store.saveProblem().section(u'«', 1).section(u'»', 0, 0).trimmed();
            QVERIFY2(asides.contains(newest), qPrintable(newest));
            QCOMPARE(TestSupport::readAll(newest), damaged);
            QVERIFY(store.record(entry(QStringLiteral("après"))));
            QCOMPARE(HistoryStore(d).count(), 1);
        }
        // Once set aside, the next start says nothing.
        QVERIFY(HistoryStore(d).saveProblem().isEmpty());
    }

    // The command line on a damaged file: the run works and says it once, on standard error.
    void theCommandLineSetsADamagedFileAside() {
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        TestSupport::writeFile(data + QStringLiteral("/Tobrix/tobrix.sqlite"), QByteArray(5000, '\x07'));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        for (const QStringList &args : {QStringList{QStringLiteral("run"), QStringLiteral("uuid-generator")},
                                        QStringList{QStringLiteral("history")}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TOBRIX_BINARY), args);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            if (args.first() == QLatin1String("run")) {
                QCOMPARE(err.count(u'\n'), 1);
                QVERIFY2(err.startsWith(QStringLiteral("Base de l'historique endommagée")), qPrintable(err));
            } else {
                QVERIFY2(err.isEmpty(), qPrintable(err));
                QVERIFY2(out.contains(QStringLiteral("Exécutions : 1")), qPrintable(out));
            }
        }
    }

    // A place where the database cannot be (its folder cannot exist; a FIFO stands there; a
    // read-only file system) is said once, runs still list in this process, and a FIFO is never
    // opened: reading one would block the process for good.
    void anUnwritablePlaceIsSaidOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "file";
        QTest::newRow("read-only file system") << "readonly";
        QTest::newRow("fifo") << "fifo";
    }

    void anUnwritablePlaceIsSaidOnce() {
        QFETCH(QString, kind);
        QString dir = m_home.filePath(QStringLiteral("unwritable%1").arg(++m_file));
        QVERIFY(QDir().mkpath(dir));
        QString settings;
        std::optional<TestSupport::SmallDisk> disk;
        if (kind == QLatin1String("readonly")) {
            // A home on a read-only file system: root writes past permission bits, not past that.
            disk.emplace(1 << 20);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
            QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", disk->path()}), 0);
            settings = disk->path() + QStringLiteral("/Tobrix/Tobrix.conf");
        } else if (kind == QLatin1String("file")) {
            QFile blocker(dir + QStringLiteral("/Tobrix"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            settings = dir + QStringLiteral("/Tobrix/Tobrix.conf");
        } else {
            settings = dir + QStringLiteral("/Tobrix.conf");
            QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/tobrix.sqlite")).constData(), 0600), 0);
        }
        const QString path = Database::pathFor(Defaults(settings));
        // Should the FIFO be opened after all, a writer's open and close lets the test end.
        std::jthread unblock([path] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        QElapsedTimer clock;
        clock.start();
        {
            HistoryStore store{Defaults(settings)};
            QSignalSpy failed(&store, &HistoryStore::saveFailed);
            QVERIFY(store.items().isEmpty());
            QVERIFY(!store.record(entry(QStringLiteral("a"))));
            QVERIFY(!store.record(entry(QStringLiteral("b"))));
            QCOMPARE(failed.size(), 1);
            QVERIFY2(store.saveProblem().startsWith(QStringLiteral("Historique non enregistré : ")),
                     qPrintable(store.saveProblem()));
            const QString named = kind == QLatin1String("file")       ? dir + QStringLiteral("/Tobrix")
                                  : kind == QLatin1String("readonly") ? disk->path()
                                                                      : path;
            QVERIFY2(store.saveProblem().contains(QStringLiteral("« %1 »").arg(named)),
                     qPrintable(store.saveProblem()));
            QCOMPARE(store.count(), 2); // the window still lists this session's runs
        }
        const qint64 elapsed = clock.elapsed();
        unblock.join();
        QVERIFY2(elapsed < 2500, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        if (kind == QLatin1String("fifo")) {
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode)); // never replaced by a file either
        }
    }

    // The command line ends promptly on such a place, and a run says once on standard error that
    // its history was not kept.
    void theCommandLineSaysItAndNeverHangs_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "file";
        QTest::newRow("fifo") << "fifo";
    }

    void theCommandLineSaysItAndNeverHangs() {
        QFETCH(QString, kind);
        const QString data = m_home.filePath(QStringLiteral("clidata%1").arg(++m_file));
        QVERIFY(QDir().mkpath(data));
        if (kind == QLatin1String("file")) {
            QFile blocker(data + QStringLiteral("/Tobrix"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/Tobrix")));
            QCOMPARE(::mkfifo(QFile::encodeName(data + QStringLiteral("/Tobrix/tobrix.sqlite")).constData(), 0600), 0);
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        for (const QStringList &args : {QStringList{QStringLiteral("run"), QStringLiteral("uuid-generator")},
                                        QStringList{QStringLiteral("history")}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TOBRIX_BINARY), args);
            if (!p.waitForFinished(15000)) {
                p.kill();
                p.waitForFinished();
                QFAIL(qPrintable(args.join(u' ') + QStringLiteral(" hung")));
            }
            QCOMPARE(p.exitCode(), 0);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const bool run = args.first() == QLatin1String("run");
            QCOMPARE(err.count(QStringLiteral("Historique non enregistré : ")), run ? 1 : 0);
        }
    }

    // A full disk is named as such.
    void aFullDiskIsSaid() {
        TestSupport::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        Defaults d(disk.path() + QStringLiteral("/Tobrix.conf"));
        HistoryStore store(d);
        QVERIFY(store.record(entry(QStringLiteral("avant"))));
        // Fill what is left, then record runs with long outputs until one does not fit.
        {
            QFile filler(disk.path() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        HistoryEntry big = entry(QStringLiteral("gros"));
        big.outputPaths = {QString(200 * 1024, u'p')};
        QVERIFY(!store.record(big));
        QVERIFY2(store.saveProblem().contains(QStringLiteral("plus d'espace disque")), qPrintable(store.saveProblem()));
        QCOMPARE(store.items().first().toolID, QStringLiteral("gros")); // still listed here
        QFile::remove(disk.path() + QStringLiteral("/filler"));
        QCOMPARE(HistoryStore(d).count(), 1); // nothing half-written
    }

    void entryWithoutStorableSecondsIsNotSaved() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        store.record(entry(QStringLiteral("kept")));
        store.record(entry(QStringLiteral("nan"), 0, std::numeric_limits<double>::quiet_NaN()));
        QCOMPARE(store.items().size(), 2);
        const QList<HistoryEntry> reread = HistoryStore(d).items();
        QCOMPARE(reread.size(), 1);
        QCOMPARE(reread.first().toolID, QStringLiteral("kept"));
    }

    void clearingIsSaved() {
        Defaults d = freshDefaults();
        {
            HistoryStore store(d);
            store.record(entry(QStringLiteral("a")));
            QSignalSpy changed(&store, &HistoryStore::itemsChanged);
            store.clear();
            QCOMPARE(changed.size(), 1);
        }
        QVERIFY(HistoryStore(d).items().isEmpty());
        QCOMPARE(query(Database::pathFor(d), QStringLiteral("SELECT count(*) FROM history_output")).value(0).toInt(),
                 0);
    }

    // The window's store and command-line runs started together, while the disk is kept busy, all
    // record into one database: every run stays, and the window's list follows the others' runs.
    void runsOfSeveralProcessesAreAllKept() {
        Defaults d; // the user's own, under this test's folders
        HistoryStore window(d);
        window.followOtherProcesses();
        window.clear();

        // Disk load: large writes, each synced, beside the database until the runs end.
        std::atomic<bool> busy = true;
        const QString loadPath = Paths::applicationSupport() + QStringLiteral("/Tobrix/load.bin");
        std::jthread load([&busy, loadPath] {
            const QByteArray block(1 << 20, 'L');
            while (busy.load()) {
                const int fd = ::open(QFile::encodeName(loadPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0)
                    return;
                for (int i = 0; i < 8 && busy.load(); ++i)
                    if (::write(fd, block.constData(), size_t(block.size())) < 0)
                        break;
                ::fsync(fd);
                ::close(fd);
            }
        });

        constexpr int kProcesses = 6;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kProcesses; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral(TOBRIX_BINARY), {QStringLiteral("run"), QStringLiteral("uuid-generator")});
            runs.push_back(std::move(p));
        }
        constexpr int kWindowRuns = 4;
        for (int i = 0; i < kWindowRuns; ++i)
            QVERIFY(window.record(entry(QStringLiteral("fenetre-%1").arg(i))));
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        busy = false;
        load.join();
        QFile::remove(loadPath);

        // On failure, the database's own count tells a run lost from one the window missed.
        const QString path = Database::pathFor(d);
        QTRY_VERIFY2_WITH_TIMEOUT(
            window.count() == kProcesses + kWindowRuns,
            qPrintable(QStringLiteral("the window lists %1 runs, the database %2")
                           .arg(window.count())
                           .arg(query(path, QStringLiteral("SELECT count(*) FROM history")).value(0).toInt())),
            5000);
        QStringList tools;
        for (const HistoryEntry &e : window.items())
            tools << e.toolID;
        QCOMPARE(tools.count(QStringLiteral("uuid-generator")), kProcesses);
        for (int i = 0; i < kWindowRuns; ++i)
            QVERIFY(tools.contains(QStringLiteral("fenetre-%1").arg(i)));

        // One more run from another process shows in the window within about a second.
        QProcess late;
        late.start(QStringLiteral(TOBRIX_BINARY), {QStringLiteral("run"), QStringLiteral("uuid-generator")});
        QVERIFY(late.waitForFinished(30000));
        QTRY_COMPARE_WITH_TIMEOUT(window.count(), kProcesses + kWindowRuns + 1, 3000);
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
