#pragma once

#include "tooldefinition.h"

#include <QHash>
#include <optional>

// The fixed catalog of built-in tools. Built once on first use, never changed.
namespace ToolRegistry {

const QList<ToolDefinition> &all();
const QHash<QString, ToolDefinition> &byID();
std::optional<ToolDefinition> tool(const QString &id);
const QList<ToolDefinition> &tools(ToolCategory category);

// Shared accepted-extension lists.
const QStringList &aud();
const QStringList &vid();
const QStringList &img();

} // namespace ToolRegistry
