/*
 * Derives the detail sheet's rules and the drop suggestions from a tool definition and its runner
 * descriptor. These cover text input, folder input, file order, file compatibility, whether GO is
 * allowed, which input sections show, labels, notes and option choices. Most functions look up
 * ToolRunner::descriptor(tool.id) and treat a missing descriptor as no text, no folder, no
 * ordering and no options. suggestionGroups scans the whole registry for each drop. It keeps the
 * tools that take at least one dropped kind, groups them by kind and sorts each group by fit and
 * by user preference.
 */
#include "tooltables.h"

#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "tools/toolrunner.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ToolTables {

namespace {

TextInput textInput(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    // A tool without a descriptor takes no text.
    return d ? d->text : TextInput::none;
}

} // namespace

const QSet<QString> &textToolIDs() {
    // Built once, on first call, from the runner's descriptors; the set is kept for the rest of
    // the program.
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (const ToolDescriptor &d : ToolRunner::descriptors())
            if (d.text != TextInput::none)
                set.insert(d.id);
        return set;
    }();
    return ids;
}

bool takesFolders(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    return d && d->folderInput;
}

bool ordersFiles(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    return d && d->orderedFiles;
}

bool isCompatible(const ToolDefinition &tool, const DroppedFile &file) {
    // Folders and folder tools only pair with each other. A folder tool refuses every file, and a
    // folder fits no file tool.
    if (takesFolders(tool) || file.kind == FileKind::folder)
        return takesFolders(tool) && file.kind == FileKind::folder;
    if (tool.acceptedExtensions == QStringList{u"*"_s})
        return true;
    // The file's extension is lowered before the lookup, so "PNG" matches an entry "png".
    return tool.acceptedExtensions.contains(file.ext.toLower());
}

QList<DroppedFile> compatibleFiles(const ToolDefinition &tool, const QList<DroppedFile> &pending) {
    QList<DroppedFile> out;
    for (const DroppedFile &f : pending)
        if (isCompatible(tool, f))
            out << f;
    return out;
}

bool canRun(const ToolDefinition &tool, bool isRunning, const ToolOptions &options, const QList<DroppedFile> &pending) {
    // The checks run in order: a "soon" tool never runs, then a busy flag blocks it, then folder
    // tools need a compatible folder, and then the text rule applies.
    if (tool.status == ToolStatus::soon)
        return false;
    if (isRunning)
        return false;
    const bool anyCompatible = !compatibleFiles(tool, pending).isEmpty();
    // A folder tool needs a compatible folder whatever its text input.
    if (takesFolders(tool))
        return anyCompatible;
    switch (textInput(tool)) {
    case TextInput::optional:
        // Optional text means GO is allowed even with nothing given.
        return true;
    case TextInput::required:
        if (!options.text().isEmpty())
            return true;
        // A required-text tool with empty text may run on a file instead. Example: with accepted
        // ["txt"], it runs only if a .txt file is pending, and never if it accepts no extensions.
        if (tool.acceptedExtensions.isEmpty())
            return false;
        return anyCompatible;
    case TextInput::none:
        break;
    }
    // A tool that takes neither text nor extensions needs no input at all.
    if (tool.acceptedExtensions.isEmpty())
        return true;
    return anyCompatible;
}

QString textLabel(const ToolDefinition &tool) {
    if (const ToolDescriptor *d = ToolRunner::descriptor(tool.id); d && !d->textLabel.isEmpty())
        return d->textLabel;
    // The drop hint appears only when the tool takes both text and files.
    if (textInput(tool) != TextInput::none && !tool.acceptedExtensions.isEmpty())
        return u"Texte (ou déposez un fichier ci-dessus)"_s;
    return u"Texte"_s;
}

