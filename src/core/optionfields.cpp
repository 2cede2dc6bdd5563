/*
 * Describes each ToolOptions member once as a Field, holding its names, type, help text and a
 * getter and setter, so options can move between ToolOptions and a QVariantMap. convert checks and
 * normalises a raw value against the field's Type before apply hands it to the setter. fromVariant
 * applies each map entry in turn, and toVariant reads every field back. A value that fails
 * conversion is rejected, and the option keeps its previous value.
 */
#include "optionfields.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace OptionFields {

namespace {

// An empty optional becomes an invalid QVariant, which isEmpty in convert treats as empty, so
// toVariant followed by fromVariant gives nullopt back.
template <typename T> QVariant optional(const std::optional<T> &v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

// Also true for a value whose text form is empty, such as an empty string.
bool isEmpty(const QVariant &v) {
    return v.isNull() || !v.isValid() || v.toString().isEmpty();
}

// Each macro makes the getter lambda of one field from a member name.
#define TOBRIX_FIELD(member) [](const ToolOptions &o) { return QVariant::fromValue(o.member); }
#define TOBRIX_OPTIONAL(member) [](const ToolOptions &o) { return optional(o.member); }

} // namespace

// Built once, on the first call; find, byFlag and toVariant all walk this list.
const QList<Field> &all() {
    // clang-format off
    static const QList<Field> fields{
        {u"outputFormat"_s, Type::optionalText, u"format"_s, u"F"_s, u"format de sortie (mp4, png, txt…)"_s,
         TOBRIX_OPTIONAL(outputFormat),
         [](ToolOptions &o, const QVariant &v) { o.outputFormat = v.isNull() ? std::nullopt : std::optional(v.toString()); }},
        {u"quality"_s, Type::integer, u"quality"_s, u"Q"_s, u"qualité d'encodage en pourcentage"_s,
         TOBRIX_FIELD(quality), [](ToolOptions &o, const QVariant &v) { o.quality = v.toInt(); }},
        {u"resizeWidth"_s, Type::optionalInteger, u"width"_s, u"W"_s, u"largeur cible en pixels"_s,
         TOBRIX_OPTIONAL(resizeWidth),
         [](ToolOptions &o, const QVariant &v) { o.resizeWidth = v.isNull() ? std::nullopt : std::optional(v.toInt()); }},
        {u"scalePercent"_s, Type::optionalInteger, u"scale"_s, u"P"_s, u"échelle en pourcentage"_s,
         TOBRIX_OPTIONAL(scalePercent),
         [](ToolOptions &o, const QVariant &v) { o.scalePercent = v.isNull() ? std::nullopt : std::optional(v.toInt()); }},
        {u"level"_s, Type::text, u"level"_s, u"L"_s, u"force : light, medium, strong"_s,
         TOBRIX_FIELD(level), [](ToolOptions &o, const QVariant &v) { o.level = v.toString(); }},
        {u"prores"_s, Type::text, u"prores"_s, u"P"_s, u"profil ProRes : proxy, lt, 422, hq"_s,
         TOBRIX_FIELD(prores), [](ToolOptions &o, const QVariant &v) { o.prores = v.toString(); }},
        {u"intervalSeconds"_s, Type::number, u"interval"_s, u"S"_s, u"secondes entre deux images extraites"_s,
         TOBRIX_FIELD(intervalSeconds), [](ToolOptions &o, const QVariant &v) { o.intervalSeconds = v.toDouble(); }},
        {u"text"_s, Type::text, u"text"_s, u"T"_s, u"texte principal (« - » : lu sur l'entrée standard)"_s,
         TOBRIX_FIELD(text), [](ToolOptions &o, const QVariant &v) { o.text = v.toString(); }},
        {u"secondary"_s, Type::text, u"secondary"_s, u"S"_s, u"second champ (motif, nombre, langue, somme attendue…)"_s,
         TOBRIX_FIELD(secondary), [](ToolOptions &o, const QVariant &v) { o.secondary = v.toString(); }},
        {u"flagA"_s, Type::boolean, u"decode"_s, {}, u"décode au lieu d'encoder (Base64, URL)"_s,
         TOBRIX_FIELD(flagA), [](ToolOptions &o, const QVariant &v) { o.flagA = v.toBool(); }},
        {u"rangeStart"_s, Type::text, u"start"_s, u"T"_s, u"début (découpe, miniature)"_s,
         TOBRIX_FIELD(rangeStart), [](ToolOptions &o, const QVariant &v) { o.rangeStart = v.toString(); }},
        {u"rangeEnd"_s, Type::text, u"end"_s, u"T"_s, u"fin (découpe)"_s,
         TOBRIX_FIELD(rangeEnd), [](ToolOptions &o, const QVariant &v) { o.rangeEnd = v.toString(); }},
        {u"position"_s, Type::text, u"position"_s, u"P"_s, u"position du filigrane (bottom-right, center…)"_s,
         TOBRIX_FIELD(position), [](ToolOptions &o, const QVariant &v) { o.position = v.toString(); }},
        {u"preset"_s, Type::text, u"preset"_s, u"P"_s, u"préréglage (tiktok, youtube, 4k…)"_s,
         TOBRIX_FIELD(preset), [](ToolOptions &o, const QVariant &v) { o.preset = v.toString(); }},
        {u"applyDelete"_s, Type::boolean, u"apply"_s, {}, u"applique vraiment les suppressions et déplacements"_s,
         TOBRIX_FIELD(applyDelete), [](ToolOptions &o, const QVariant &v) { o.applyDelete = v.toBool(); }},
        {u"aiModel"_s, Type::text, {}, {}, {},
         TOBRIX_FIELD(aiModel), [](ToolOptions &o, const QVariant &v) { o.aiModel = v.toString(); }},
    };
    // clang-format on
    return fields;
}

#undef TOBRIX_FIELD
#undef TOBRIX_OPTIONAL

// Returns the first field with exactly that name, or nullptr.
const Field *find(const QString &name) {
    for (const Field &f : all())
        if (f.name == name)
            return &f;
    return nullptr;
}

// A field without a flag is skipped, so an empty flag never matches.
const Field *byFlag(const QString &flag) {
    for (const Field &f : all())
        if (!f.flag.isEmpty() && f.flag == flag)
            return &f;
    return nullptr;
}

// Gives the value to store, or nullopt when the value cannot be used. For the optional types, a
// null QVariant stands for an unset option, which the setters turn into nullopt.
std::optional<QVariant> convert(const Field &field, const QVariant &value) {
    switch (field.type) {
    case Type::text:
        return QVariant(value.toString());
    case Type::optionalText:
        return isEmpty(value) ? QVariant() : QVariant(value.toString());
    case Type::optionalInteger:
        if (isEmpty(value))
            return QVariant();
        [[fallthrough]];
    // Strings are trimmed and must parse in full, so " 42 " gives 42 while "4.2" or "abc" fails
    // and nullopt is returned. For optionalInteger this is reached only with a non-empty value.
    case Type::integer: {
        bool ok = false;
        const int v = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok) : value.toInt(&ok);
        return ok ? std::optional(QVariant(v)) : std::nullopt;
    }
    case Type::number: {
        bool ok = false;
        const double v =
            value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        // Intervals must be strictly positive: 0 or -1 is rejected, while 0.5 passes.
        if (field.name == u"intervalSeconds"_s && !(v > 0))
            return std::nullopt;
        return QVariant(v);
    }
    case Type::boolean:
        return QVariant(value.toBool());
    }
    return std::nullopt;
}

// Every field gets a key, unset optionals included, which are stored as an invalid QVariant.
QVariantMap toVariant(const ToolOptions &options) {
    QVariantMap map;
    for (const Field &f : all())
        map.insert(f.name, f.get(options));
    return map;
}

// False for an unknown name or a value that convert refuses; options changes only on success.
bool apply(ToolOptions &options, const QString &name, const QVariant &value) {
    const Field *field = find(name);
    if (!field)
        return false;
    const auto converted = convert(*field, value);
    if (!converted)
        return false;
    field->set(options, *converted);
    return true;
}

// Starts from a default ToolOptions. Unknown keys and refused values are dropped without notice,
// so those options keep their defaults.
ToolOptions fromVariant(const QVariantMap &map) {
    ToolOptions options;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        apply(options, it.key(), it.value());
    return options;
}

} // namespace OptionFields
