/*
 * Implements `tobrix presets` (listing, saving and removing presets held in PresetStore) and
 * resolves the value given to a tool's preset flag into stored options. presets picks the verb
 * from the first word; save reads its options exactly as `tobrix run` reads them, through parseRun
 * and then checkOptions, before storing them. Each function builds a fresh store from Defaults(),
 * so nothing is kept between calls. A failure writes its sentence to standard error and, with
 * --json, an error object with a kind to standard output.
 */
#include "automation.h"
#include "clicommands.h"

#include "platform/defaults.h"
#include "stores/presetstore.h"
#include "tools/toolrunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace PresetFlag {

// Three outcomes: an outer nullopt means refusal, with the reason in *error; an empty inner value
// means the word is no preset and stays the tool's own option value; a filled one carries a stored
// preset's options and notice. Order matters: a reserved word of the tool's own flag wins over a
// stored preset of the same name, and a stored preset wins over free text.
std::optional<std::optional<Named>> resolve(const ToolDescriptor &descriptor, const QString &value, QString *error) {
    const OptionSpec *own = OptionSchemas::byFlag(descriptor.schema(), kPresetFlag);
    // Compared in lower case, so "Auto" and "auto" match the same reserved word.
    if (own && PresetStore::reservedNames(descriptor).contains(value.toLower()))
        return std::optional<Named>();
    const PresetStore store{Defaults()};
    if (const auto preset = store.find(descriptor.id, value)) {
        const LoadedPreset loaded = PresetStore::load(descriptor, *preset);
        return std::optional<Named>(Named{preset->name, loaded.options, loaded.notice});
    }
    // An option of free text (video-upscale's) takes any other value as before.
    if (own && own->type != OptionType::choice)
        return std::optional<Named>();
    // Reached only when nothing matched and no free-text option can take the value: the message
    // either suggests `presets save` or lists the tool's existing names.
    QStringList names;
    for (const Preset &p : store.list(descriptor.id))
        names << p.name;
    *error = names.isEmpty() ? u"Aucun préréglage « %1 » pour « %2 » (tobrix presets save %3 NOM [options] en "
                               "crée un)."_s.arg(value, descriptor.name, descriptor.id)
                             : u"Aucun préréglage « %1 » pour « %2 » (préréglages : %3)."_s.arg(value, descriptor.name,
                                                                                                names.join(u", "_s));
    return std::nullopt;
}

} // namespace PresetFlag

