#pragma once

#include "toolengine.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The fields of ToolOptions as one table: the name views and tools use, the type, the command
// line's flag and its description. The QML round trip, the option controls and the command line
// all go through it, so a field is described once.
namespace OptionFields {

enum class Type {
    text,            // QString
    optionalText,    // std::optional<QString>; an empty value clears it
    integer,         // int
    optionalInteger, // std::optional<int>; an empty value clears it
    number,          // double
    boolean,         // bool; a flag without a value on the command line
};

struct Field {
    QString name; // as ToolOptions names it ("outputFormat")
    Type type;
    QString flag;        // command-line flag without the dashes ("format"); empty: none
    QString valueName;   // the flag's value in the help ("F")
    QString description; // French, for the command line's help
    QVariant (*get)(const ToolOptions &);
    // Stores a value already of the field's type (see convert).
    void (*set)(ToolOptions &, const QVariant &);
};

// Every field, in declaration order.
const QList<Field> &all();
const Field *find(const QString &name);
const Field *byFlag(const QString &flag);

// `value` as the field's type: an int for integers, a double for numbers, a bool for booleans,
// a string for texts, null to clear an optional field. Nothing when it does not convert
// ("abc" for an integer, a number below or equal to zero for the interval).
std::optional<QVariant> convert(const Field &field, const QVariant &value);

// Every field under its name; absent optionals are null.
QVariantMap toVariant(const ToolOptions &options);
// Sets one field; false when the name is unknown or the value does not convert.
bool apply(ToolOptions &options, const QString &name, const QVariant &value);
// The defaults, then every entry of `map` through apply.
ToolOptions fromVariant(const QVariantMap &map);

} // namespace OptionFields
