#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// What one option of a tool holds.
enum class OptionType {
    boolean, // a flag without a value on the command line
    integer, // whole number, within [minimum, maximum] when maximum > minimum
    number,  // finite decimal number, above zero when `positive`
    choice,  // one of `choices` (or of the tool's output extensions)
    text,
    path,
};

// How the detail screen shows an option. `none`: the command line takes it, the sheet shows
// nothing; `pairEnd`: the second field of the `fieldPair` declared just before it.
enum class ControlKind { none, segmented, menu, field, secureField, numberField, fieldPair, pairEnd, toggle, stepper };

using OptionChoices = QList<QPair<QString, QVariant>>; // shown text -> stored value

// One option of a tool, declared with the tool: the stored name and type, the default, how the
// sheet shows it and how the command line spells and explains it.
struct OptionSpec {
    QString name{}; // the stored key ("quality")
    OptionType type = OptionType::text;
    QVariant defaultValue{}; // null: unset until given (an empty value clears it again)
    QString label{};         // French, as the sheet shows it; also the --help text
    QString flag{};          // command-line flag without dashes; empty: none
    QString valueName{};     // the flag's value in the help ("F"); empty for a boolean
    QString help{};          // the --help text of an option the sheet does not show
    ControlKind control = ControlKind::none;
    OptionChoices choices{};         // choice options
    bool choicesFromOutputs = false; // the choices are the tool's output extensions
    QString placeholder{};
    int width = 0;   // points; 0: flexible
    int minimum = 0; // integers: checked when maximum > minimum; also the stepper's range
    int maximum = 0;
    bool positive = false; // numbers: strictly above zero
    QStringList aliases{}; // former names and flags, still accepted
};

using OptionSchema = QList<OptionSpec>;

// The control of a tool's detail screen, as the views read it: one option, or two for a pair.
struct OptionControl {
    using Type = ControlKind;
    Type type = Type::field;
    QString label;
    QString field;
    OptionChoices choices;
    bool choicesFromOutputs = false;
    QString placeholder;
    int width = 0;
    QString secondLabel;
    QString secondField;
    QString secondPlaceholder;
    int minimum = 0; // stepper range
    int maximum = 0;

    // The choices for a tool with these output extensions (the outputs, upper-case, when
    // choicesFromOutputs).
    OptionChoices choicesFor(const QStringList &outputExtensions) const;
};

namespace OptionSchemas {

// The spec named `name` (or formerly called so); null when the schema has none.
const OptionSpec *find(const OptionSchema &schema, const QString &name);
// The spec whose command-line flag (or a former one) is `flag`.
const OptionSpec *byFlag(const OptionSchema &schema, const QString &flag);

// The sheet's controls, in declaration order (a fieldPair takes the pairEnd after it).
QList<OptionControl> controls(const OptionSchema &schema);

// `value` as the spec's type. Null when it clears the option (null, or empty for an option with
// no default). Nothing, with a French message in `error`, when it does not convert. A choice
// outside the choices is kept as text unless `strictChoices`.
std::optional<QVariant> convert(const OptionSpec &spec, const QVariant &value, bool strictChoices,
                                QString *error = nullptr);

// The stored values of a choice, comma-separated ("light, medium, strong").
QString choiceList(const OptionChoices &choices);

} // namespace OptionSchemas

// Shared option specs, for the options several families take alike.
namespace CommonOptions {

// "Format": the tool's output extensions, stored as outputFormat (--format).
OptionSpec outputFormat();
// "Niveau": Léger / Moyen / Fort, stored as level (--level), medium by default.
OptionSpec level();
// The editor's text (--text; "-" reads standard input).
OptionSpec text();

} // namespace CommonOptions
