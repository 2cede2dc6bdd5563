/*
 * Turns a tool's option schema into lookups, the detail screen's controls and checked values. find
 * and byFlag match a spec's current name or flag first and fall back to aliases only when no spec
 * matches directly, so a current name never loses to another spec's former one. controls walks the
 * schema once in declaration order, folding each pairEnd into the fieldPair just before it.
 * convert is the one gate for incoming values: it clears, coerces or refuses them with a French
 * message, by the spec's type. CommonOptions builds the specs that several tool families share.
 */
#include "optionschema.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

OptionChoices OptionControl::choicesFor(const QStringList &outputExtensions) const {
    // With choicesFromOutputs the declared choices are ignored and each extension becomes one
    // choice, shown upper-cased and stored unchanged: "mp4" gives ("MP4", "mp4"). No extensions
    // gives no choices.
    if (!choicesFromOutputs)
        return choices;
    OptionChoices list;
    for (const QString &ext : outputExtensions)
        list.append({ext.toUpper(), ext});
    return list;
}

namespace OptionSchemas {

const OptionSpec *find(const OptionSchema &schema, const QString &name) {
    for (const OptionSpec &s : schema)
        if (s.name == name)
            return &s;
    // Aliases are searched in a second pass, so a spec whose current name matches wins over
    // another spec that lists the same word as a former name.
    for (const OptionSpec &s : schema)
        if (s.aliases.contains(name))
            return &s;
    return nullptr;
}

const OptionSpec *byFlag(const OptionSchema &schema, const QString &flag) {
    // Without this check, an empty flag would match the first spec that has no flag.
    if (flag.isEmpty())
        return nullptr;
    for (const OptionSpec &s : schema)
        if (s.flag == flag)
            return &s;
    for (const OptionSpec &s : schema)
        if (!s.flag.isEmpty() && s.aliases.contains(flag))
            return &s;
    return nullptr;
}

QList<OptionControl> controls(const OptionSchema &schema) {
    QList<OptionControl> out;
    for (const OptionSpec &s : schema) {
        if (s.control == ControlKind::none)
            continue;
        if (s.control == ControlKind::pairEnd) {
            // A pairEnd fills the second half of the control just emitted, only when that control
            // is a fieldPair whose second field is still empty. Otherwise it is dropped, so a
            // leading pairEnd, or a second one after a full pair, adds nothing.
            if (!out.isEmpty() && out.last().type == ControlKind::fieldPair && out.last().secondField.isEmpty()) {
                out.last().secondLabel = s.label;
                out.last().secondField = s.name;
                out.last().secondPlaceholder = s.placeholder;
            }
            continue;
        }
        OptionControl c;
        c.type = s.control;
        c.label = s.label;
        c.field = s.name;
        c.choices = s.choices;
        c.choicesFromOutputs = s.choicesFromOutputs;
        c.placeholder = s.placeholder;
        c.width = s.width;
        c.minimum = s.minimum;
        c.maximum = s.maximum;
        out << c;
    }
    return out;
}

// Joins stored values, not shown labels, because convert matches input against the stored values.
QString choiceList(const OptionChoices &choices) {
    QStringList values;
    for (const auto &choice : choices)
        values << choice.second.toString();
    return values.join(u", "_s);
}

namespace {

// Null, invalid or an empty string. A string of spaces is not empty here.
bool isEmpty(const QVariant &v) {
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Writes the message only when the caller passed somewhere to put it, and always yields nothing,
// so each refusal is a single return.
std::optional<QVariant> refuse(QString *error, const QString &message) {
    if (error)
        *error = message;
    return std::nullopt;
}

} // namespace

std::optional<QVariant> convert(const OptionSpec &opt, const QVariant &value, bool strictChoices, QString *error) {
    // Null or invalid input always clears, even for an option that has a default. An empty string
    // clears only an option whose default is null; otherwise it goes on to the type's conversion,
    // so "" for a boolean with a default gives false.
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (opt.defaultValue.isNull() && isEmpty(value))
        return QVariant();
    const bool isString = value.typeId() == QMetaType::QString;
    switch (opt.type) {
    case OptionType::boolean: {
        if (value.typeId() == QMetaType::Bool)
            return value;
        if (isString) {
            const QString s = value.toString().trimmed().toLower();
            // Only true/1 and false/0 are accepted, trimmed and in any case, plus a blank string
            // as false; any other word is refused. A non-string number maps 0 to false and
            // anything else to true.
            if (s == u"true"_s || s == u"1"_s)
                return QVariant(true);
            if (s == u"false"_s || s == u"0"_s || s.isEmpty())
                return QVariant(false);
        } else if (value.canConvert<double>()) {
            return QVariant(value.toDouble() != 0);
        }
        return refuse(error, u"L'option « %1 » attend vrai ou faux."_s.arg(opt.name));
    }
    case OptionType::integer: {
        bool ok = false;
        int v = 0;
        if (isString) {
            // QString::toInt accepts only whole numbers, so " 42 " gives 42 while "3.0" is
            // refused.
            v = value.toString().trimmed().toInt(&ok);
        } else {
            const double d = value.toDouble(&ok);
            // A non-string value must be a finite whole double no larger than 2147483647 in
            // magnitude: 3.0 gives 3, while 3.5 or 1e10 is refused.
            ok = ok && std::isfinite(d) && d == std::trunc(d) && std::abs(d) <= 2147483647.0;
            v = int(d);
        }
        if (!ok)
            return refuse(error, u"L'option « %1 » attend un nombre entier."_s.arg(opt.name));
        // The range applies only when maximum > minimum, so with both left at 0 any int passes.
        // With 1 and 100, both 0 and 101 are refused.
        if (opt.maximum > opt.minimum && (v < opt.minimum || v > opt.maximum))
            return refuse(error, u"L'option « %1 » attend un nombre entier entre %2 et %3."_s.arg(opt.name)
                                     .arg(opt.minimum)
                                     .arg(opt.maximum));
        return QVariant(v);
    }
    case OptionType::number: {
        bool ok = false;
        const double v = isString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return refuse(error, u"L'option « %1 » attend un nombre."_s.arg(opt.name));
        // !(v > 0) also refuses 0 and -0.0; NaN has already been refused above.
        if (opt.positive && !(v > 0))
            return refuse(error, u"L'option « %1 » attend un nombre positif."_s.arg(opt.name));
        return QVariant(v);
    }
    case OptionType::choice: {
        if (!isString && !value.canConvert<QString>())
            return refuse(error, u"L'option « %1 » attend un texte."_s.arg(opt.name));
        const QString s = value.toString();
        // A match returns the choice's own stored QVariant, so the result keeps that value's type
        // rather than becoming the input string.
        for (const auto &choice : opt.choices)
            if (choice.second.toString() == s)
                return choice.second;
        // A value outside the list is refused only under strictChoices and only for declared
        // choices. Output-extension choices, or a non-strict call, keep the text as given.
        if (strictChoices && !opt.choicesFromOutputs)
            return refuse(
                error, u"Valeur « %1 » invalide pour « %2 » (choix : %3)."_s.arg(s, opt.name, choiceList(opt.choices)));
        return QVariant(s);
    }
    case OptionType::text:
    case OptionType::path:
        if (!isString && value.typeId() != QMetaType::QByteArray && !value.canConvert<QString>())
            return refuse(error, u"L'option « %1 » attend un texte."_s.arg(opt.name));
        // A boolean is refused even though QVariant can turn it into text, and so are maps and
        // lists. A number is accepted as its text: 12 gives "12".
        if (!isString && (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QVariantMap ||
                          value.typeId() == QMetaType::QVariantList))
            return refuse(error, u"L'option « %1 » attend un texte."_s.arg(opt.name));
        return QVariant(value.toString());
    }
    return std::nullopt;
}

} // namespace OptionSchemas

namespace CommonOptions {

// It has no choices of its own: the control takes the tool's output extensions through choicesFor,
// and convert keeps any text for it even when strict.
OptionSpec outputFormat() {
    return {.name = u"outputFormat"_s,
            .type = OptionType::choice,
            .label = u"Format"_s,
            .flag = u"format"_s,
            .valueName = u"F"_s,
            .help = u"format de sortie (mp4, png, txt…)"_s,
            .control = ControlKind::segmented,
            .choicesFromOutputs = true};
}

OptionSpec level() {
    return {.name = u"level"_s,
            .type = OptionType::choice,
            .defaultValue = u"medium"_s,
            .label = u"Niveau"_s,
            .flag = u"level"_s,
            .valueName = u"L"_s,
            .help = u"force : light, medium, strong"_s,
            .control = ControlKind::segmented,
            .choices = {{u"Léger"_s, u"light"_s}, {u"Moyen"_s, u"medium"_s}, {u"Fort"_s, u"strong"_s}}};
}

// The default is an empty string, not null, so an empty value sets it instead of clearing it. With
// no control, only the command line offers it.
OptionSpec text() {
    return {.name = u"text"_s,
            .type = OptionType::text,
            .defaultValue = QString(u""_s),
            .flag = u"text"_s,
            .valueName = u"T"_s,
            .help = u"texte principal (« - » : lu sur l'entrée standard)"_s};
}

} // namespace CommonOptions
