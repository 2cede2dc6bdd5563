/*
 * Tests tobrix integrate, which writes right-click menu entries for four file managers into a
 * private home. The binary runs as a child process. The class then reads back what it wrote with
 * small parsers of its own: a key reader for desktop-entry-like files, an Exec word splitter, and
 * one offer function per manager that replays that manager's matching rule on a file name. Other
 * slots check the files with outside validators, load the Nautilus Python extension with a fake gi
 * module, and run each entry's command. They also compare snapshots of the home around removal and
 * take the notification and file manager D-Bus names to observe a windowless run. cleanup removes
 * every entry after each slot, so each slot starts from a home without them.
 */
#include "support/testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

// The desktop's notification service and file manager, as a run started from a menu reaches them.
class FakeDesktop : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as received. Only the summary, the body and the action list are kept.
    struct Sent {
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Sent> sent;

public Q_SLOTS:
    // Exported as the Notify method of the notification interface. The returned id is the number
    // of notifications received so far, so the first one gets 1. The test later sends that same 1
    // with ActionInvoked.
    Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &, int) {
        sent << Sent{summary, body, actions};
        return uint(sent.size());
    }
};

// Takes the file manager's D-Bus interface and records every URI passed to ShowItems, so the test
// can see what the show action revealed.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

// `tobrix integrate`: the tools in the right-click menus of Dolphin, Nautilus, Nemo and Thunar,
// written into a private home. The files are checked with the desktop's own validators, each
// manager's matching rule is played on real file types, the commands they hold are run, and
// removal gives the home back as it was.
class TestIntegrate : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The data and config folders inside the private home, set in initTestCase. Every path the
    // checks read is built from these two.
    QString m_data;
    QString m_config;

    // Every file and folder under the home's data and config folders, with its bytes and mode
    // (but Tobrix's own: the history of the runs).
    QMap<QString, QByteArray> snapshot() const {
        // Maps each path to its bytes plus its permission bits, or to "<dir>" for a folder.
        // Comparing two snapshots therefore catches any entry added, removed, edited or given
        // another mode. Paths under either Tobrix folder are skipped, because runs write their
        // history there.
        QMap<QString, QByteArray> files;
        for (const QString &root : {m_data, m_config}) {
            QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.startsWith(m_data + u"/Tobrix"_s) || path.startsWith(m_config + u"/Tobrix"_s))
                    continue;
                const QFileInfo info(path);
                files.insert(path, info.isDir() ? "<dir>"_ba
                                                : TestSupport::readAll(path) +
                                                      "|mode=" + QByteArray::number(int(info.permissions())));
            }
        }
        return files;
    }

    static TestSupport::Process integrate(const QStringList &args, const QByteArray &nautilusPython = "0") {
        // The value picks the Nautilus form: "1" writes the Python extension and "0" writes
        // scripts, as generatedFilesValidate checks. The variable stays set for every later child
        // as well.
        qputenv("TOBRIX_NAUTILUS_PYTHON", nautilusPython);
        return TestSupport::runTobrix(QStringList{u"integrate"_s} + args);
    }

    static TestSupport::Process run(const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        TestSupport::Process result;
        // A program that fails to start or runs past two minutes returns the default Process. A
        // crash returns exit code -1.
        if (!p.waitForStarted() || !p.waitForFinished(120000))
            return result;
        result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        result.out = QString::fromUtf8(p.readAllStandardOutput());
        result.err = QString::fromUtf8(p.readAllStandardError());
        return result;
    }

    // A program the checks need: listed in scripts/packages.txt.
    static QString tool(const QString &name) {
        const QString path = QStandardPaths::findExecutable(name);
        // An empty path only brings a warning here. generatedFilesValidate stops on it through its
        // own check.
        if (path.isEmpty())
            qWarning("%s is missing: scripts/setup.sh installs it", qPrintable(name));
        return path;
    }

    // A key of a desktop-entry-like file, in group `group`.
    static QString key(const QString &file, const QString &group, const QString &name) {
        // A line starting with [ opens a group named by the text between the brackets. The first
        // name= line inside the wanted group wins, and an absent key returns an empty string. For
        // example, with [Nemo Action] followed by Exec=tobrix run x, asking for Exec in "Nemo
        // Action" returns "tobrix run x".
        const QStringList lines = QString::fromUtf8(TestSupport::readAll(file)).split(u'\n');
        QString current;
        for (const QString &line : lines) {
            if (line.startsWith(u'['))
                current = line.mid(1).chopped(1);
            else if (current == group && line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        }
        return {};
    }

    // An Exec value as the desktop entry rules split it (quotes, then the key file's escapes).
    static QStringList execWords(const QString &exec) {
        QStringList words;
        QString word;
        bool quoted = false;
        bool any = false;
        // The key-file escape comes first: a doubled backslash becomes one. The quoting rules then
        // see only their own backslashes.
        const QString value = QString(exec).replace(u"\\\\"_s, u"\\"_s);
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value.at(i);
            // Inside quotes, a backslash takes the next character literally, so \" keeps a quote
            // inside the word.
            if (quoted && c == u'\\' && i + 1 < value.size()) {
                word += value.at(++i);
            } else if (c == u'"') {
                // any records that quotes were seen, so "" still yields an empty word. For
                // example, tobrix run "a b" %F splits into tobrix, run, a b and %F.
                quoted = !quoted;
                any = true;
            } else if (c == u' ' && !quoted) {
                // An unquoted space ends a word. A run of spaces adds nothing, because the word is
                // empty and any is false.
                if (any || !word.isEmpty())
                    words << word;
                word.clear();
                any = false;
            } else {
                word += c;
            }
        }
        if (any || !word.isEmpty())
            words << word;
        return words;
    }

    // The tool id a generated entry runs ("" for "Autres outils…").
    static QString toolOf(const QStringList &words) {
        // words.value also returns an empty string when run is the last word, so such an entry
        // counts as the empty id.
        const qsizetype run = words.indexOf(u"run"_s);
        return run >= 0 ? words.value(run + 1) : QString();
    }

    QString servicemenus() const { return m_data + u"/kio/servicemenus"_s; }
    QString nemoActions() const { return m_data + u"/nemo/actions"_s; }
    QString uca() const { return m_config + u"/Thunar/uca.xml"_s; }

    // The tools each file manager offers for a file called `name`, by its own matching rule.
    QSet<QString> dolphinOffers(const QString &name) const {
        // Only the extension is used, so the named file does not have to exist.
        const QString mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        QSet<QString> offered;
        // For each service menu, the first name listed in Actions picks the [Desktop Action name]
        // group whose Exec holds the command. That tool is offered when MimeType lists the file's
        // type or the catch-all octet-stream.
        for (const QFileInfo &f : QDir(servicemenus()).entryInfoList({u"tobrix-*.desktop"_s})) {
            const QStringList types =
                key(f.filePath(), u"Desktop Entry"_s, u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
            // Every file is an application/octet-stream to KDE.
            if (types.contains(mime) || types.contains(u"application/octet-stream"_s))
                offered << toolOf(execWords(key(f.filePath(),
                                                key(f.filePath(), u"Desktop Entry"_s, u"Actions"_s)
                                                    .split(u';', Qt::SkipEmptyParts)
                                                    .value(0)
                                                    .prepend(u"Desktop Action "_s),
                                                u"Exec"_s)));
        }
        return offered;
    }
    QSet<QString> nemoOffers(const QString &name) const {
        const QString mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        QSet<QString> offered;
        for (const QFileInfo &f : QDir(nemoActions()).entryInfoList({u"tobrix-*.nemo_action"_s})) {
            const QStringList types =
                key(f.filePath(), u"Nemo Action"_s, u"Mimetypes"_s).split(u';', Qt::SkipEmptyParts);
            const QStringList exts =
                key(f.filePath(), u"Nemo Action"_s, u"Extensions"_s).split(u';', Qt::SkipEmptyParts);
            // Nemo's rule, as played here: a MIME match, or an Extensions list holding nodirs or
            // any, which are treated as matching every file.
            if (types.contains(mime) || exts.contains(u"nodirs"_s) || exts.contains(u"any"_s))
                offered << toolOf(execWords(key(f.filePath(), u"Nemo Action"_s, u"Exec"_s)));
        }
        return offered;
    }
    QSet<QString> thunarOffers(const QString &name) const {
        const QString xml = QString::fromUtf8(TestSupport::readAll(uca()));
        // Non-greedy matches cut uca.xml into action blocks without an XML parser. Only blocks
        // that contain <other-files/> are considered. Their patterns are semicolon-separated shell
        // wildcards, tried in order.
        static const QRegularExpression action(u"<action>.*?</action>"_s,
                                               QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression patterns(u"<patterns>(.*?)</patterns>"_s);
        static const QRegularExpression command(u"<command>(.*?)</command>"_s);
        QSet<QString> offered;
        for (auto it = action.globalMatch(xml); it.hasNext();) {
            const QString a = it.next().captured();
            if (!a.contains(u"<other-files/>"_s))
                continue;
            // The first matching pattern decides. The command is split on spaces, and the word
            // after 'run', with its quotes stripped, is the tool. For example, … 'run'
            // 'pdf-compress' %F gives pdf-compress, and a command without 'run' gives the empty
            // id.
            for (const QString &p : patterns.match(a).captured(1).split(u';')) {
                if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch()) {
                    const QStringList words = command.match(a).captured(1).split(u' ');
                    const qsizetype run = words.indexOf(u"'run'"_s);
                    offered << (run >= 0 ? words.value(run + 1).remove(u'\'') : QString());
                    break;
                }
            }
        }
        return offered;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        TestSupport::isolateUserFolders(m_home);
        m_data = m_home.filePath(u"data"_s);
        m_config = m_home.filePath(u"config"_s);
    }

    // Runs after every slot, including failed ones, so leftover entries never reach the next slot.
    void cleanup() {
        // Each case starts from a home without our entries.
        QCOMPARE(integrate({u"--remove"_s}).exitCode, 0);
    }

    // Each form is what its file manager reads: desktop-file-validate for Dolphin's service menus
    // (executable, as KDE requires), xmllint for Thunar's uca.xml, py_compile for the Nautilus
    // extension, and the scripts are executable shell.
    void generatedFilesValidate() {
        // Dolphin, Nemo and Thunar are installed here. Nautilus is installed further down, once in
        // each of its two forms.
        for (const QString &m : {u"dolphin"_s, u"nemo"_s, u"thunar"_s})
            QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, m}).exitCode, 0);

        const QString validate = tool(u"desktop-file-validate"_s);
        QVERIFY(!validate.isEmpty());
        const QFileInfoList menus = QDir(servicemenus()).entryInfoList({u"tobrix-*.desktop"_s});
        // The lower bound on the count catches an install that wrote only a few entries.
        QVERIFY2(menus.size() > 40, qPrintable(QString::number(menus.size())));
        QStringList paths;
        for (const QFileInfo &f : menus) {
            QVERIFY2(f.isExecutable(), qPrintable(f.fileName()));
            paths << f.filePath();
        }
        const auto checked = run(validate, paths);
        // The validator must both exit with 0 and print no "error" for the check to pass.
        QVERIFY2(checked.exitCode == 0 && !checked.out.contains(u"error"_s), qPrintable(checked.out + checked.err));

        const auto xml = run(tool(u"xmllint"_s), {u"--noout"_s, uca()});
        QVERIFY2(xml.exitCode == 0, qPrintable(xml.err));
        // Nemo gets exactly as many actions as Dolphin gets service menus.
        QCOMPARE(QDir(nemoActions()).entryList({u"tobrix-*.nemo_action"_s}).size(), menus.size());

        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"nautilus"_s}, "1").exitCode, 0);
        const QString extension = m_data + u"/nautilus-python/extensions/tobrix.py"_s;
        const auto compiled = run(tool(u"python3"_s), {u"-m"_s, u"py_compile"_s, extension});
        QVERIFY2(compiled.exitCode == 0, qPrintable(compiled.err));

        // Installing again with "0" switches Nautilus to scripts, and the extension file must be
        // gone.
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"nautilus"_s}, "0").exitCode, 0);
        QVERIFY(!QFileInfo::exists(extension));
        const QString scripts = m_data + u"/nautilus/scripts/Tobrix"_s;
        const QString pdfScript = scripts + u"/PDF"_s;
        QVERIFY2(QDir(pdfScript).entryList(QDir::Files).size() > 3, qPrintable(pdfScript));
        QVERIFY(QFileInfo(scripts + u"/Autres outils…"_s).isExecutable());
        for (const QFileInfo &f : QDir(pdfScript).entryInfoList(QDir::Files)) {
            QVERIFY(f.isExecutable());
            // sh -n parses each script without running it, so a quoting error in a generated
            // script fails here.
            QCOMPARE(run(u"sh"_s, {u"-n"_s, f.filePath()}).exitCode, 0);
        }

        const auto status = TestSupport::runTobrix({u"integrate"_s, u"--status"_s});
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.contains(u"Thunar (Xfce) : "_s) && status.out.contains(uca()), qPrintable(status.out));
    }

    // A selection is offered the tools that take its type, in every file manager's own rule: a
    // PDF gets the PDF tools and not the video ones.
    void menusFollowTheSelectionsType_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("notOffered");
        QTest::newRow("pdf") << u"rapport.pdf"_s << u"pdf-compress"_s << u"video-compress"_s;
        QTest::newRow("photo") << u"photo.JPG"_s << u"image-resize"_s << u"pdf-compress"_s;
        QTest::newRow("video") << u"clip.mp4"_s << u"video-compress"_s << u"image-resize"_s;
        QTest::newRow("any file") << u"notes.xyz"_s << u"hash-generator"_s << u"pdf-compress"_s;
    }
    void menusFollowTheSelectionsType() {
        QFETCH(QString, file);
        QFETCH(QString, offered);
        QFETCH(QString, notOffered);
        for (const QString &m : {u"dolphin"_s, u"nemo"_s, u"thunar"_s})
            QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, m}).exitCode, 0);
        // Each offer function reads the files just installed, by its own manager's rule.
        const QList<QPair<QString, QSet<QString>>> offers{
            {u"dolphin"_s, dolphinOffers(file)}, {u"nemo"_s, nemoOffers(file)}, {u"thunar"_s, thunarOffers(file)}};
        for (const auto &[manager, tools] : offers) {
            QVERIFY2(tools.contains(offered), qPrintable(manager));
            QVERIFY2(!tools.contains(notOffered), qPrintable(manager));
            // "Autres outils…" comes with every selection.
            QVERIFY2(tools.contains(QString()), qPrintable(manager));
        }
    }

    // The Nautilus extension builds its menu for a selection: played against a stand-in of the
    // Nautilus module, with selections of one type, of two and a folder.
    void nautilusExtensionBuildsTheMenu() {
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"nautilus"_s}, "1").exitCode, 0);
        // This gi package takes the place of the real bindings for the child. require_version does
        // nothing, and Nautilus exposes only MenuProvider, MenuItem and Menu. Items record their
        // submenu and the handler they are connected to, with its extra arguments.
        QTemporaryDir stub;
        TestSupport::writeFile(stub.filePath(u"gi/__init__.py"_s), "def require_version(name, version):\n    pass\n");
        TestSupport::writeFile(stub.filePath(u"gi/repository/__init__.py"_s), R"PY(
class GObject:
    class GObject:
        pass
class _Item:
    def __init__(self, name, label, tip="", icon=""):
        self.name, self.label, self.submenu, self.handler = name, label, None, None
    def set_submenu(self, menu):
        self.submenu = menu
    def connect(self, signal, handler, *args):
        self.handler = (handler, args)
class _Menu:
    def __init__(self):
        self.items = []
    def append_item(self, item):
        self.items.append(item)
class Nautilus:
    class MenuProvider:
        pass
    MenuItem = _Item
    Menu = _Menu
)PY");
        // play.py loads the extension file and builds File objects from the JSON (path, MIME)
        // pairs. It calls get_file_items and walks the first item's submenu. A group maps to its
        // items' ids, taken as the part after the last ::, each paired with its handler's first
        // extra argument. A plain entry maps straight to that argument.
        TestSupport::writeFile(stub.filePath(u"play.py"_s), R"PY(
import json, runpy, sys, types
ext = types.SimpleNamespace(**runpy.run_path(sys.argv[1]))
class Loc:
    def __init__(self, p): self.p = p
    def get_path(self): return self.p
class File:
    def __init__(self, path, mime, folder=False):
        self.path, self.mime, self.folder = path, mime, folder
    def get_uri_scheme(self): return "file"
    def is_directory(self): return self.folder
    def get_mime_type(self): return self.mime
    def get_name(self): return self.path.rsplit("/", 1)[1]
    def get_location(self): return Loc(self.path)
files = [File(p, m, m == "inode/directory") for p, m in json.loads(sys.argv[2])]
items = ext.TobrixMenu().get_file_items(files)
menu = {}
for group in items[0].submenu.items:
    if group.submenu is None:
        menu[group.label] = group.handler[1][0]
    else:
        menu[group.label] = {i.name.split("::")[-1]: i.handler[1][0] for i in group.submenu.items}
print(json.dumps(menu))
)PY");
        // A selection: (path, MIME type) pairs.
        const auto play = [&](const QList<QStringList> &files) {
            QJsonArray selection;
            for (const QStringList &f : files)
                selection.append(QJsonArray::fromStringList(f));
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // PYTHONPATH points at the folder written above, so the extension's gi imports resolve
            // there.
            env.insert(u"PYTHONPATH"_s, stub.path());
            p.setProcessEnvironment(env);
            p.start(tool(u"python3"_s),
                    {stub.filePath(u"play.py"_s), m_data + u"/nautilus-python/extensions/tobrix.py"_s,
                     QString::fromUtf8(QJsonDocument(selection).toJson(QJsonDocument::Compact))});
            // A timeout or a failure leaves the output empty or cut short, which parses to an
            // empty object. The checks that follow then fail instead of waiting.
            p.waitForFinished(60000);
            const QByteArray out = p.readAllStandardOutput();
            if (p.exitCode() != 0)
                qWarning() << p.readAllStandardError();
            return QJsonDocument::fromJson(out).object();
        };
        const QJsonObject pdf = play({{u"/tmp/a b.pdf"_s, u"application/pdf"_s}});
        QVERIFY2(pdf.value(u"PDF"_s).toObject().contains(u"pdf-compress"_s), qPrintable(QJsonDocument(pdf).toJson()));
        QVERIFY(!pdf.contains(u"Vidéo"_s));
        // The handler's argument is the list of selected paths. Its last element must be the path
        // itself, with the space kept.
        QCOMPARE(pdf.value(u"PDF"_s).toObject().value(u"pdf-compress"_s).toArray().last().toString(),
                 u"/tmp/a b.pdf"_s);
        QVERIFY(pdf.value(u"Autres outils…"_s).toArray().contains(u"/tmp/a b.pdf"_s));
        // A PDF and a photo together: only the tools that take both.
        const QJsonObject mixed = play({{u"/tmp/a.pdf"_s, u"application/pdf"_s}, {u"/tmp/b.png"_s, u"image/png"_s}});
        QVERIFY(!mixed.contains(u"PDF"_s));
        QVERIFY(!mixed.contains(u"Images"_s));
        // A PDF together with a PNG gets neither type group, yet at least two entries must remain.
        QVERIFY2(mixed.size() >= 2, qPrintable(QJsonDocument(mixed).toJson()));
        // A folder gets the folder tools only.
        const QJsonObject folder = play({{u"/tmp/dossier"_s, u"inode/directory"_s}});
        // Only groups, which are objects, are searched: none of them may offer hash-generator for
        // a folder.
        for (auto it = folder.begin(); it != folder.end(); ++it)
            if (it.value().isObject())
                QVERIFY2(!it.value().toObject().contains(u"hash-generator"_s), qPrintable(it.key()));
    }

    // Each entry's command, run on a photo without a window, makes what `tobrix run` makes.
    void generatedCommandsRunTheTool() {
        for (const QString &m : {u"dolphin"_s, u"nemo"_s, u"thunar"_s})
            QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, m}).exitCode, 0);
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"nautilus"_s}, "0").exitCode, 0);
        QTemporaryDir dir;
        QImage image(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        // The name holds a space, an apostrophe and accents, and every command form below must
        // pass it through as one argument.
        const QString photo = dir.filePath(u"photo d'été.png"_s);
        QVERIFY(image.save(photo));

        const auto direct = TestSupport::runTobrix({u"run"_s, u"image-compress"_s, photo});
        QCOMPARE(direct.exitCode, 0);
        // The output path is the last line printed. Its bytes become the reference that every menu
        // command must reproduce. The file is then deleted so that each later run writes its own.
        const QString reference = direct.out.trimmed().split(u'\n').last();
        const QByteArray expected = TestSupport::readAll(reference);
        QVERIFY(QFileInfo(reference).size() > 100);
        QVERIFY(QFile::remove(reference));

        const QString menu = QDir(servicemenus()).entryList({u"tobrix-*-image-compress.desktop"_s}).value(0);
        QStringList dolphin = execWords(key(servicemenus() + u'/' + menu, u"Desktop Action run"_s, u"Exec"_s));
        // %F is replaced by the photo as a single word, which is how the manager hands over one
        // selected file.
        dolphin.replace(dolphin.indexOf(u"%F"_s), photo);
        const QString action = QDir(nemoActions()).entryList({u"tobrix-*-image-compress.nemo_action"_s}).value(0);
        QStringList nemo = execWords(key(nemoActions() + u'/' + action, u"Nemo Action"_s, u"Exec"_s));
        nemo.replace(nemo.indexOf(u"%F"_s), photo);
        const QString xml = QString::fromUtf8(TestSupport::readAll(uca()));
        const QRegularExpression thunarCommand(
            u"<unique-id>tobrix-image-compress</unique-id>\\s*<command>(.*?)</command>"_s);
        QString thunar = thunarCommand.match(xml).captured(1);
        QVERIFY(!thunar.isEmpty());
        // The XML escapes are undone first. %F is then replaced by the path in single quotes, with
        // each inner ' written as '\'' so that sh -c sees one word. For example, …/photo d'été.png
        // becomes '…/photo d'\''été.png'.
        thunar.replace(u"&apos;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s).replace(u"&quot;"_s, u"\""_s);
        thunar.replace(u"%F"_s, u"'"_s + QString(photo).replace(u"'"_s, u"'\\''"_s) + u"'"_s);
        const QString script = m_data + u"/nautilus/scripts/Tobrix/Images/Image Compress"_s;

        const QList<QPair<QString, QStringList>> commands{{u"dolphin"_s, dolphin},
                                                          {u"nemo"_s, nemo},
                                                          {u"thunar"_s, {u"sh"_s, u"-c"_s, thunar}},
                                                          {u"nautilus"_s, {script, photo}}};
        for (const auto &[manager, command] : commands) {
            const auto ran = run(command.first(), command.mid(1));
            QVERIFY2(ran.exitCode == 0, qPrintable(manager + u": "_s + ran.err));
            const QString output = ran.out.trimmed().split(u'\n').last();
            // Each output must be written beside its input, in the photo's folder.
            QCOMPARE(QFileInfo(output).absolutePath(), dir.path());
            // The bytes must match the direct run, so every entry runs the same tool with the same
            // settings.
            QVERIFY2(TestSupport::readAll(output) == expected, qPrintable(manager));
            QVERIFY(QFile::remove(output));
        }
    }

    // Removal leaves the home as it was: Thunar's uca.xml byte for byte with the user's own
    // actions, and gone when Tobrix wrote it. Installing again regenerates without duplicates.
    void removalRestoresTheHome() {
        // A uca.xml holding one action of the user's own, written before any install. Removal must
        // give back exactly these bytes.
        const QByteArray own =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
            "\t<name>Ouvrir un terminal "
            "ici</name>\n\t<submenu></submenu>\n\t<unique-id>1700000000000000-1</unique-id>\n"
            "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
            "\t<description>Exemple</description>\n\t<range></range>\n\t<patterns>*</patterns>\n"
            "\t<startup-notify/>\n\t<directories/>\n</action>\n</actions>\n";
        TestSupport::writeFile(uca(), own);
        TestSupport::writeFile(servicemenus() + u"/mine.desktop"_s, "[Desktop Entry]\nType=Service\n");
        const auto before = snapshot();

        // Two rounds of installs for all four managers. The second round must replace the entries
        // instead of adding more.
        for (int round = 0; round < 2; ++round)
            for (const QString &m : {u"dolphin"_s, u"nautilus"_s, u"nemo"_s, u"thunar"_s})
                QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, m}).exitCode, 0);
        const QString xml = QString::fromUtf8(TestSupport::readAll(uca()));
        // A single copy of our action, next to the user's action that is still there, shows the
        // reinstall merged into the file.
        QCOMPARE(xml.count(u"<unique-id>tobrix-image-compress</unique-id>"_s), 1);
        QVERIFY(xml.contains(u"Ouvrir un terminal ici"_s));
        QCOMPARE(integrate({u"--remove"_s}).exitCode, 0);
        QCOMPARE(snapshot(), before);
        QCOMPARE(TestSupport::readAll(uca()), own);

        // Thunar rewrote the file as it does after an edit in its dialog: our marks are gone, our
        // actions are still found by their ids.
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"thunar"_s}).exitCode, 0);
        QString rewritten = QString::fromUtf8(TestSupport::readAll(uca()));
        // Only comments without > inside and ending in a newline are stripped. The user's own
        // lines stay untouched.
        rewritten.remove(QRegularExpression(u"<!--[^>]*-->\\n"_s));
        TestSupport::writeFile(uca(), rewritten.toUtf8());
        QCOMPARE(integrate({u"--remove"_s, u"--file-manager"_s, u"thunar"_s}).exitCode, 0);
        QCOMPARE(TestSupport::readAll(uca()), own);

        // Without a uca.xml of the user's, ours goes entirely.
        QVERIFY(QFile::remove(uca()));
        QVERIFY(QFile::remove(servicemenus() + u"/mine.desktop"_s));
        // rmdir only succeeds on an empty folder, so this also shows uca.xml was the last file in
        // Thunar's folder.
        QVERIFY(QDir(m_config).rmdir(u"Thunar"_s));
        // Empty folders of the file managers' menus are taken for ours, and go.
        QVERIFY(QDir(m_data).rmpath(u"kio/servicemenus"_s));
        const auto empty = snapshot();
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"thunar"_s}).exitCode, 0);
        QCOMPARE(integrate({u"--install"_s, u"--file-manager"_s, u"dolphin"_s}).exitCode, 0);
        QVERIFY(QFileInfo::exists(uca()));
        QCOMPARE(integrate({u"--remove"_s}).exitCode, 0);
        // After install and removal, the home must match the snapshot taken before install: the
        // uca.xml and the menu folders made on the way are gone too.
        QCOMPARE(snapshot(), empty);
    }

    // Without a window, an entry's run ends with a notification: "Ouvrir" and "Afficher" for an
    // output, which "Afficher" shows in the file manager; a failure tells its reason.
    void runWithoutAWindowEndsWithANotification() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        FakeDesktop notifications;
        FakeFileManager files;
        // ExportScriptableSlots exposes only the Q_SCRIPTABLE slots, so the bus sees just Notify
        // and ShowItems.
        QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &files, QDBusConnection::ExportScriptableSlots));
        // Taking the names fails if another process on this session bus holds them. The scope
        // guard gives them up even when a check fails.
        QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
        QVERIFY(bus.registerService(u"org.freedesktop.FileManager1"_s));
        const auto release = qScopeGuard([&bus] {
            bus.unregisterService(u"org.freedesktop.Notifications"_s);
            bus.unregisterService(u"org.freedesktop.FileManager1"_s);
            bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
            bus.unregisterObject(u"/org/freedesktop/FileManager1"_s);
        });
        QTemporaryDir dir;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString photo = dir.filePath(u"photo.png"_s);
        QVERIFY(image.save(photo));

        QProcess run;
        // -- ends the options, so the photo's path is never read as one.
        run.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"image-compress"_s, u"--notify"_s, u"--"_s, photo});
        QTRY_COMPARE_WITH_TIMEOUT(notifications.sent.size(), 1, 60000);
        const FakeDesktop::Sent told = notifications.sent.first();
        QCOMPARE(told.summary, u"Image Compress"_s);
        QVERIFY(!told.body.isEmpty());
        // Actions come in key and label pairs: default and open are both labelled Ouvrir, and show
        // is labelled Afficher.
        QCOMPARE(told.actions,
                 (QStringList{u"default"_s, u"Ouvrir"_s, u"open"_s, u"Ouvrir"_s, u"show"_s, u"Afficher"_s}));
        // The process waits for the user's choice.
        QTest::qWait(300);
        // After a 300 ms wait the child must not have exited on its own.
        QCOMPARE(run.state(), QProcess::Running);
        // ActionInvoked carries id 1, the id Notify returned for this first notification, together
        // with the show key.
        bus.send(QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s,
                                            u"ActionInvoked"_s)
                 << uint(1) << u"show"_s);
        QTRY_COMPARE_WITH_TIMEOUT(run.state(), QProcess::NotRunning, 20000);
        QCOMPARE(run.exitCode(), 0);
        const QString output = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(u'\n').last();
        QVERIFY(QFileInfo::exists(output));
        // show must reach ShowItems with the output's file URL, fully encoded, as its only item.
        QCOMPARE(files.shown, QStringList{QUrl::fromLocalFile(output).toString(QUrl::FullyEncoded)});

        // A PDF tool on a photo: the reason, and nothing to open.
        QProcess failing;
        failing.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"pdf-compress"_s, u"--notify"_s, u"--"_s, photo});
        QTRY_COMPARE_WITH_TIMEOUT(failing.state(), QProcess::NotRunning, 60000);
        QCOMPARE(failing.exitCode(), 1);
        QCOMPARE(notifications.sent.size(), 2);
        QCOMPARE(notifications.sent.last().summary, u"PDF Compress"_s);
        // The failure's body must equal the reason printed on standard error, trimmed.
        QCOMPARE(notifications.sent.last().body, QString::fromUtf8(failing.readAllStandardError()).trimmed());
        QVERIFY(notifications.sent.last().actions.isEmpty());
    }

    // An unknown manager, a call with no action and two conflicting actions are all usage errors
    // and exit with 2.
    void commandLineErrors() {
        const auto unknown = integrate({u"--install"_s, u"--file-manager"_s, u"finder"_s});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.err.startsWith(u"Gestionnaire de fichiers inconnu : finder"_s));
        QCOMPARE(integrate({}).exitCode, 2);
        QCOMPARE(integrate({u"--install"_s, u"--remove"_s}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestIntegrate)
#include "tst_integrate.moc"