QStringList sections(const ToolDefinition &tool) {
    // "soon" and "dictation" each stand alone. A folder tool shows "folder" instead of "files".
    if (tool.status == ToolStatus::soon)
        return {u"soon"_s};
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    if (d && d->dictation)
        return {u"dictation"_s};
    QStringList out;
    if (takesFolders(tool))
        out << u"folder"_s;
    else if (!tool.acceptedExtensions.isEmpty())
        out << u"files"_s;
    if (textInput(tool) != TextInput::none)
        out << u"text"_s;
    if (d && !d->controls().isEmpty())
        out << u"options"_s;
    return out;
}

QString inputNote(const ToolDefinition &tool) {
    const QStringList shown = sections(tool);
    // The note is shown only when no input section is: a tool showing "options" alone, or nothing
    // at all, still gets one.
    for (const QString &input : {u"soon"_s, u"dictation"_s, u"folder"_s, u"files"_s, u"text"_s})
        if (shown.contains(input))
            return {};
    // Tools whose id starts with "clipboard-" get the clipboard hint; any other tool gets the
    // plain GO hint.
    if (tool.id.startsWith(u"clipboard-"_s))
        return u"Cet outil travaille sur le texte du presse-papiers : copiez un texte (Ctrl+C), puis GO."_s;
    return u"Aucun fichier ni texte à fournir : GO lance l'outil."_s;
}

QString typeName(OptionControl::Type type) {
    switch (type) {
    case OptionControl::Type::segmented:
        return u"segmented"_s;
    case OptionControl::Type::menu:
        return u"menu"_s;
    case OptionControl::Type::field:
        return u"field"_s;
    case OptionControl::Type::secureField:
        return u"secureField"_s;
    case OptionControl::Type::numberField:
        return u"numberField"_s;
    case OptionControl::Type::fieldPair:
        return u"fieldPair"_s;
    case OptionControl::Type::toggle:
        return u"toggle"_s;
    case OptionControl::Type::stepper:
        return u"stepper"_s;
    // none and pairEnd have no name and fall through to an empty string.
    case OptionControl::Type::none:
    case OptionControl::Type::pairEnd:
        break;
    }
    return {};
}

QList<OptionControl> optionControls(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    if (!d)
        return {};
    QList<OptionControl> out = d->controls();
    for (OptionControl &c : out) {
        // Each control's choices are resolved against the tool's output extensions.
        c.choices = c.choicesFor(tool.outputExtensions);
    }
    return out;
}

QVariant shownChoice(const OptionControl &control, const ToolOptions &options, const ToolDefinition &tool) {
    const QVariant value = options.value(control.field);
    // The format shows what was asked for, else the tool's first output.
    if (control.choicesFromOutputs) {
        // A format control shows the stored value even if it is not among the choices, and falls
        // back to the first output, or null when the tool has none.
        if (!value.isNull())
            return value;
        return tool.outputExtensions.isEmpty() ? QVariant() : QVariant(tool.outputExtensions.first());
    }
    // Other controls show the value only when it is one of their choices; otherwise null.
    for (const auto &choice : control.choicesFor(tool.outputExtensions))
        if (choice.second == value)
            return value;
    return {};
}

namespace {

// The kind of file an extension names, as a drop of such a file would be read.
FileKind kindOfExtension(const QString &ext) {
    // The kind is whatever FileInspector reports for a local path ending in that extension.
    return FileInspector::inspect(QUrl::fromLocalFile(QStringLiteral("/x.") + ext)).kind;
}

// Whether every type the tool takes is of this kind.
bool madeFor(const ToolDefinition &tool, FileKind kind) {
    // For a folder, any tool that took it counts as made for it, so a folder tool is always an
    // exact match.
    if (kind == FileKind::folder)
        return true;
    // An empty or wildcard list is never an exact match.
    if (tool.acceptedExtensions.isEmpty() || tool.acceptedExtensions.contains(QStringLiteral("*")))
        return false;
    return std::all_of(tool.acceptedExtensions.cbegin(), tool.acceptedExtensions.cend(),
                       [kind](const QString &ext) { return kindOfExtension(ext) == kind; });
}

} // namespace

