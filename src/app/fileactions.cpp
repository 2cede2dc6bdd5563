/*
 * Writes and removes right-click menu entries for four Linux file managers, each of which starts
 * the program on the selected files or folders. entries() turns the tool registry into a list of
 * Entry values. install() renders that list in each manager's own form: a service menu file per
 * tool, an action file per tool, a Python extension or a tree of shell scripts, or a marked block
 * inside a shared XML file. Every file written carries kPrefix or sits in a folder of our own, so
 * remove() and status() can find exactly these files again. writeSet replaces the previous set and
 * deletes entries for tools that are gone. refreshInstalled rewrites only the managers whose
 * status already shows our files.
 */
#include "fileactions.h"

#include "core/logging.h"
#include "core/toolregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace FileActions {

namespace {

// Every file we write carries this prefix, so that removal finds ours and nothing else.
const QString kPrefix = u"tobrix-"_s;
// Used as the submenu title, as the prefix of entry names and as the name of the Nautilus scripts
// folder.
const QString kMenu = u"Tobrix"_s;
const QString kOthers = u"Autres outils…"_s;
// Icon name written into every entry, and also into the Python template by hand.
const QString kIcon = u"io.orvane.tobrix"_s;

// Thunar's uca.xml: our actions sit between these two comments, inserted just before
// </actions>; taking out exactly that text gives the user's file back byte for byte.
const QString kThunarBegin = u"<!-- Tobrix : début des actions écrites par tobrix integrate -->\n"_s;
const QString kThunarEnd = u"<!-- Tobrix : fin des actions -->\n"_s;
// The file we write when the user had none: removing our actions from it leaves this, and then
// the file goes.
const QString kThunarSkeleton = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n"_s;

// The user's generic data folder. pruneEmpty never removes this folder or anything above it.
QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dolphinFolder() {
    return dataHome() + u"/kio/servicemenus"_s;
}
QString nautilusPythonFile() {
    return dataHome() + u"/nautilus-python/extensions/tobrix.py"_s;
}
QString nautilusScriptsFolder() {
    return dataHome() + u"/nautilus/scripts/"_s + kMenu;
}
QString nemoFolder() {
    return dataHome() + u"/nemo/actions"_s;
}
QString thunarFile() {
    return configHome() + u"/Thunar/uca.xml"_s;
}

// A file name part made of the tool id (already [a-z0-9-]).
QString ordered(int index, const QString &id) {
    // Example: index 7 and id "pdf-merge" give kPrefix + "007-pdf-merge". The three padded digits
    // make file names sort in catalogue order, and 999 puts the catch-all entry after the tools.
    return u"%1%2-%3"_s.arg(kPrefix).arg(index, 3, 10, QLatin1Char('0')).arg(id);
}

// One argument of a desktop entry's Exec key, quoted when it must be (desktop entry rules), then
// escaped as a string value of the key file.
QString execArgument(const QString &arg) {
    // Only arguments made entirely of these characters stay bare. "%F" matches, so the field code
    // is never quoted and the file manager can still expand it.
    static const QRegularExpression plain(u"^[A-Za-z0-9_@%+=:,./-]+$"_s);
    QString quoted = arg;
    if (!plain.match(arg).hasMatch()) {
        QString inner;
        for (const QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner += u'\\';
            inner += c;
        }
        quoted = u'"' + inner + u'"';
    }
    // This key-file escaping runs after the quoting, so backslashes added by the quoting are
    // doubled too. The "my file\$" example is written as "my file\\$".
    return QString(quoted).replace(u'\\', u"\\\\"_s);
}

// Each argument is quoted on its own, then the results are joined with single spaces.
QString execLine(const QStringList &command) {
    QStringList parts;
    for (const QString &c : command)
        parts << execArgument(c);
    return parts.join(u' ');
}

// A POSIX shell word.
QString shellWord(const QString &arg) {
    // Single quotes protect everything. Each ' becomes '\'' (close the quote, an escaped quote,
    // reopen). Example: it's becomes 'it'\''s'.
    return u'\'' + QString(arg).replace(u"'"_s, u"'\\''"_s) + u'\'';
}

// A value of a key file on one line.
QString keyValue(const QString &text) {
    // A key-file value ends at the line break, so a newline becomes a space. No other character is
    // escaped here.
    return QString(text).replace(u'\n', u' ');
}

QString entryName(const Entry &e) {
    return u"%1 · %2"_s.arg(e.category, e.name);
}

// Creates the parent folders first. When the bytes already match, and the executable bit is
// present if it was asked for, the file is not touched at all.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error, bool executable = false) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = u"Impossible de créer le dossier « %1 »."_s.arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Unchanged files are left alone: the window rewrites the entries at each start.
    QFile current(path);
    // A file that cannot be opened, for example one that does not exist yet, falls through to a
    // fresh write.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes &&
        (!executable || QFileInfo(path).isExecutable()))
        return true;
    current.close();
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A failed
    // write therefore leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = u"Impossible d'écrire « %1 » : %2"_s.arg(path, file.errorString());
        return false;
    }
    // The execute bits are added to whatever permissions the file already has.
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

