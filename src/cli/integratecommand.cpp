// `tobrix integrate`: the tools in the file managers' right-click menus.
#include "clicommands.h"

#include "app/fileactions.h"

using namespace Qt::Literals::StringLiterals;

namespace Commands {

namespace {

// none remains only when no action flag was given, which integrate refuses.
enum class Action { none, install, remove, status };

// One line per manager from FileActions::managers(): installed or absent, then whether the tools
// are in its menu. The detail is the first entry of s.files for thunar and the file count for the
// others, e.g. "3 fichiers".
int printStatus() {
    for (FileActions::Manager m : FileActions::managers()) {
        const FileActions::Status s = FileActions::status(m);
        out() << FileActions::label(m) << u" : "_s << (s.installed ? u"installé"_s : u"absent"_s) << u", "_s
              << (s.integrated
                      ? u"outils dans le menu (%1)"_s.arg(
                            FileActions::id(m) == u"thunar"_s ? s.files.first() : u"%1 fichiers"_s.arg(s.files.size()))
                      : u"pas d'outils dans le menu"_s)
              << '\n';
    }
    out().flush();
    return kSuccess;
}

} // namespace

int integrate(const QStringList &args) {
    Action action = Action::none;
    QString name;
    // Repeating the same action, as in --install --install, is accepted; a second, different
    // action makes set return false and the command refuse.
    const auto set = [&action](Action a) {
        if (action != Action::none && action != a)
            return false;
        action = a;
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        bool ok = true;
        // "--file-manager NAME" takes the next word, "--file-manager=NAME" takes the text after
        // its 15-character prefix, and a final "--file-manager" with nothing after it is refused.
        // A later name replaces an earlier one.
        if (a == u"--install"_s)
            ok = set(Action::install);
        else if (a == u"--remove"_s)
            ok = set(Action::remove);
        else if (a == u"--status"_s)
            ok = set(Action::status);
        else if (a == u"--file-manager"_s && i + 1 < args.size())
            name = args.at(++i);
        else if (a.startsWith(u"--file-manager="_s))
            name = a.mid(15);
        else if (a == u"--file-manager"_s)
            return usageError(u"L'option --file-manager attend un nom : dolphin, nautilus, nemo ou thunar."_s);
        else
            return usageError(u"Argument inattendu : %1"_s.arg(a));
        if (!ok)
            return usageError(u"Une seule action à la fois : --install, --remove ou --status."_s);
    }
    if (action == Action::none)
        return usageError(u"Indiquez --install, --remove ou --status."_s);
    // Status covers every manager and ignores any --file-manager name.
    if (action == Action::status)
        return printStatus();

    QList<FileActions::Manager> chosen;
    // A given name picks one manager; without one, removal targets every known manager, installed
    // or not, and installation only those FileActions::isInstalled reports.
    if (!name.isEmpty()) {
        const auto m = FileActions::fromId(name);
        if (!m)
            return usageError(
                u"Gestionnaire de fichiers inconnu : %1 (dolphin, nautilus, nemo ou thunar)."_s.arg(name));
        chosen << *m;
    } else if (action == Action::remove) {
        chosen = FileActions::managers();
    } else {
        for (FileActions::Manager m : FileActions::managers())
            if (FileActions::isInstalled(m))
                chosen << m;
        if (chosen.isEmpty()) {
            err() << u"Aucun gestionnaire de fichiers reconnu sur cet ordinateur (Dolphin, Nautilus, Nemo, "
                     u"Thunar) : précisez-en un avec --file-manager NOM."_s
                  << '\n';
            return kFailure;
        }
    }
    const QString program = FileActions::program();
    // Stops at the first failure, so managers earlier in the list keep the change already made.
    for (FileActions::Manager m : chosen) {
        QString error;
        const bool ok =
            action == Action::install ? FileActions::install(m, program, &error) : FileActions::remove(m, &error);
        if (!ok) {
            err() << error << '\n';
            return kFailure;
        }
        // The count printed is the size of FileActions::entries(), the same for every manager.
        if (action == Action::install)
            out() << u"%1 : %2 outils dans le menu « Tobrix »."_s.arg(FileActions::label(m))
                         .arg(FileActions::entries().size())
                  << '\n';
        else
            out() << u"%1 : outils retirés du menu."_s.arg(FileActions::label(m)) << '\n';
    }
    out().flush();
    return kSuccess;
}

} // namespace Commands
