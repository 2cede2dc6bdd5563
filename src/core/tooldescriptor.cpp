#include "tooldescriptor.h"

QList<QPair<QString, QVariant>> OptionControl::choicesFor(const ToolDefinition &tool) const {
    if (!choicesFromOutputs)
        return choices;
    QList<QPair<QString, QVariant>> list;
    for (const QString &ext : tool.outputExtensions)
        list.append({ext.toUpper(), ext});
    return list;
}

QStringList ToolDescriptor::fields() const {
    QStringList out;
    auto add = [&out](const QString &field) {
        if (!field.isEmpty() && !out.contains(field))
            out << field;
    };
    if (text != TextInput::none)
        add(QStringLiteral("text"));
    for (const OptionControl &c : controls) {
        add(c.field);
        add(c.secondField);
    }
    for (const QString &f : extraFields)
        add(f);
    return out;
}

namespace Controls {

namespace {

OptionControl make(OptionControl::Type type, const QString &label, const QString &field) {
    OptionControl c;
    c.type = type;
    c.label = label;
    c.field = field;
    return c;
}

} // namespace

OptionControl segmented(const QString &label, const QString &field, Choices choices) {
    OptionControl c = make(OptionControl::Type::segmented, label, field);
    c.choices = std::move(choices);
    return c;
}

OptionControl menu(const QString &label, const QString &field, Choices choices) {
    OptionControl c = make(OptionControl::Type::menu, label, field);
    c.choices = std::move(choices);
    return c;
}

OptionControl field(const QString &label, const QString &field, const QString &placeholder, int width) {
    OptionControl c = make(OptionControl::Type::field, label, field);
    c.placeholder = placeholder;
    c.width = width;
    return c;
}

OptionControl secureField(const QString &label, const QString &field, const QString &placeholder) {
    OptionControl c = make(OptionControl::Type::secureField, label, field);
    c.placeholder = placeholder;
    return c;
}

OptionControl numberField(const QString &label, const QString &field, const QString &placeholder, int width) {
    OptionControl c = make(OptionControl::Type::numberField, label, field);
    c.placeholder = placeholder;
    c.width = width;
    return c;
}

OptionControl fieldPair(const QString &label, const QString &field, const QString &placeholder,
                        const QString &secondLabel, const QString &secondField, const QString &secondPlaceholder) {
    OptionControl c = make(OptionControl::Type::fieldPair, label, field);
    c.placeholder = placeholder;
    c.secondLabel = secondLabel;
    c.secondField = secondField;
    c.secondPlaceholder = secondPlaceholder;
    return c;
}

OptionControl toggle(const QString &label, const QString &field) {
    return make(OptionControl::Type::toggle, label, field);
}

OptionControl stepper(const QString &label, const QString &field, int minimum, int maximum) {
    OptionControl c = make(OptionControl::Type::stepper, label, field);
    c.minimum = minimum;
    c.maximum = maximum;
    return c;
}

OptionControl outputFormat() {
    OptionControl c = make(OptionControl::Type::segmented, QStringLiteral("Format"), QStringLiteral("outputFormat"));
    c.choicesFromOutputs = true;
    return c;
}

OptionControl level() {
    return segmented(QStringLiteral("Niveau"), QStringLiteral("level"),
                     {{QStringLiteral("Léger"), QStringLiteral("light")},
                      {QStringLiteral("Moyen"), QStringLiteral("medium")},
                      {QStringLiteral("Fort"), QStringLiteral("strong")}});
}

} // namespace Controls
