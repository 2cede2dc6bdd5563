#pragma once

#include "core/tooldefinition.h"

#include <QVariantList>
#include <QVariantMap>

// The form a tool definition takes for the QML views: a map with the definition's field names,
// the enumerations as their raw values ("category", "execution", "status", "source").
QVariantMap toolToVariant(const ToolDefinition &tool);
QVariantList toolsToVariant(const QList<ToolDefinition> &tools);
// The definition a map of that form stands for; a missing or unknown raw value takes the
// definition's default.
ToolDefinition variantToTool(const QVariantMap &map);
