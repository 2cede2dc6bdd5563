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

private Q_SLOTS:
    void cleanedTextOutlivesTheCommand() {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("X11 selections only");
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(u"  Bonjour\t \r\n  le   monde é  "_s);

        QProcess cli;
        cli.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"clipboard-cleaner"_s});
        // The command reads our selection: our event loop must keep answering while it runs.
        QSignalSpy finished(&cli, &QProcess::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QString cleaned = u"Bonjour le  monde é"_s;
        QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).endsWith(cleaned + u'\n'));

        // The command has ended; its text is still what a paste gives.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), cleaned, 5000);
        QCOMPARE(keepers().size(), 1);

        // Once another program takes the clipboard, the keeper goes away.
        clipboard->setText(u"autre chose"_s);
        QTRY_VERIFY_WITH_TIMEOUT(keepers().isEmpty(), 5000);
        QCOMPARE(clipboard->text(), u"autre chose"_s);
    }
};

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