// Writes `files` (path → bytes) and removes `previous` files that are no longer among them.
bool writeSet(const QMap<QString, QByteArray> &files, const QStringList &previous, bool executable, QString *error) {
    // Every new file is written before any old one is removed. The first failure stops everything,
    // so earlier writes remain. The paths in previous must use the same spelling as the keys in
    // files, or contains() misses them and a current file gets deleted.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!writeFile(it.key(), it.value(), error, executable))
            return false;
    for (const QString &old : previous)
        if (!files.contains(old) && !QFile::remove(old)) {
            *error = u"Impossible de supprimer « %1 »."_s.arg(old);
            return false;
        }
    return true;
}

// Our files in `folder` whose names end with `suffix`.
QStringList ours(const QString &folder, const QString &suffix) {
    QStringList found;
    const QDir dir(folder);
    // The pattern is prefix*suffix. QDir::System also lists matching entries that are not regular
    // files.
    for (const QString &name : dir.entryList({kPrefix + u'*' + suffix}, QDir::Files | QDir::System))
        found << dir.filePath(name);
    return found;
}

// Stops at the first file that cannot be removed; files before it are already gone. An empty list
// succeeds.
bool removeFiles(const QStringList &files, QString *error) {
    for (const QString &f : files)
        if (!QFile::remove(f)) {
            *error = u"Impossible de supprimer « %1 »."_s.arg(f);
            return false;
        }
    return true;
}

// Removes `folder` when it is empty, and its parents up to `stop` when they are empty too: the
// folders we created for our files go with them.
void pruneEmpty(const QString &folder, const QString &stop) {
    QDir dir(folder);
    // Climbs while the folder lies strictly below stop and is empty, hidden entries included.
    // Example: under the data home, an empty kio/servicemenus is removed, then kio if it is empty
    // too. The data home itself fails the prefix test, so it stays.
    while (dir.absolutePath().startsWith(stop + u'/') &&
           dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = dir.dirName();
        // The folder is removed from its parent, after moving up one level.
        if (!dir.cdUp() || !dir.rmdir(name))
            return;
    }
}

// Dolphin: one service menu per tool (the MIME types are the file's), all in the "Tobrix"
// submenu, named in the catalogue's order. KDE runs only executable service menus. The entry is
// of type Application, as the desktop entry rules know it (KDE reads the same keys), so that
// desktop-file-validate checks it.
QString dolphinFile(const QString &name, const QString &mime, const QString &action, const QString &exec) {
    // The main entry's Name carries the menu prefix. The action's Name below is the bare entry
    // name.
    QString text = u"[Desktop Entry]\nType=Application\nName="_s + keyValue(kMenu + u" · "_s + name) + u'\n';
    text += u"Icon="_s + kIcon + u"\nExec="_s + exec + u"\nMimeType="_s + mime + u'\n';
    text +=
        u"X-KDE-ServiceTypes=KonqPopupMenu/Plugin\nX-KDE-Submenu="_s + kMenu + u"\nActions="_s + action + u";\n\n"_s;
    // In KDE menu text a single & marks a shortcut key, so it is doubled to show a literal &.
    text += u"[Desktop Action "_s + action + u"]\nName="_s + keyValue(QString(name).replace(u"&"_s, u"&&"_s)) +
            u"\nIcon="_s + kIcon + u"\nExec="_s + exec + u'\n';
    return text;
}

