#include "tooltables.h"

#include "core/toolregistry.h"
#include "tools/toolrunner.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ToolTables {

namespace {

TextInput textInput(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    return d ? d->text : TextInput::none;
}

} // namespace

const QSet<QString> &textToolIDs() {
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
    if (takesFolders(tool) || file.kind == FileKind::folder)
        return takesFolders(tool) && file.kind == FileKind::folder;
    if (tool.acceptedExtensions == QStringList{u"*"_s})
        return true;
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
    if (tool.status == ToolStatus::soon)
        return false;
    if (isRunning)
        return false;
    const bool anyCompatible = !compatibleFiles(tool, pending).isEmpty();
    if (takesFolders(tool))
        return anyCompatible;
    switch (textInput(tool)) {
    case TextInput::optional:
        return true;
    case TextInput::required:
        if (!options.text().isEmpty())
            return true;
        if (tool.acceptedExtensions.isEmpty())
            return false;
        return anyCompatible;
    case TextInput::none:
        break;
    }
    if (tool.acceptedExtensions.isEmpty())
        return true;
    return anyCompatible;
}

QString textLabel(const ToolDefinition &tool) {
    if (const ToolDescriptor *d = ToolRunner::descriptor(tool.id); d && !d->textLabel.isEmpty())
        return d->textLabel;
    if (textInput(tool) != TextInput::none && !tool.acceptedExtensions.isEmpty())
        return u"Texte (ou déposez un fichier ci-dessus)"_s;
    return u"Texte"_s;
}

QStringList sections(const ToolDefinition &tool) {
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
        c.choices = c.choicesFor(tool.outputExtensions);
    }
    return out;
}

QVariant shownChoice(const OptionControl &control, const ToolOptions &options, const ToolDefinition &tool) {
    const QVariant value = options.value(control.field);
    // The format shows what was asked for, else the tool's first output.
    if (control.choicesFromOutputs) {
        if (!value.isNull())
            return value;
        return tool.outputExtensions.isEmpty() ? QVariant() : QVariant(tool.outputExtensions.first());
    }
    for (const auto &choice : control.choicesFor(tool.outputExtensions))
        if (choice.second == value)
            return value;
    return {};
}

QList<ToolDefinition> suggestions(const QList<DroppedFile> &files) {
    if (files.isEmpty())
        return {};
    QList<ToolDefinition> list;
    QSet<QString> seen;
    bool anyFile = false;
    for (const DroppedFile &file : files) {
        if (file.kind == FileKind::folder) {
            for (const ToolDefinition &t : ToolRegistry::all()) {
                if (!seen.contains(t.id) && ToolTables::takesFolders(t)) {
                    seen.insert(t.id);
                    list << t;
                }
            }
            continue;
        }
        anyFile = true;
        const QString ext = file.ext.toLower();
        for (const ToolDefinition &t : ToolRegistry::all()) {
            if (!seen.contains(t.id) && t.acceptedExtensions.contains(ext)) {
                seen.insert(t.id);
                list << t;
            }
        }
    }
    // The fingerprint is offered for any file; a folder has none.
    if (anyFile && !seen.contains(QStringLiteral("hash-generator")))
        if (const auto hash = ToolRegistry::tool(QStringLiteral("hash-generator")))
            list << *hash;
    std::stable_sort(list.begin(), list.end(), [](const ToolDefinition &a, const ToolDefinition &b) {
        if (a.status != b.status)
            return a.status == ToolStatus::ready;
        // Plain UTF-16 code-unit order, as the catalog's names are compared everywhere else.
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return list;
}

} // namespace ToolTables
