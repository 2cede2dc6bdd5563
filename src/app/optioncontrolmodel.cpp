/*
 * Exposes the open tool's option controls as list rows. setTool rebuilds the rows from
 * ToolTables::optionControls and stores the tool and options under a reset, while setOptions only
 * swaps the options and reports the value roles of every row as changed. Most roles read the
 * control itself; shown, value and secondValue are computed from the current options on each read.
 * setOptions never changes the rows, so a new tool must go through setTool.
 */
#include "optioncontrolmodel.h"

#include "app/tooltables.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A field's value as the views show it; null for an unset option or a field without name.
QVariant fieldValue(const ToolOptions &options, const QString &field) {
    // A control without a second field has an empty secondField, so its secondValue is null rather
    // than a lookup of an empty key.
    if (field.isEmpty())
        return {};
    // Between two tools, the rows of the one before read the next one's options for a moment: a
    // field that schema lacks shows empty, as a text the views can always take.
    if (options.hasSchema() && !OptionSchemas::find(options.schema(), field))
        return QString(u""_s);
    return options.value(field);
}

QVariantList choiceList(const OptionControl &control) {
    QVariantList out;
    // Each choice becomes a map with "text" and "value" keys, which views read by name.
    for (const auto &[text, value] : control.choices)
        out << QVariantMap{{u"text"_s, text}, {u"value"_s, value}};
    return out;
}

} // namespace

int OptionControlModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_controls.size());
}

QVariant OptionControlModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OptionControl &c = m_controls.at(index.row());
    switch (Role(role)) {
    case TypeRole:
        return ToolTables::typeName(c.type);
    case LabelRole:
        return c.label;
    case FieldRole:
        return c.field;
    case ChoicesRole:
        return choiceList(c);
    case PlaceholderRole:
        return c.placeholder;
    case WidthRole:
        return c.width;
    case SecondLabelRole:
        return c.secondLabel;
    case SecondFieldRole:
        return c.secondField;
    case SecondPlaceholderRole:
        return c.secondPlaceholder;
    case MinimumRole:
        return c.minimum;
    case MaximumRole:
        return c.maximum;
    case ShownRole:
        return ToolTables::shownChoice(c, m_options, m_tool);
    case ValueRole:
        return fieldValue(m_options, c.field);
    case SecondValueRole:
        return fieldValue(m_options, c.secondField);
    }
    return {};
}

QHash<int, QByteArray> OptionControlModel::roleNames() const {
    return {{TypeRole, "type"},
            {LabelRole, "label"},
            {FieldRole, "field"},
            {ChoicesRole, "choices"},
            {PlaceholderRole, "placeholder"},
            {WidthRole, "fieldWidth"},
            {SecondLabelRole, "secondLabel"},
            {SecondFieldRole, "secondField"},
            {SecondPlaceholderRole, "secondPlaceholder"},
            {MinimumRole, "minimum"},
            {MaximumRole, "maximum"},
            {ShownRole, "shown"},
            {ValueRole, "value"},
            {SecondValueRole, "secondValue"}};
}

void OptionControlModel::setTool(const ToolDefinition &tool, const ToolOptions &options) {
    // Computed before the reset, so countChanged fires only when the new tool has a different
    // number of controls than the old one.
    const bool countChanges = ToolTables::optionControls(tool).size() != m_controls.size();
    beginResetModel();
    m_tool = tool;
    m_options = options;
    m_controls = ToolTables::optionControls(tool);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void OptionControlModel::setOptions(const ToolOptions &options) {
    if (options == m_options)
        return;
    m_options = options;
    // Only the three roles that depend on the options are named, since the others change only
    // through setTool; with no rows, index(0) would be invalid, so nothing is emitted.
    if (!m_controls.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_controls.size()) - 1), {ShownRole, ValueRole, SecondValueRole});
}
