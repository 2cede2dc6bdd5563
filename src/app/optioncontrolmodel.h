#pragma once

#include "core/tooldefinition.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QAbstractListModel>

// The option controls of the open tool (see ToolTables::optionControls), one row each, with the
// values the current options give them (the role of the control's width is "fieldWidth", since
// a delegate's "width" is its own): `shown` is the choice a segmented control or menu shows
// as selected (null for none), `value` and `secondValue` the fields' values.
class OptionControlModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TypeRole = Qt::UserRole + 1,
        LabelRole,
        FieldRole,
        ChoicesRole,
        PlaceholderRole,
        WidthRole,
        SecondLabelRole,
        SecondFieldRole,
        SecondPlaceholderRole,
        MinimumRole,
        MaximumRole,
        ShownRole,
        ValueRole,
        SecondValueRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_controls.size()); }
    const QList<OptionControl> &controls() const { return m_controls; }

    // A new tool: new rows.
    void setTool(const ToolDefinition &tool, const ToolOptions &options);
    // New options: the rows stay, their values change.
    void setOptions(const ToolOptions &options);

Q_SIGNALS:
    void countChanged();

private:
    ToolDefinition m_tool;
    ToolOptions m_options;
    QList<OptionControl> m_controls;
};