QList<SuggestionGroup> suggestionGroups(const QList<DroppedFile> &files, const SuggestionPreferences &prefs) {
    if (files.isEmpty())
        return {};
    // The kinds in drop order.
    QList<FileKind> kinds;
    for (const DroppedFile &file : files)
        if (!kinds.contains(file.kind))
            kinds << file.kind;
    const QString hashId = QStringLiteral("hash-generator");

    struct Ranked {
        ToolDefinition tool;
        int group; // index in kinds, or kinds.size() for several kinds
        bool exact;
        int order; // in the catalog
    };
    QList<Ranked> ranked;
    const QList<ToolDefinition> &all = ToolRegistry::all();
    for (int index = 0; index < all.size(); ++index) {
        const ToolDefinition &t = all.at(index);
        QList<FileKind> taken;
        for (const DroppedFile &file : files) {
            if (taken.contains(file.kind))
                continue;
            // Each tool collects the distinct kinds of dropped files it takes; a kind already
            // taken is skipped.
            const bool takes = file.kind == FileKind::folder
                                   ? takesFolders(t)
                                   // The fingerprint is offered for any file; a folder has none.
                                   : t.id == hashId || t.acceptedExtensions.contains(file.ext.toLower());
            if (takes)
                taken << file.kind;
        }
        if (taken.isEmpty())
            continue;
        // Example: kinds [image, pdf]. A tool taking only the pdf goes to group 1, and one taking
        // both goes to group 2 (kinds.size()), which sorts after the single-kind groups.
        const int group = taken.size() == 1 ? int(kinds.indexOf(taken.first())) : int(kinds.size());
        ranked << Ranked{t, group, taken.size() == 1 && madeFor(t, taken.first()), index};
    }
    // Tier 0 is an exact match, 1 a favourite or a tool used at least once, and 2 the rest.
    const auto tier = [&prefs](const Ranked &r) {
        if (r.exact)
            return 0;
        return prefs.favorites.contains(r.tool.id) || prefs.uses.value(r.tool.id) > 0 ? 1 : 2;
    };
    // Sort keys in order: group, ready status first, tier, favourite, more uses, fewer accepted
    // extensions, then catalog order. stable_sort keeps equal entries in catalog order.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked &a, const Ranked &b) {
        if (a.group != b.group)
            return a.group < b.group;
        // This comparison puts a "ready" tool before a "soon" one within the same group.
        if (a.tool.status != b.tool.status)
            return a.tool.status == ToolStatus::ready;
        if (tier(a) != tier(b))
            return tier(a) < tier(b);
        const bool favA = prefs.favorites.contains(a.tool.id);
        if (favA != prefs.favorites.contains(b.tool.id))
            return favA;
        const int usesA = prefs.uses.value(a.tool.id);
        const int usesB = prefs.uses.value(b.tool.id);
        if (usesA != usesB)
            return usesA > usesB;
        // A tool with fewer accepted extensions, and so a narrower fit, comes first.
        if (a.tool.acceptedExtensions.size() != b.tool.acceptedExtensions.size())
            return a.tool.acceptedExtensions.size() < b.tool.acceptedExtensions.size();
        return a.order < b.order;
    });
    QList<SuggestionGroup> groups;
    int current = -1;
    for (const Ranked &r : std::as_const(ranked)) {
        if (r.group != current) {
            current = r.group;
            // Ranked is sorted by group first, so each group appears once. The several-kinds group
            // has no kind (nullopt).
            groups << SuggestionGroup{r.group < kinds.size() ? std::optional(kinds.at(r.group)) : std::nullopt, {}};
        }
        groups.last().tools << r.tool;
    }
    return groups;
}

QList<ToolDefinition> suggestions(const QList<DroppedFile> &files, const SuggestionPreferences &prefs) {
    QList<ToolDefinition> list;
    // The groups are flattened in their sorted order, so the suggestions keep the same ranking.
    for (const SuggestionGroup &group : suggestionGroups(files, prefs))
        list << group.tools;
    return list;
}

} // namespace ToolTables
