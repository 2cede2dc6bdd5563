#include "stores/historystore.h"
#include "stores/sharedstorefile.h"
#include "support/smalldisk.h"
#include "support/testsupport.h"

#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_file = 0;

    // A defaults file of its own for every test.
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

    static QByteArray stored(Defaults &d) {
        return d.bytes(QString::fromLatin1(HistoryStore::kKey)).value_or("ABSENT");
    }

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

        // A longer stored list (written by hand or by another build) loads cut to the newest.
        QList<HistoryEntry> many;
        for (int i = 0; i < 150; ++i)
            many << entry(QString::number(i));
        d.setBytes(QString::fromLatin1(HistoryStore::kKey), *HistoryStore::encode(many));
        QCOMPARE(HistoryStore(d).items(), many.mid(0, 100));
    }

    void writesTheExactStoredForm() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        HistoryEntry e = entry(QStringLiteral("json-formatter"), -12, 20.5);
        e.date = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC);
        store.record(e);

        const QByteArray data = stored(d);
        QVERIFY(!data.contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(data).array();
        QCOMPARE(array.size(), 1);
        const QJsonObject o = array.first().toObject();
        QStringList keys = o.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"bytesSaved", "categoryRaw", "date", "id", "inputCount", "outputPaths",
                                    "secondsSaved", "toolID", "toolName"}));
        QCOMPARE(o.value("id").toString(), e.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(o.value("date").toDouble(), 60.5);
        QCOMPARE(o.value("bytesSaved").toInteger(), -12);
        QCOMPARE(o.value("inputCount").toInteger(), 2);
        QCOMPARE(o.value("outputPaths").toArray().at(1).toString(), QStringLiteral("/tmp/é.png"));
    }

    void readsLowerCaseIdsAndFractionalDates() {
        Defaults d = freshDefaults();
        d.setBytes(QString::fromLatin1(HistoryStore::kKey),
                   R"([{"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","toolID":"t","toolName":"T","categoryRaw":"pdf",
                        "date":787309815.25,"inputCount":0,"outputPaths":[],"bytesSaved":5,"secondsSaved":1.5}])");
        HistoryStore store(d);
        QCOMPARE(store.items().size(), 1);
        QCOMPARE(store.items().first().id, QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF")));
        QCOMPARE(store.items().first().date, QDateTime(QDate(2025, 12, 13), QTime(9, 10, 15, 250), Qt::UTC));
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

    void damagedValueStartsEmptyAndIsReplaced_data() {
        QTest::addColumn<QVariant>("value");
        const QByteArray good = *HistoryStore::encode({entry(QStringLiteral("a"))});
        QJsonArray noSeconds = QJsonDocument::fromJson(good).array();
        QJsonObject first = noSeconds.at(0).toObject();
        first.remove("secondsSaved");
        noSeconds.replace(0, first);
        QTest::newRow("missing secondsSaved") << QVariant(QJsonDocument(noSeconds).toJson());
        QTest::newRow("malformed JSON") << QVariant(good.left(good.size() - 3));
        QTest::newRow("object, not array") << QVariant(QByteArray(R"({"id":"x"})"));
        QTest::newRow("id not a UUID") << QVariant(QByteArray(good).replace("\"id\":\"", "\"id\":\"zz"));
        QTest::newRow("fractional inputCount")
            << QVariant(QByteArray(good).replace("\"inputCount\":2", "\"inputCount\":2.5"));
        QTest::newRow("path not a string")
            << QVariant(QByteArray(good).replace("\"outputPaths\":[", "\"outputPaths\":[1,"));
        QTest::newRow("text, not data") << QVariant(QString::fromUtf8(good));
        QTest::newRow("string list") << QVariant(QStringList{"a", "b"});
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc());
        QByteArray huge = "[";
        huge += QByteArray(HistoryStore::kMaxStoredBytes, ' ');
        huge += good.mid(1);
        QTest::newRow("huge") << QVariant(huge);
    }

    void damagedValueStartsEmptyAndIsReplaced() {
        QFETCH(QVariant, value);
        Defaults d = freshDefaults();
        const QString key = QString::fromLatin1(HistoryStore::kKey);
        d.setValue(key, value);
        HistoryStore store(d);
        QVERIFY(store.items().isEmpty());
        QCOMPARE(d.value(key), value); // left untouched until the next save

        store.record(entry(QStringLiteral("next")));
        const auto reread = HistoryStore::decode(stored(d));
        QVERIFY(reread);
        QCOMPARE(reread->size(), 1);
        QCOMPARE(reread->first().toolID, QStringLiteral("next"));
    }

    // One entry that cannot be read (a number out of range, a value of the wrong kind, an end cut
    // off) hides none of the others, and the next write keeps them all and sets the damaged text
    // aside under its own key.
    void aDamagedEntryHidesNoOther_data() {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<bool>("last"); // placed at the end of the list (a cut-off value)
        const QByteArray good = *HistoryStore::encode({entry(QStringLiteral("abîmé"))});
        const QByteArray object = good.mid(1, good.size() - 2);
        QTest::newRow("inputCount 1e300")
            << QByteArray(object).replace("\"inputCount\":2", "\"inputCount\":1e300") << false;
        QTest::newRow("date 1e300") << QByteArray(object).replace("\"date\":", "\"date\":1e300,\"x\":") << false;
        QTest::newRow("secondsSaved 1e400")
            << QByteArray(object).replace("\"secondsSaved\":0", "\"secondsSaved\":1e400") << false;
        QTest::newRow("bytesSaved text") << QByteArray(object).replace("\"bytesSaved\":0", "\"bytesSaved\":\"0\"")
                                         << false;
        QTest::newRow("brackets in a string") << QByteArray("{\"id\":\"[{,}]\\\"]\",\"toolID\":3}") << false;
        QTest::newRow("not an object") << QByteArray("17") << false;
        QTest::newRow("cut off") << object.left(object.indexOf("\"outputPaths\"") + 5) << true;
    }

    void aDamagedEntryHidesNoOther() {
        QFETCH(QByteArray, damaged);
        QFETCH(bool, last);
        Defaults d = freshDefaults();
        const QList<HistoryEntry> valid{entry(QStringLiteral("a")), entry(QStringLiteral("b")),
                                        entry(QStringLiteral("c"))};
        QByteArrayList parts;
        for (const HistoryEntry &e : valid)
            parts << QJsonDocument(QJsonArray{e.toJson()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        parts.insert(last ? parts.size() : 1, damaged);
        QByteArray value = '[' + parts.join(',');
        if (!last)
            value += ']';
        d.setBytes(QString::fromLatin1(HistoryStore::kKey), value);

        HistoryStore store(d);
        QCOMPARE(store.items(), valid);

        QVERIFY(store.record(entry(QStringLiteral("d"))));
        const auto reread = HistoryStore::decode(stored(d));
        QVERIFY(reread);
        QCOMPARE(reread->size(), 4);
        QCOMPARE(reread->mid(1), valid);
        // The damaged text is kept, in an array that reads back.
        const QByteArray aside = d.bytes(store.unreadableKey()).value_or(QByteArray());
        QJsonParseError error;
        const QJsonArray kept = QJsonDocument::fromJson(aside, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(kept.size(), 1);
        const QByteArray keptText =
            kept.first().isString() ? kept.first().toString().toUtf8() : aside.mid(1).chopped(1);
        QCOMPARE(keptText, damaged);
        // The next write finds nothing more to set aside.
        QVERIFY(store.record(entry(QStringLiteral("e"))));
        QCOMPARE(d.bytes(store.unreadableKey()).value_or(QByteArray()), aside);
        QCOMPARE(HistoryStore(d).count(), 5);
    }

    // A settings path that cannot be written (its folder cannot exist; a FIFO stands there) is
    // said once, and a FIFO is never opened: reading one would block the process for good.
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
        QString path;
        std::optional<TestSupport::SmallDisk> disk;
        if (kind == QLatin1String("readonly")) {
            // A home on a read-only file system: root writes past permission bits, not past that.
            disk.emplace(1 << 20);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
            QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", disk->path()}), 0);
            dir = disk->path() + QStringLiteral("/Tobrix");
            path = dir + QStringLiteral("/Tobrix.conf");
        } else if (kind == QLatin1String("file")) {
            QFile blocker(dir + QStringLiteral("/Tobrix"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir + QStringLiteral("/Tobrix/Tobrix.conf");
        } else {
            path = dir + QStringLiteral("/Tobrix.conf");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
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
            Defaults d(path);
            HistoryStore store(d);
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

    // The command line ends promptly on such a settings file, and a run says once on standard
    // error that its history was not kept.
    void theCommandLineSaysItAndNeverHangs_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "file";
        QTest::newRow("fifo") << "fifo";
    }

    void theCommandLineSaysItAndNeverHangs() {
        QFETCH(QString, kind);
        const QString config = m_home.filePath(QStringLiteral("cliconfig%1").arg(++m_file));
        QVERIFY(QDir().mkpath(config));
        if (kind == QLatin1String("file")) {
            QFile blocker(config + QStringLiteral("/Tobrix"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(config + QStringLiteral("/Tobrix")));
            QCOMPARE(::mkfifo(QFile::encodeName(config + QStringLiteral("/Tobrix/Tobrix.conf")).constData(), 0600), 0);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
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

    void entryWithoutJsonFormIsNotSaved() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        store.record(entry(QStringLiteral("kept")));
        const QByteArray before = stored(d);
        store.record(entry(QStringLiteral("nan"), 0, std::numeric_limits<double>::quiet_NaN()));
        QCOMPARE(store.items().size(), 2);
        QCOMPARE(stored(d), before); // the readable value stays rather than a null that loses everything
        QCOMPARE(HistoryStore(d).items().size(), 1);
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
        QCOMPARE(stored(d), QByteArray("[]"));
        QVERIFY(HistoryStore(d).items().isEmpty());
    }

    // The window's store and command-line runs started together all record into one file: every
    // run stays, and the window's list follows the runs recorded by the others.
    // The settings of another process re-read the file only when its time (to the millisecond) or
    // its size changed: writes of the same size in quick succession must still move the time on.
    void everyWriteMovesTheFileTimeForward() {
        Defaults d = freshDefaults();
        const QByteArray path = QFile::encodeName(d.filePath());
        qint64 last = -1;
        for (int i = 0; i < 40; ++i) {
            SharedStoreFile::update(d, [&] { d.setBytes(QStringLiteral("k"), i % 2 ? "aaaa" : "bbbb"); });
            struct stat st {};
            QCOMPARE(::stat(path.constData(), &st), 0);
            const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            QVERIFY2(ms > last, qPrintable(QStringLiteral("write %1 kept the time %2").arg(i).arg(ms)));
            last = ms;
        }
    }

    // A change whose notification never came is still seen by the slow look at the file.
    void aWriteWithoutNotificationIsStillSeen() {
        Defaults d = freshDefaults();
        SharedStoreFile::update(d, [&] { d.setBytes(QStringLiteral("k"), "aaaa"); });
        SharedStoreWatcher watcher(d);
        QSignalSpy spy(&watcher, &SharedStoreWatcher::changed);
        // Replaced behind the watch's back: its notifications are dropped by blocking the signals
        // of the file system watcher inside (the object's own timers keep running).
        auto *fileWatch = watcher.findChild<QFileSystemWatcher *>();
        QVERIFY(fileWatch);
        fileWatch->blockSignals(true);
        SharedStoreFile::update(d, [&] { d.setBytes(QStringLiteral("k"), "bbbb"); });
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 5000);
    }

    // The settings do not read again a file whose size and time (to the millisecond) they already
    // noted, and they note them after reading: another process's file, replaced in between, can
    // look known. A write still starts from what the file holds.
    void aWriteStartsFromTheFileEvenWhenItLooksKnown() {
        Defaults d = freshDefaults();
        HistoryStore store(d);
        store.record(entry(QStringLiteral("premier")));
        const QByteArray path = QFile::encodeName(d.filePath());
        struct stat seen {};
        QCOMPARE(::stat(path.constData(), &seen), 0);
        // Another process's version: the same size and time, another run in place of ours.
        QByteArray bytes = TestSupport::readAll(d.filePath());
        QVERIFY(bytes.contains("premier"));
        bytes.replace("premier", "suivant");
        QFile file(d.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        const struct timespec times[2] = {{0, UTIME_OMIT}, seen.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);

        store.record(entry(QStringLiteral("autre")));
        const QByteArray after = TestSupport::readAll(d.filePath());
        QVERIFY(after.contains("suivant"));
        QVERIFY(!after.contains("premier"));
        QCOMPARE(store.count(), 2);
    }

    void runsOfSeveralProcessesAreAllKept() {
        Defaults d; // the user's file, under this test's configuration folder
        HistoryStore window(d);
        window.followOtherProcesses();
        window.clear();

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
            window.record(entry(QStringLiteral("fenetre-%1").arg(i)));
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }

        // On failure, the file's own count tells a run lost in the file from one the window missed.
        QTRY_VERIFY2_WITH_TIMEOUT(window.count() == kProcesses + kWindowRuns,
                                  qPrintable(QStringLiteral("the window lists %1 runs, the file %2")
                                                 .arg(window.count())
                                                 .arg(HistoryStore(Defaults()).count())),
                                  10000);
        const HistoryStore reread{Defaults()};
        QCOMPARE(reread.count(), kProcesses + kWindowRuns);
        QStringList tools;
        for (const HistoryEntry &e : reread.items())
            tools << e.toolID;
        QCOMPARE(tools.count(QStringLiteral("uuid-generator")), kProcesses);
        for (int i = 0; i < kWindowRuns; ++i)
            QVERIFY(tools.contains(QStringLiteral("fenetre-%1").arg(i)));
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
