/*
 * Stores one run's option values. When a schema is bound, each value is checked against it, unset
 * options read as their defaults, and values convert to and from JSON. A record without a schema
 * stores names and values verbatim and returns them as stored. withSchema replays such a record
 * through set to produce a bound, checked copy.
 */
#include "tooloptions.h"

#include <QJsonValue>

using namespace Qt::Literals::StringLiterals;

// Only this constructor marks the record bound; the default one leaves the schema empty and
// unbound.
ToolOptions::ToolOptions(OptionSchema schema) : m_schema(std::move(schema)), m_bound(true) {}

bool ToolOptions::set(const QString &name, const QVariant &value, QString *error) {
    // Unbound: nothing is checked, and even a null value is stored.
    if (!m_bound) {
        m_values.insert(name, value);
        return true;
    }
    const OptionSpec *opt = OptionSchemas::find(m_schema, name);
    if (!opt) {
        if (error)
            *error = u"Option inconnue : « %1 »."_s.arg(name);
        return false;
    }
    const auto converted = OptionSchemas::convert(*opt, value, false, error);
    if (!converted)
        return false;
    // A null result drops the entry so value() falls back to the default. Values are stored under
    // the spec's name, so a value set through a former name lands on the current one.
    if (converted->isNull())
        m_values.remove(opt->name);
    else
        m_values.insert(opt->name, *converted);
    return true;
}

QVariant ToolOptions::value(const QString &name) const {
    if (!m_bound)
        return m_values.value(name);
    const OptionSpec *opt = OptionSchemas::find(m_schema, name);
    if (!opt)
        return {};
    const auto it = m_values.constFind(opt->name);
    if (it != m_values.constEnd())
        return *it;
    // A text reads as empty rather than absent: the sheet's fields show it as is.
    if (opt->defaultValue.isNull() && (opt->type == OptionType::text || opt->type == OptionType::path))
        return QString(u""_s);
    return opt->defaultValue;
}

QString ToolOptions::string(const QString &name) const {
    return value(name).toString();
}

int ToolOptions::integer(const QString &name) const {
    const QVariant v = value(name);
    // A string value is trimmed before parsing: " 42 " gives 42, while "abc" gives 0.
    return v.typeId() == QMetaType::QString ? v.toString().trimmed().toInt() : v.toInt();
}

double ToolOptions::number(const QString &name) const {
    return value(name).toDouble();
}

bool ToolOptions::flag(const QString &name) const {
    return value(name).toBool();
}

std::optional<int> ToolOptions::optionalInteger(const QString &name) const {
    const QVariant v = value(name);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const int i = v.typeId() == QMetaType::QString ? v.toString().trimmed().toInt(&ok) : v.toInt(&ok);
    // Unlike integer(), an unparsable value gives nothing rather than 0: "abc" yields nullopt, "
    // 7" yields 7.
    return ok ? std::optional(i) : std::nullopt;
}

std::optional<QString> ToolOptions::optionalString(const QString &name) const {
    const QVariant v = value(name);
    return v.isNull() ? std::nullopt : std::optional(v.toString());
}

QJsonObject ToolOptions::toJson() const {
    QJsonObject json;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        json.insert(it.key(), QJsonValue::fromVariant(*it));
    return json;
}

std::optional<ToolOptions> ToolOptions::fromJson(const OptionSchema &schema, const QJsonObject &json, QString *error) {
    ToolOptions options(schema);
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const OptionSpec *opt = OptionSchemas::find(schema, it.key());
        // Writes the message when the caller asked for one, and yields nullopt for the enclosing
        // return.
        auto refuse = [error](const QString &message) {
            if (error)
                *error = message;
            return std::nullopt;
        };
        if (!opt)
            return refuse(u"Option inconnue : « %1 »."_s.arg(it.key()));
        // The stored form keeps each value in its JSON type: "80" is no integer, 1 no boolean.
        const QJsonValue v = it.value();
        bool typed = true;
        switch (opt->type) {
        case OptionType::boolean:
            typed = v.isBool();
            break;
        case OptionType::integer:
        case OptionType::number:
            // JSON holds every number as a double, so both integer and number options accept any
            // JSON number here; convert does the rest.
            typed = v.isDouble();
            break;
        case OptionType::choice:
            typed = v.isString() || v.isDouble();
            break;
        case OptionType::text:
        case OptionType::path:
            typed = v.isString();
            break;
        }
        // A JSON null passes for any type; if convert turns it into null, the option is not stored
        // and keeps its default.
        if (v.isNull())
            typed = true;
        if (!typed)
            return refuse(u"L'option « %1 » n'a pas le bon type."_s.arg(it.key()));
        const auto converted = OptionSchemas::convert(*opt, v.toVariant(), true, error);
        if (!converted)
            return std::nullopt;
        if (!converted->isNull())
            options.m_values.insert(opt->name, *converted);
    }
    return options;
}

std::optional<ToolOptions> ToolOptions::withSchema(const OptionSchema &schema, QString *error) const {
    ToolOptions options(schema);
    // Each value goes through set, so names are resolved and values converted exactly as in a
    // single call; the first refusal aborts with set's message.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (!options.set(it.key(), *it, error))
            return std::nullopt;
    return options;
}