namespace Commands {

namespace {

// An array is printed as an array document; any other value goes through toObject.
int printJson(const QJsonValue &value) {
    out() << (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                 .toJson(QJsonDocument::Indented);
    out().flush();
    return kSuccess;
}

// A failure: its sentence on standard error and, with --json, {"error": …} on standard output.
int failed(bool json, const QString &kind, const QString &message, int status) {
    err() << message << '\n';
    err().flush();
    if (json)
        printJson(QJsonObject{{u"error"_s, QJsonObject{{u"kind"_s, kind}, {u"message"_s, message}}}});
    return status;
}

// Writes each option as key=value in the object's key order, e.g. {"scale":2,"format":"png"} gives
// "format=png, scale=2"; an empty object gives the default-values text.
QString optionsText(const QJsonObject &options) {
    QStringList parts;
    for (auto it = options.constBegin(); it != options.constEnd(); ++it)
        parts << it.key() + u'=' + it.value().toVariant().toString();
    return parts.isEmpty() ? u"(valeurs par défaut)"_s : parts.join(u", "_s);
}

// Takes at most one tool id; a second word or any word starting with '-' other than --json is
// refused.
int listPresets(const QStringList &args) {
    bool json = false;
    QString toolId;
    for (const QString &a : args) {
        if (a == u"--json"_s)
            json = true;
        else if (a.startsWith(u'-') || !toolId.isEmpty())
            return usageError(u"Argument inattendu pour « presets » : %1"_s.arg(a));
        else
            toolId = a;
    }
    // An empty id skips the check and is passed to list as is; the empty-list message then names
    // no tool.
    if (!toolId.isEmpty() && !ToolRunner::descriptor(toolId))
        return failed(json, u"usage"_s, u"Outil inconnu : %1 (tobrix list donne la liste)"_s.arg(toolId), kUsage);
    const QList<Preset> presets = PresetStore(Defaults()).list(toolId);
    if (json) {
        QJsonArray array;
        for (const Preset &p : presets)
            array << p.toJson();
        return printJson(array);
    }
    if (presets.isEmpty())
        out() << (toolId.isEmpty() ? u"Aucun préréglage enregistré."_s
                                   : u"Aucun préréglage enregistré pour %1."_s.arg(toolId))
              << '\n';
    // Columns are padded to 24 characters; leftJustified does not cut longer ids or names, so
    // those push the row out.
    for (const Preset &p : presets)
        out() << p.toolId.leftJustified(24) << u' ' << p.name.leftJustified(24) << u' ' << optionsText(p.options)
              << '\n';
    out().flush();
    return kSuccess;
}

// --json is found anywhere, but the tool and the name must be the first two words and must not
// start with '-'.
int savePreset(const QStringList &args) {
    const bool json = args.contains(u"--json"_s);
    if (args.size() < 2 || args.at(0).startsWith(u'-') || args.at(1).startsWith(u'-'))
        return usageError(u"Utilisation : tobrix presets save OUTIL NOM [options]"_s);
    const QString toolId = args.at(0);
    const QString name = args.at(1);
    const auto tool = ToolRegistry::tool(toolId);
    if (!tool || !ToolRunner::descriptor(toolId))
        return failed(json, u"usage"_s, u"Outil inconnu : %1 (tobrix list donne la liste)"_s.arg(toolId), kUsage);
    // The options are read as `tobrix run` reads them (the name stands where the files would).
    QString error;
    // Putting the tool id first makes the rest parse as `tobrix run TOOL …`; a leftover positional
    // word would be taken as a file and is refused below.
    const auto req = parseRun(QStringList{toolId} + args.mid(2), &error);
    if (!req)
        return failed(json, u"usage"_s, error, kUsage);
    if (!req->files.isEmpty())
        return failed(json, u"usage"_s,
                      u"Argument inattendu : %1 (un préréglage ne garde que des options)"_s.arg(req->files.first()),
                      kUsage);
    // Queueing and help have no meaning for a stored preset.
    if (req->queue || req->help)
        return failed(json, u"usage"_s, u"Utilisation : tobrix presets save OUTIL NOM [options]"_s, kUsage);
    if (const auto bad = checkOptions(*tool, *req))
        return failed(json, u"usage"_s, *bad, kUsage);
    PresetStore store{Defaults()};
    if (!store.save(toolId, name, req->options, &error))
        return failed(json, u"refused"_s, error, kFailure);
    // Read back under the trimmed name so the printed options are those held by the store; if
    // nothing is found, an empty object is printed.
    const auto saved = store.find(toolId, name.trimmed());
    if (json)
        return printJson(saved ? saved->toJson() : QJsonObject());
    out() << u"Préréglage « %1 » enregistré pour %2 : %3"_s.arg(name.trimmed(), tool->name,
                                                                optionsText(saved ? saved->options : QJsonObject()))
          << '\n';
    out().flush();
    return kSuccess;
}

// Exactly two words must remain once every --json is dropped; words starting with '-' are not
// refused and count as tool or name.
int removePreset(const QStringList &args) {
    const bool json = args.contains(u"--json"_s);
    QStringList positional;
    for (const QString &a : args)
        if (a != u"--json"_s)
            positional << a;
    if (positional.size() != 2)
        return usageError(u"Utilisation : tobrix presets remove OUTIL NOM"_s);
    QString error;
    if (!PresetStore(Defaults()).remove(positional.at(0), positional.at(1), &error))
        return failed(json, u"notFound"_s, error, kFailure);
    if (json)
        return printJson(
            QJsonObject{{u"removed"_s, QJsonObject{{u"tool"_s, positional.at(0)}, {u"name"_s, positional.at(1)}}}});
    out() << u"Préréglage « %1 » supprimé."_s.arg(positional.at(1)) << '\n';
    out().flush();
    return kSuccess;
}

} // namespace

// Any first word other than save or remove, including none, lists presets with all the arguments,
// so `tobrix presets TOOL` lists that tool's presets.
int presets(const QStringList &args) {
    if (args.value(0) == u"save"_s)
        return savePreset(args.mid(1));
    if (args.value(0) == u"remove"_s)
        return removePreset(args.mid(1));
    return listPresets(args);
}

} // namespace Commands