QByteArray dolphinMenu(const Entry &e, const QString &program) {
    // Tools that take any file match application/octet-stream. A folder tool replaces whatever was
    // chosen with inode/directory. Each list ends with ';'.
    QString mime = e.anyFile ? u"application/octet-stream;"_s : e.mimeTypes.join(u';') + u';';
    if (e.folder)
        mime = u"inode/directory;"_s;
    // The command ends with %F, so the file manager appends every selected path.
    return dolphinFile(entryName(e), mime, u"run"_s, execLine(command(e.toolId, u"%F"_s, program))).toUtf8();
}

QByteArray dolphinOthers(const QString &program) {
    // The catch-all entry matches both files and folders, and opens the program itself with the
    // selection.
    return dolphinFile(kOthers, u"application/octet-stream;inode/directory;"_s, u"open"_s, execLine({program, u"%F"_s}))
        .toUtf8();
}

// Nemo: one action per tool. Nemo matches a selection by its MIME types or its extensions.
QByteArray nemoAction(const Entry *e, const QString &program) {
    // A null entry builds the catch-all action.
    QString text = u"[Nemo Action]\nActive=true\n"_s;
    if (e) {
        text += u"Name="_s + keyValue(kMenu + u" · "_s + entryName(*e)) + u"\nComment="_s + keyValue(e->summary) +
                u"\nExec="_s + execLine(command(e->toolId, u"%F"_s, program)) + u'\n';
        // Folder tools match only directories and any-file tools match anything but directories.
        // The others match by MIME type, since entries() keeps no extensions for the first two
        // kinds.
        if (e->folder)
            text += u"Extensions=dir;\n"_s;
        else if (e->anyFile)
            text += u"Extensions=nodirs;\n"_s;
        else
            text += u"Mimetypes="_s + e->mimeTypes.join(u';') + u";\n"_s;
    } else {
        text += u"Name="_s + kMenu + u" · "_s + kOthers + u"\nComment=Ouvrir Tobrix avec la sélection\nExec="_s +
                execLine({program, u"%F"_s}) + u"\nExtensions=any;\n"_s;
    }
    // Selection=notnone hides the action when nothing is selected. Quote=double asks Nemo to
    // double-quote each path it expands.
    text += u"Icon-Name="_s + kIcon + u"\nSelection=notnone\nQuote=double\n"_s;
    return text.toUtf8();
}

// Nautilus without nautilus-python: one script per tool, in a folder per category under
// "Tobrix". Scripts are offered for any selection; the run refuses files the tool does not take.
QByteArray nautilusScript(const QStringList &command) {
    // Every word is single-quoted. The command built for scripts ends with "--", and "$@" adds the
    // paths Nautilus passes to the script, while exec replaces the shell.
    QStringList words;
    for (const QString &c : command)
        words << shellWord(c);
    return (u"#!/bin/sh\n# Written by tobrix integrate; tobrix integrate --remove takes it away.\nexec "_s +
            words.join(u' ') + u" \"$@\"\n"_s)
        .toUtf8();
}

