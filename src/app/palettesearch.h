#pragma once

#include "core/tooldefinition.h"

#include <QList>
#include <QString>

// The command palette's search: which tools a typed query lists, in which order.
namespace PaletteSearch {

// The palette never lists more rows than this.
inline constexpr qsizetype kMaxResults = 40;

// Whether `tool` answers `lowerQuery` (already in lower case): its name, its summary or its
// category title, each in lower case, or one of its accepted extensions as stored, contains the
// query as a plain substring. An empty query matches every tool.
bool matches(const ToolDefinition &tool, const QString &lowerQuery);

} // namespace PaletteSearch

// The built-in tools then the remote extras that match `query` (lower-cased, neither trimmed nor
// split into words), in that order, cut to the first PaletteSearch::kMaxResults.
QList<ToolDefinition> paletteResults(const QString &query, const QList<ToolDefinition> &builtIn,
                                     const QList<ToolDefinition> &extras);
