#pragma once

#include "core/tooldefinition.h"

#include <QStringList>

namespace Popular {
// The home screen's popular tools: these ids in order, skipping any the catalog lacks.
const QStringList &ids();
QList<ToolDefinition> tools();
} // namespace Popular
