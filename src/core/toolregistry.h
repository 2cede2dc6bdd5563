#pragma once

#include "tooldescriptor.h"

#include <QHash>
#include <optional>

// The built-in tools: every family's declarations (ToolDescriptor), read from the source each
// program sets once before anything runs, and the catalog made of them — grouped by category in
// the categories' order, in the families' declaration order within a category. Built on first use,
// never changed.
namespace ToolRegistry {

// Where the declarations come from: the window, the tests and the catalogue writer give every
// family's (ToolFamilies::descriptors); the command line gives its catalogue, whose heavier
// operations open the tools module (see src/cli/toolsmodule/).
using DescriptorSource = const QList<ToolDescriptor> &(*)();
void setSource(DescriptorSource source);

// Every declaration, family by family, from the source set; empty before one is set.
const QList<ToolDescriptor> &descriptors();

const QList<ToolDefinition> &all();
const QHash<QString, ToolDefinition> &byID();
std::optional<ToolDefinition> tool(const QString &id);
const QList<ToolDefinition> &tools(ToolCategory category);

// Shared accepted-extension lists.
const QStringList &aud();
const QStringList &vid();
const QStringList &img();

} // namespace ToolRegistry
