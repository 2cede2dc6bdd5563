/*
 * Stores named option sets per tool in the `preset` table, one row per (tool_id, name), with the
 * options as compact JSON text. save() checks the name and the options against the tool's
 * descriptor, then inserts or overwrites the row, and sends changed after a successful write.
 * list() and find() read the table directly on every call; nothing is cached in the object. load()
 * rebuilds a tool's options from a preset one key at a time and reports the keys that no longer
 * apply.
 */
#include "presetstore.h"

#include "database.h"
#include "tools/toolrunner.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QJsonObject Preset::toJson() const {
    return QJsonObject{{u"tool"_s, toolId},
                       {u"name"_s, name},
                       {u"options"_s, options},
                       {u"saved"_s, QDateTime::fromMSecsSinceEpoch(savedMs, Qt::UTC).toString(Qt::ISODate)}};
}

PresetStore::PresetStore(Defaults defaults, QObject *parent) : QObject(parent), m_db(Database::forDefaults(defaults)) {}

PresetStore::~PresetStore() = default;

namespace {

Preset presetFrom(const QSqlQuery &q) {
    // Columns are read by position, so every SELECT that feeds this lists tool_id, name, options
    // and saved_ms in that order. Options text that does not parse gives an empty object.
    return Preset{q.value(0).toString(), q.value(1).toString(),
                  QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object(), q.value(3).toLongLong()};
}

} // namespace

QList<Preset> PresetStore::list(const QString &toolId) const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // An empty toolId lists every tool's presets, sorted by tool and then name. A closed database
    // or a failed query gives an empty list.
    const bool ok =
        toolId.isEmpty()
            ? Database::exec(q, u"SELECT tool_id, name, options, saved_ms FROM preset ORDER BY tool_id, name"_s)
            : Database::exec(q,
                             u"SELECT tool_id, name, options, saved_ms FROM preset WHERE tool_id = ?"
                             " ORDER BY name"_s,
                             {toolId});
    QList<Preset> presets;
    while (ok && q.next())
        presets << presetFrom(q);
    return presets;
}

std::optional<Preset> PresetStore::find(const QString &toolId, const QString &name) const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, u"SELECT tool_id, name, options, saved_ms FROM preset WHERE tool_id = ? AND name = ?"_s,
                        {toolId, name}) ||
        !q.next())
        return std::nullopt;
    return presetFrom(q);
}

// The values of the tool's option named or aliased "preset", in lower case. save() refuses a
// preset name equal to one of them.
QStringList PresetStore::reservedNames(const ToolDescriptor &descriptor) {
    QStringList names;
    for (const OptionSpec &option : descriptor.schema()) {
        if (option.flag != u"preset"_s && !option.aliases.contains(u"preset"_s))
            continue;
        OptionControl view;
        view.choices = option.choices;
        view.choicesFromOutputs = option.choicesFromOutputs;
        for (const auto &choice : view.choicesFor(descriptor.outputExtensions))
            names << choice.second.toString().toLower();
    }
    return names;
}

bool PresetStore::save(const QString &toolId, const QString &name, const ToolOptions &options, QString *error) {
    const auto refuse = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const ToolDescriptor *d = ToolRunner::descriptor(toolId);
    if (!d)
        return refuse(u"Outil inconnu : %1 (tobrix list donne la liste)."_s.arg(toolId));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return refuse(u"Donnez un nom au préréglage."_s);
    if (trimmed.size() > kMaxNameLength)
        return refuse(u"Nom de préréglage trop long (%1 caractères au plus)."_s.arg(kMaxNameLength));
    // Besides ':' any character of the Other_Control category is refused.
    if (trimmed.contains(u':') ||
        std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return refuse(u"Le nom d'un préréglage ne peut contenir ni « : » ni caractère de contrôle."_s);
    // The comparison ignores case: "Web" is refused when "web" is a --preset value.
    if (reservedNames(*d).contains(trimmed.toLower()))
        return refuse(u"« %1 » est déjà une valeur de l'option --preset de « %2 » : choisissez un autre nom."_s.arg(
            trimmed, d->name));
    // Checked against the tool's schema; the secure fields (passwords) never reach the stores.
    QString why;
    // The options are validated against the schema before anything is removed or written. The
    // message from withSchema is passed back unchanged.
    const auto checked = options.withSchema(d->schema(), &why);
    if (!checked)
        return refuse(why);
    QJsonObject json = checked->toJson();
    for (const OptionSpec &option : d->schema())
        if (option.control == ControlKind::secureField)
            json.remove(option.name);
    // The editor's text is what a run works on, not a way of working.
    if (d->text != TextInput::none)
        json.remove(u"text"_s);
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    // ready() is checked first, so no write is attempted on a database that is not usable. The
    // conflict clause overwrites options and saved_ms of an existing preset of the same name.
    const bool saved = m_db->ready() && m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q,
                              u"INSERT INTO preset (tool_id, name, options, saved_ms) VALUES (?, ?, ?, ?)"
                              " ON CONFLICT (tool_id, name) DO UPDATE SET options = excluded.options,"
                              " saved_ms = excluded.saved_ms"_s,
                              {toolId, trimmed, text, QDateTime::currentMSecsSinceEpoch()});
    });
    if (!saved)
        return refuse(u"Préréglage non enregistré : %1"_s.arg(m_db->writeProblem()));
    Q_EMIT changed();
    return true;
}

bool PresetStore::remove(const QString &toolId, const QString &name, QString *error) {
    int removed = 0;
    const bool written = m_db->ready() && m_db->write([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!Database::exec(q, u"DELETE FROM preset WHERE tool_id = ? AND name = ?"_s, {toolId, name}))
            return false;
        // Zero affected rows means the preset did not exist. This is reported apart from a failed
        // write, and in neither case is changed sent.
        removed = q.numRowsAffected();
        return true;
    });
    if (!written) {
        if (error)
            *error = u"Préréglage non supprimé : %1"_s.arg(m_db->writeProblem());
        return false;
    }
    if (removed == 0) {
        if (error)
            *error = u"Aucun préréglage « %1 » pour %2."_s.arg(name, toolId);
        return false;
    }
    Q_EMIT changed();
    return true;
}

LoadedPreset PresetStore::load(const ToolDescriptor &descriptor, const Preset &preset) {
    // Starts from the tool's default options, so keys missing from the preset keep their defaults.
    LoadedPreset loaded{ToolRunner::optionsFor(descriptor.id), {}, {}};
    const OptionSchema schema = descriptor.schema();
    for (auto it = preset.options.constBegin(); it != preset.options.constEnd(); ++it) {
        // One value at a time, with the stored form's own checks (type, choices).
        const auto one = ToolOptions::fromJson(schema, QJsonObject{{it.key(), it.value()}});
        if (!one) {
            loaded.dropped << it.key();
            continue;
        }
        for (auto v = one->values().cbegin(); v != one->values().cend(); ++v)
            loaded.options.set(v.key(), *v);
    }
    if (!loaded.dropped.isEmpty())
        loaded.notice = u"Préréglage « %1 » : certaines options ne s'appliquent plus à cet outil (%2) ; les autres "
                        "sont chargées."_s.arg(preset.name, loaded.dropped.join(u", "_s));
    return loaded;
}
