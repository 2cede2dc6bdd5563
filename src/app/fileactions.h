#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The tools in the file managers' right-click menus: entries generated from the catalogue (one per
// tool that takes files, never written by hand), grouped under "Tobrix" and then by category, each
// offered only for selections whose types the tool accepts, and a last "Autres outils…" that opens
// the window with the selection dropped. An entry runs `tobrix run TOOL --notify -- FILES`: into
// the window's queue when a window runs, else here with a desktop notification at the end.
//
// Each file manager has its own form: Dolphin's service menus, a Nautilus extension in Python
// (scripts when nautilus-python is missing), Nemo's actions, Thunar's custom actions merged into
// the user's uca.xml. Removal leaves no trace: every file written is ours alone, and uca.xml loses
// exactly what was added (the file goes when it did not exist before).
namespace FileActions {

enum class Manager { dolphin, nautilus, nemo, thunar };

const QList<Manager> &managers();
// "dolphin", "nautilus", "nemo", "thunar": `--file-manager NAME` and the settings' keys.
QString id(Manager m);
std::optional<Manager> fromId(const QString &id);
// The name the settings show.
QString label(Manager m);
// The file manager's program is on this computer.
bool isInstalled(Manager m);

// One menu entry: a tool that takes files, with the types it accepts.
struct Entry {
    QString toolId;
    QString name;
    QString category; // the category's title
    QString summary;
    QStringList extensions; // lower case, without the dot; empty for any file or a folder
    QStringList mimeTypes;  // from the extensions, through the MIME database
    bool anyFile = false;
    bool folder = false;
};

// Every tool of the catalogue a selection of files can start, in the catalogue's order. Tools
// without files, tools not built yet and dictation are left out.
QList<Entry> entries();
// The MIME types of files with these extensions ("pdf" → application/pdf), without repeats.
QStringList mimeTypesFor(const QStringList &extensions);

// The `tobrix` program the entries start: this program when it is `tobrix`, else the one beside
// it or in the installation's bin folder, else `tobrix` from PATH.
QString program();
// The command an entry runs, with `files` (the file manager's placeholder, such as %F).
QStringList command(const QString &toolId, const QString &files, const QString &program);

// Where a file manager's entries live, under the XDG data and config folders.
struct Status {
    bool installed = false;  // the file manager is on this computer
    bool integrated = false; // our entries are there
    QStringList files;       // our files (for Thunar: uca.xml, holding our actions)
};

// Writes (or rewrites, after an update: the catalogue may have changed) a file manager's entries.
// False with a French error when a file cannot be written.
bool install(Manager m, const QString &program, QString *error);
// Rewrites the entries of every file manager that has them, after an update (the window does at
// start): unchanged files are left alone.
void refreshInstalled(const QString &program);
// Removes them; false with a French error when a file cannot be changed.
bool remove(Manager m, QString *error);
Status status(Manager m);

// The Nautilus form: nautilus-python is present (its extension folder exists on this computer).
bool nautilusPythonPresent();

} // namespace FileActions
