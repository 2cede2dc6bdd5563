// What `tobrix run` puts on the clipboard stays there after the command has ended.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The processes keeping a clipboard text for the program under test.
QList<qint64> keepers() {
    QList<qint64> pids;
    const QString binary = QFileInfo(QStringLiteral(TOBRIX_BINARY)).canonicalFilePath();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.value(1) == "--keep-clipboard" &&
            QFileInfo(QString::fromLocal8Bit(args.value(0))).canonicalFilePath() == binary)
            pids << pid;
    }
    return pids;
}

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT

    // Runs the cleaner on what the clipboard holds; returns the cleaned text it printed.
    static QString runCleaner() {
        QProcess cli;
        cli.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"clipboard-cleaner"_s});
        // The command reads our selection: our event loop must keep answering while it runs.
        QSignalSpy finished(&cli, &QProcess::finished);
        if (!finished.wait(30000) || cli.exitCode() != 0)
            return u"<échec>"_s;
        return QString::fromUtf8(cli.readAllStandardOutput());
    }

private Q_SLOTS:
    void init() {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("X11 selections only");
    }

    void cleanedTextOutlivesTheCommand_data() {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("short, accented") << u"  Bonjour\t \r\n  le   monde é  "_s << u"Bonjour le  monde é"_s;
        // Larger than one X request: served in pieces.
        const QString words = u"mot "_s.repeated(200000) + u"fin"_s;
        QTest::newRow("800 kB") << words << words;
    }

    void cleanedTextOutlivesTheCommand() {
        QFETCH(QString, copied);
        QFETCH(QString, cleaned);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(copied);
        QVERIFY(runCleaner().endsWith(cleaned + u'\n'));

        // The command has ended; its text is still what a paste gives.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), cleaned, 5000);
        QCOMPARE(keepers().size(), 1);

        // Once another program takes the clipboard, the keeper goes away.
        clipboard->setText(u"autre chose"_s);
        QTRY_VERIFY_WITH_TIMEOUT(keepers().isEmpty(), 5000);
        QCOMPARE(clipboard->text(), u"autre chose"_s);
    }

    // A second command's keeper replaces the first: one keeper at most.
    void aNewerKeeperReplacesTheOlder() {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(u"un texte"_s);
        QVERIFY(runCleaner().endsWith(u"un texte\n"_s));
        QTRY_COMPARE_WITH_TIMEOUT(keepers().size(), 1, 5000);
        const qint64 first = keepers().constFirst();

        // The second command reads from the first keeper, then keeps its own text.
        QVERIFY(runCleaner().endsWith(u"un texte\n"_s));
        QTRY_VERIFY_WITH_TIMEOUT(keepers().size() == 1 && keepers().constFirst() != first, 5000);
        QCOMPARE(clipboard->text(), u"un texte"_s);

        clipboard->setText(u"fini"_s);
        QTRY_VERIFY_WITH_TIMEOUT(keepers().isEmpty(), 5000);
    }
};

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