// Nautilus with nautilus-python: one extension holding the catalogue's table, which builds the
// "Tobrix" menu for each selection with the tools that take every selected file.
QByteArray nautilusExtension(const QList<Entry> &entries, const QString &program) {
    // One JSON object per entry, with the fields the Python _accepts and menu code below read.
    QJsonArray table;
    for (const Entry &e : entries)
        table.append(QJsonObject{{u"id"_s, e.toolId},
                                 {u"name"_s, e.name},
                                 {u"category"_s, e.category},
                                 {u"summary"_s, e.summary},
                                 {u"mimes"_s, QJsonArray::fromStringList(e.mimeTypes)},
                                 {u"extensions"_s, QJsonArray::fromStringList(e.extensions)},
                                 {u"any"_s, e.anyFile},
                                 {u"folder"_s, e.folder}});
    const QByteArray json = QJsonDocument(table).toJson(QJsonDocument::Compact);
    // The extension shows a menu only when every selected item is a local file: URI. A tool is
    // listed only if it accepts every item; folder tools take only folders. Category submenus
    // appear in the order their first tool appears, and the catch-all item is always added last.
    // The argument list it starts must match command().
    QByteArray py = R"PY(# Tobrix in Nautilus's right-click menu. Written by `tobrix integrate`, which rewrites it
# after an update; `tobrix integrate --remove` takes it away.
import json
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus

PROGRAM = @PROGRAM@
TOOLS = json.loads(@TABLE@)


def _accepts(tool, item):
    if item.is_directory():
        return tool["folder"]
    if tool["folder"]:
        return False
    if tool["any"]:
        return True
    if item.get_mime_type() in tool["mimes"]:
        return True
    name = item.get_name().lower()
    return "." in name and name.rsplit(".", 1)[1] in tool["extensions"]


def _paths(items):
    return [i.get_location().get_path() for i in items]


class TobrixMenu(GObject.GObject, Nautilus.MenuProvider):
    def _start(self, _item, command):
        subprocess.Popen(command, start_new_session=True)

    def get_file_items(self, *args):
        items = args[-1]
        if not items or any(i.get_uri_scheme() != "file" for i in items):
            return []
        paths = _paths(items)
        top = Nautilus.MenuItem(name="Tobrix::menu", label="Tobrix", icon="io.orvane.tobrix")
        menu = Nautilus.Menu()
        top.set_submenu(menu)
        groups = {}
        for tool in TOOLS:
            if not all(_accepts(tool, i) for i in items):
                continue
            if tool["category"] not in groups:
                group = Nautilus.MenuItem(name="Tobrix::" + tool["category"], label=tool["category"])
                groups[tool["category"]] = Nautilus.Menu()
                group.set_submenu(groups[tool["category"]])
                menu.append_item(group)
            entry = Nautilus.MenuItem(name="Tobrix::tool::" + tool["id"], label=tool["name"], tip=tool["summary"])
            entry.connect("activate", self._start, [PROGRAM, "run", tool["id"], "--notify", "--"] + paths)
            groups[tool["category"]].append_item(entry)
        others = Nautilus.MenuItem(name="Tobrix::others", label="@OTHERS@")
        others.connect("activate", self._start, [PROGRAM] + paths)
        menu.append_item(others)
        return [top]
)PY";
    // Python string literals: JSON's own quoting is a valid Python literal for plain strings.
    const auto pyString = [](const QString &s) {
        // Encodes s as a one-element JSON array and strips the brackets, leaving a quoted, escaped
        // JSON string that Python also reads as a string literal. Example: /usr/bin/x becomes
        // "/usr/bin/x" with its quotes.
        return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    py.replace("@PROGRAM@", pyString(program));
    // The table JSON is quoted once more, so the Python code receives text and parses it with
    // json.loads.
    py.replace("@TABLE@", pyString(QString::fromUtf8(json)));
    // Inserted without escaping inside the template's double quotes. This works only while kOthers
    // holds no double quote or backslash.
    py.replace("@OTHERS@", kOthers.toUtf8());
    return py;
}

// Thunar's custom actions: the patterns name the extensions in both cases (Thunar compares them
// as written), and every kind of file is allowed, so that the patterns decide.
QString thunarAction(const QString &uniqueId, const QString &name, const QString &submenu, const QString &description,
                     const QString &command, const QString &patterns, bool folders, bool files) {
    // The free-text fields are XML-escaped. The unique id is written as is; it is the prefix plus
    // a tool id or a fixed word.
    QString a = u"<action>\n"_s;
    a += u"\t<icon>"_s + kIcon + u"</icon>\n"_s;
    a += u"\t<name>"_s + name.toHtmlEscaped() + u"</name>\n"_s;
    a += u"\t<submenu>"_s + submenu.toHtmlEscaped() + u"</submenu>\n"_s;
    a += u"\t<unique-id>"_s + uniqueId + u"</unique-id>\n"_s;
    a += u"\t<command>"_s + command.toHtmlEscaped() + u"</command>\n"_s;
    a += u"\t<description>"_s + description.toHtmlEscaped() + u"</description>\n"_s;
    // An empty range places no limit on how many items may be selected.
    a += u"\t<range></range>\n"_s;
    a += u"\t<patterns>"_s + patterns.toHtmlEscaped() + u"</patterns>\n"_s;
    if (folders)
        a += u"\t<directories/>\n"_s;
    // Files are allowed by listing all five of Thunar's file kinds.
    if (files)
        a += u"\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n"_s;
    a += u"</action>\n"_s;
    return a;
}

