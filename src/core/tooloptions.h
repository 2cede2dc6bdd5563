#pragma once

#include "optionschema.h"

#include <QJsonObject>
#include <QVariantMap>

#include <optional>

// The options of one run: named values checked against the tool's schema. Each value is of its
// option's type; an option nobody set reads as its default. Operations read them by name
// through the typed accessors. The stored form is JSON (toJson / fromJson).
//
// A record made without a schema takes any name and value as given; ToolRunner::run checks it
// against the tool's schema before the operation sees it.
class ToolOptions {
public:
    ToolOptions() = default;
    explicit ToolOptions(OptionSchema schema);

    const OptionSchema &schema() const { return m_schema; }
    bool hasSchema() const { return m_bound; }

    // Sets one option (by its name or a former one). False, with a French message in `error`,
    // for a name the schema lacks or a value that is not of the option's type; a null value
    // (or an empty one for an option without default) gives the option its default back.
    bool set(const QString &name, const QVariant &value, QString *error = nullptr);

    // The value, else the default; null for an option that is unset (or that the schema lacks).
    QVariant value(const QString &name) const;
    bool isSet(const QString &name) const { return !value(name).isNull(); }

    QString string(const QString &name) const;
    int integer(const QString &name) const;
    double number(const QString &name) const;
    bool flag(const QString &name) const;
    std::optional<int> optionalInteger(const QString &name) const;
    std::optional<QString> optionalString(const QString &name) const;
    // The editor's text.
    QString text() const { return string(QStringLiteral("text")); }

    // The values set, by name (defaults left out).
    const QVariantMap &values() const { return m_values; }

    // The values set, as a JSON object (booleans, numbers and strings).
    QJsonObject toJson() const;
    // The options stored by toJson, checked against `schema`: unknown names, values of another
    // type and choices outside the list are refused, with a French message in `error`.
    static std::optional<ToolOptions> fromJson(const OptionSchema &schema, const QJsonObject &json,
                                               QString *error = nullptr);

    // The same values checked against `schema` (see set); nothing, with `error`, on the first
    // value it refuses.
    std::optional<ToolOptions> withSchema(const OptionSchema &schema, QString *error = nullptr) const;

    bool operator==(const ToolOptions &other) const { return m_values == other.m_values; }

private:
    OptionSchema m_schema;
    bool m_bound = false;
    QVariantMap m_values;
};
