// The window's QML passes the lint without a single message: every type resolves, every id and
// property is reached through a typed path. The lint target of the build runs it with the
// module's own import paths and type descriptions.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestQmlLint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moduleIsLintClean() {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY2(!cmake.isEmpty(), "cmake introuvable");
        // The build folder holds src/tobrix.
        QDir build = QFileInfo(QStringLiteral(TOBRIX_BINARY)).dir();
        QVERIFY(build.cdUp());

        QProcess lint;
        lint.setProcessChannelMode(QProcess::MergedChannels);
        lint.start(cmake, {QStringLiteral("--build"), build.path(), QStringLiteral("--target"),
                           QStringLiteral("tobrix_ui_qmllint")});
        QVERIFY(lint.waitForFinished(240000));
        const QString output = QString::fromUtf8(lint.readAll());
        QVERIFY2(lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0, qPrintable(output));
        // Infos (an unused import) do not fail the target; they count here all the same.
        for (const QString &line : output.split(u'\n'))
            QVERIFY2(!line.startsWith(QLatin1String("Warning:")) && !line.startsWith(QLatin1String("Info:")),
                     qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestQmlLint)
#include "tst_qmllint.moc"