// %F stays bare so Thunar can substitute the selected paths. Every other word is shell-quoted.
QString thunarCommand(const QStringList &command) {
    QStringList words;
    for (const QString &c : command)
        words << (c == u"%F"_s ? c : shellWord(c));
    return words.join(u' ');
}

QString thunarBlock(const QList<Entry> &entries, const QString &program) {
    QString block = kThunarBegin;
    for (const Entry &e : entries) {
        QStringList patterns;
        // Example: the extension pdf gives *.pdf;*.PDF. Only these two spellings match. Folder and
        // any-file tools have no extensions, so they get "*".
        for (const QString &ext : e.extensions)
            patterns << u"*."_s + ext << u"*."_s + ext.toUpper();
        block += thunarAction(kPrefix + e.toolId, e.name, kMenu + u'/' + e.category, e.summary,
                              thunarCommand(command(e.toolId, u"%F"_s, program)),
                              patterns.isEmpty() ? u"*"_s : patterns.join(u';'), e.folder, !e.folder);
    }
    // The catch-all action accepts every name, file or folder.
    block += thunarAction(kPrefix + u"autres-outils"_s, kOthers, kMenu, u"Ouvrir Tobrix avec la sélection"_s,
                          thunarCommand({program, u"%F"_s}), u"*"_s, true, true);
    return block + kThunarEnd;
}

