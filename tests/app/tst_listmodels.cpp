#include "app/appmodel.h"
#include "app/toollistmodel.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// Every list model of the application model (category grids, favourites, recents, suggestions,
// the palette, the history, the session's files and option controls) goes through Qt's model
// checker while the model is driven the way the window drives it: the rows a view reads and the
// signals announcing their changes must always agree.
class TestListModels : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QUrl file(const QString &name, const QByteArray &bytes) {
        return QUrl::fromLocalFile(TestSupport::writeFile(m_home.filePath(QStringLiteral("files/") + name), bytes));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
    }

    void modelsStayConsistent() {
        RemoteSetup setup;
        setup.apiBase = QStringLiteral("http://127.0.0.1:9");
        setup.cacheDir = m_home.filePath(QStringLiteral("cache"));
        setup.timeoutMs = 400;
        AppModel model(Defaults(m_home.filePath(QStringLiteral("Tobrix.conf"))), setup);

        const QList<QAbstractItemModel *> lists = model.findChildren<QAbstractItemModel *>();
        QVERIFY(lists.size() >= 8);
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (QAbstractItemModel *list : lists)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                list, QAbstractItemModelTester::FailureReportingMode::QtTest));

        // Files of several kinds dropped, replaced, then the grids and the palette walked through.
        model.handleDrop({file(QStringLiteral("a.pdf"), "%PDF-1.4\n%%EOF\n"),
                          file(QStringLiteral("notes.txt"), "bonjour"), file(QStringLiteral("data.json"), "{}")});
        QVERIFY(!QTest::currentTestFailed());
        model.replacePendingFiles({file(QStringLiteral("b.pdf"), "%PDF-1.4\n%%EOF\n")});
        for (const QString key : {u"category:pdf"_s, u"category:video"_s, u"favorites"_s, u"home"_s})
            model.setSelectionKey(key);
        model.toggleFavorite(QStringLiteral("uuid-generator"));
        model.toggleFavorite(QStringLiteral("json-formatter"));
        model.toggleFavorite(QStringLiteral("uuid-generator"));
        for (const QString query : {u"pdf"_s, u"zzzz"_s, u""_s, u"json"_s})
            model.palette()->setQuery(query);

        // A tool opened, its options changed, run (a history entry and a recent), closed.
        model.openTool(QStringLiteral("image-resize"));
        model.setOption(QStringLiteral("width"), 640);
        model.dismissTool();
        model.openTool(QStringLiteral("uuid-generator"));
        QSignalSpy finished(&model, &AppModel::runFinished);
        model.run();
        QVERIFY(finished.wait(15000));
        QCOMPARE(model.history()->items().size(), 1);
        model.dismissTool();
        model.settings()->clearHistory();
        QTRY_COMPARE(model.history()->items().size(), 0);
    }
};

QTEST_MAIN(TestListModels)
#include "tst_listmodels.moc"