// uca.xml without our actions: the text between our two comments, else (Thunar rewrites the file
// when the user edits an action, and drops comments) each action of ours by its unique id.
QString withoutOurs(const QString &xml) {
    QString text = xml;
    const qsizetype begin = text.indexOf(kThunarBegin);
    // The end marker is searched for only after the begin marker, so a stray end marker placed
    // earlier is ignored.
    const qsizetype end = begin < 0 ? -1 : text.indexOf(kThunarEnd, begin);
    if (begin >= 0 && end >= 0)
        return text.remove(begin, end + kThunarEnd.size() - begin);
    // Falls back to one action at a time. The lookahead stops the match from crossing a </action>,
    // so a user's action placed before ours is never swallowed. Leading blanks and one trailing
    // newline go with it. The expression is built once and uses kPrefix as it is then.
    static const QRegularExpression action(u"[ \\t]*<action>(?:(?!</action>).)*?<unique-id>"_s + kPrefix +
                                               u"[^<]*</unique-id>.*?</action>[ \\t]*\\n?"_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    return text.remove(action);
}

bool thunarHasOurs(const QString &xml) {
    // True if either the begin marker or any unique id starting with our prefix is present.
    return xml.contains(kThunarBegin) || xml.contains(u"<unique-id>"_s + kPrefix);
}

// On an open failure it sets *error and returns nullopt. The content is decoded as UTF-8.
std::optional<QString> readText(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Impossible de lire « %1 » : %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// Old actions of ours are stripped first, so reinstalling never duplicates them. Without an
// existing file, the skeleton is the starting text.
bool installThunar(const QList<Entry> &entries, const QString &program, QString *error) {
    const QString path = thunarFile();
    QString xml = kThunarSkeleton;
    if (QFileInfo::exists(path)) {
        const auto text = readText(path, error);
        if (!text)
            return false;
        xml = withoutOurs(*text);
    }
    // The block goes just before the last </actions>. Without that tag the file is left unchanged
    // and an error is returned.
    const qsizetype close = xml.lastIndexOf(u"</actions>"_s);
    if (close < 0) {
        *error =
            u"Le fichier des actions de Thunar n'est pas lisible : « %1 » n'a pas de balise </actions>."_s.arg(path);
        return false;
    }
    xml.insert(close, thunarBlock(entries, program));
    return writeFile(path, xml.toUtf8(), error);
}

// A missing file, or one with nothing of ours in it, is left alone and counts as success.
bool removeThunar(QString *error) {
    const QString path = thunarFile();
    if (!QFileInfo::exists(path))
        return true;
    const auto text = readText(path, error);
    if (!text)
        return false;
    if (!thunarHasOurs(*text))
        return true;
    const QString rest = withoutOurs(*text);
    // When install created the file from the skeleton, taking our block out gives the skeleton
    // back exactly, and then the file is deleted. Any other leftover text is written back.
    if (rest == kThunarSkeleton)
        return removeFiles({path}, error);
    return writeFile(path, rest.toUtf8(), error);
}

// Every file under the scripts folder, at any depth, sorted. A missing folder gives an empty list.
QStringList nautilusScripts() {
    QStringList found;
    QDirIterator it(nautilusScriptsFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// Also removes the Python bytecode caches of the extension, found by name pattern.
bool removeNautilus(QString *error) {
    QStringList files = nautilusScripts();
    if (QFileInfo::exists(nautilusPythonFile()))
        files << nautilusPythonFile();
    // What Python compiled of the extension when Nautilus loaded it.
    const QString cache = QFileInfo(nautilusPythonFile()).absolutePath() + u"/__pycache__"_s;
    for (const QString &name : QDir(cache).entryList({u"tobrix.*.pyc"_s}, QDir::Files))
        files << cache + u'/' + name;
    if (!removeFiles(files, error))
        return false;
    // The whole scripts folder is ours, category subfolders included, so it goes recursively.
    // pruneEmpty then walks up from each folder used, stopping below the data home.
    QDir(nautilusScriptsFolder()).removeRecursively();
    pruneEmpty(QFileInfo(nautilusScriptsFolder()).absolutePath(), dataHome());
    pruneEmpty(cache, dataHome());
    pruneEmpty(QFileInfo(nautilusPythonFile()).absolutePath(), dataHome());
    return true;
}

// A name for a file or folder: no slash, not hidden.
QString fileName(const QString &text) {
    // Example: "../x" becomes "..-x" after the slash is replaced, then "-x" once the leading dots
    // are stripped.
    QString name = QString(text).replace(u'/', u'-');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name;
}

bool installNautilus(const QList<Entry> &entries, const QString &program, QString *error) {
    // With the Python bindings present, the extension replaces any scripts from an earlier install
    // that lacked them.
    if (nautilusPythonPresent()) {
        if (!writeFile(nautilusPythonFile(), nautilusExtension(entries, program), error) ||
            !removeFiles(nautilusScripts(), error))
            return false;
        QDir(nautilusScriptsFolder()).removeRecursively();
        pruneEmpty(QFileInfo(nautilusScriptsFolder()).absolutePath(), dataHome());
        return true;
    }
    const QString root = nautilusScriptsFolder();
    QMap<QString, QByteArray> files;
    for (const Entry &e : entries)
        files.insert(root + u'/' + fileName(e.category) + u'/' + fileName(e.name),
                     nautilusScript(command(e.toolId, {}, program)));
    files.insert(root + u'/' + kOthers, nautilusScript({program}));
    QStringList previous = nautilusScripts();
    // The extension file counts as a previous file, so switching to scripts deletes it.
    if (QFileInfo::exists(nautilusPythonFile()))
        previous << nautilusPythonFile();
    if (!writeSet(files, previous, true, error))
        return false;
    pruneEmpty(QFileInfo(nautilusPythonFile()).absolutePath(), dataHome());
    // Category folders left empty by a tool that went.
    for (const QFileInfo &folder : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QDir(folder.filePath()).isEmpty())
            QDir(root).rmdir(folder.fileName());
    return true;
}

} // namespace

// A fixed order, used by fromId, refreshInstalled and anyone listing managers.
const QList<Manager> &managers() {
    static const QList<Manager> list{Manager::dolphin, Manager::nautilus, Manager::nemo, Manager::thunar};
    return list;
}

// The id is also the executable name that isInstalled looks for.
QString id(Manager m) {
    switch (m) {
    case Manager::dolphin:
        return u"dolphin"_s;
    case Manager::nautilus:
        return u"nautilus"_s;
    case Manager::nemo:
        return u"nemo"_s;
    case Manager::thunar:
        return u"thunar"_s;
    }
    return {};
}

// The input is lowercased, so "Dolphin" finds dolphin. An unknown name gives nullopt.
std::optional<Manager> fromId(const QString &name) {
    for (Manager m : managers())
        if (id(m) == name.toLower())
            return m;
    return std::nullopt;
}

QString label(Manager m) {
    switch (m) {
    case Manager::dolphin:
        return u"Dolphin (KDE)"_s;
    case Manager::nautilus:
        return u"Fichiers (GNOME)"_s;
    case Manager::nemo:
        return u"Nemo (Cinnamon)"_s;
    case Manager::thunar:
        return u"Thunar (Xfce)"_s;
    }
    return {};
}

bool isInstalled(Manager m) {
    // A manager counts as installed when an executable with its id is on the PATH.
    return !QStandardPaths::findExecutable(id(m)).isEmpty();
}

bool nautilusPythonPresent() {
    // A non-empty TOBRIX_NAUTILUS_PYTHON decides on its own: "1" means present and any other value
    // means absent. Otherwise three library folders are searched recursively for the plugin
    // library.
    const QByteArray forced = qgetenv("TOBRIX_NAUTILUS_PYTHON");
    if (!forced.isEmpty())
        return forced == "1";
    for (const QString &lib : {u"/usr/lib"_s, u"/usr/lib64"_s, u"/usr/local/lib"_s}) {
        QDirIterator it(lib, {u"libnautilus-python.so"_s}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    return false;
}

QStringList mimeTypesFor(const QStringList &extensions) {
    static const QMimeDatabase db;
    QStringList types;
    QSet<QString> seen;
    for (const QString &ext : extensions) {
        // Looks up the types for a made-up file name such as x.jpg. The default type returned for
        // unknown names is skipped. Each type is kept once, in the order it is first seen.
        for (const QMimeType &t : db.mimeTypesForFileName(u"x."_s + ext)) {
            if (t.isDefault() || seen.contains(t.name()))
                continue;
            seen.insert(t.name());
            types << t.name();
        }
    }
    return types;
}

QList<Entry> entries() {
    QList<Entry> list;
    for (const ToolDefinition &t : ToolRegistry::all()) {
        // Tools that are not ready, or that accept no extension, get no menu entry.
        if (t.status != ToolStatus::ready || t.acceptedExtensions.isEmpty())
            continue;
        const ToolDescriptor *d = nullptr;
        // Scans every descriptor and keeps the last one whose id matches. Tools with no
        // descriptor, or with a dictation descriptor, are skipped.
        for (const ToolDescriptor &candidate : ToolRegistry::descriptors())
            if (candidate.id == t.id)
                d = &candidate;
        if (!d || d->dictation)
            continue;
        Entry e;
        e.toolId = t.id;
        e.name = t.name;
        e.category = ToolCategories::title(t.category);
        e.summary = t.summary;
        e.folder = d->folderInput;
        // Folder input wins over "*". Only tools that are neither folder nor any-file tools get
        // lowercased, deduplicated extensions and their MIME types.
        e.anyFile = !e.folder && t.acceptedExtensions.contains(u"*"_s);
        if (!e.anyFile && !e.folder) {
            for (const QString &ext : t.acceptedExtensions)
                e.extensions << ext.toLower();
            e.extensions.removeDuplicates();
            e.mimeTypes = mimeTypesFor(e.extensions);
        }
        list << e;
    }
    return list;
}

QString program() {
    const QString self = QCoreApplication::applicationFilePath();
    const QFileInfo info(self);
    // The running executable is used directly when it already has the program's name. Otherwise
    // the next places checked are beside it, then ../bin, then the PATH, and finally the bare
    // name.
    if (info.fileName() == u"tobrix"_s)
        return info.absoluteFilePath();
    const QString folder = info.absolutePath();
    const QStringList candidates{folder + u"/tobrix"_s, folder + u"/../bin/tobrix"_s};
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    const QString found = QStandardPaths::findExecutable(u"tobrix"_s);
    return found.isEmpty() ? u"tobrix"_s : found;
}

QStringList command(const QString &toolId, const QString &files, const QString &program) {
    // With an empty files argument the command ends at "--", and the caller appends the paths
    // itself.
    QStringList c{program, u"run"_s, toolId, u"--notify"_s, u"--"_s};
    if (!files.isEmpty())
        c << files;
    return c;
}

bool install(Manager m, const QString &program, QString *error) {
    // The catalogue is read once per install. Dolphin files are marked executable and Nemo files
    // are not. Our existing files for the same suffix become previous, so entries of removed tools
    // are deleted.
    const QList<Entry> list = entries();
    switch (m) {
    case Manager::dolphin: {
        QMap<QString, QByteArray> files;
        for (qsizetype i = 0; i < list.size(); ++i)
            files.insert(dolphinFolder() + u'/' + ordered(int(i), list.at(i).toolId) + u".desktop"_s,
                         dolphinMenu(list.at(i), program));
        files.insert(dolphinFolder() + u'/' + ordered(999, u"autres-outils"_s) + u".desktop"_s, dolphinOthers(program));
        return writeSet(files, ours(dolphinFolder(), u".desktop"_s), true, error);
    }
    case Manager::nautilus:
        return installNautilus(list, program, error);
    case Manager::nemo: {
        QMap<QString, QByteArray> files;
        for (qsizetype i = 0; i < list.size(); ++i)
            files.insert(nemoFolder() + u'/' + ordered(int(i), list.at(i).toolId) + u".nemo_action"_s,
                         nemoAction(&list.at(i), program));
        files.insert(nemoFolder() + u'/' + ordered(999, u"autres-outils"_s) + u".nemo_action"_s,
                     nemoAction(nullptr, program));
        return writeSet(files, ours(nemoFolder(), u".nemo_action"_s), false, error);
    }
    case Manager::thunar:
        return installThunar(list, program, error);
    }
    return false;
}

void refreshInstalled(const QString &program) {
    for (Manager m : managers()) {
        QString error;
        // Only managers that already show our files are rewritten. Failures are logged, not
        // returned.
        if (status(m).integrated && !install(m, program, &error))
            qCWarning(lcDesktop) << "the file manager's menu was not rewritten:" << error;
    }
}

bool remove(Manager m, QString *error) {
    switch (m) {
    case Manager::dolphin:
        if (!removeFiles(ours(dolphinFolder(), u".desktop"_s), error))
            return false;
        pruneEmpty(dolphinFolder(), dataHome());
        return true;
    case Manager::nautilus:
        return removeNautilus(error);
    case Manager::nemo:
        if (!removeFiles(ours(nemoFolder(), u".nemo_action"_s), error))
            return false;
        pruneEmpty(nemoFolder(), dataHome());
        return true;
    case Manager::thunar:
        if (!removeThunar(error))
            return false;
        // Thunar's folder is pruned up to the config home, since its file lives there.
        pruneEmpty(QFileInfo(thunarFile()).absolutePath(), configHome());
        return true;
    }
    return false;
}

Status status(Manager m) {
    Status s;
    // installed reports whether the executable exists. integrated reports whether any of our files
    // exist, no matter which. For Thunar, the shared file counts only if it holds our actions.
    s.installed = isInstalled(m);
    switch (m) {
    case Manager::dolphin:
        s.files = ours(dolphinFolder(), u".desktop"_s);
        break;
    case Manager::nautilus:
        s.files = nautilusScripts();
        if (QFileInfo::exists(nautilusPythonFile()))
            s.files.prepend(nautilusPythonFile());
        break;
    case Manager::nemo:
        s.files = ours(nemoFolder(), u".nemo_action"_s);
        break;
    case Manager::thunar: {
        QFile file(thunarFile());
        if (file.open(QIODevice::ReadOnly) && thunarHasOurs(QString::fromUtf8(file.readAll())))
            s.files << thunarFile();
        break;
    }
    }
    s.integrated = !s.files.isEmpty();
    return s;
}

} // namespace FileActions
