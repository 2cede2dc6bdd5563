#pragma once

#include "core/tooldefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

// The command palette's search: which tools a typed query lists, in which order.
namespace PaletteSearch {

// The palette never lists more rows than this.
inline constexpr qsizetype kMaxResults = 40;

// The text shown in place of the list when no tool answers the query.
QString noResultText();

// Lower case without accents ("Vidéo" → "video"), so a query typed without accents still finds
// French titles and summaries.
QString fold(const QString &text);

// The words of a query, folded, split at spaces and punctuation ("Convertir  vidéo" →
// "convertir", "video").
QStringList words(const QString &query);

// The English terms of the catalog's tool names that a French action word stands for
// ("fusionner" → "merge"); empty for a word the table does not know. A word still being typed
// ("fusio") is recognised from four letters on.
QStringList actionTerms(const QString &foldedWord);

// Whether `tool` answers `lowerQuery` (already in lower case). First the plain substring test:
// its name, its summary or its category title, each in lower case, or one of its accepted
// extensions as stored, contains the whole query. Failing that, each word of the query must be
// found somewhere in those texts, accents and case aside, itself, without its infinitive ending,
// or through the English terms of the action word it is. An empty query matches every tool.
bool matches(const ToolDefinition &tool, const QString &lowerQuery);

} // namespace PaletteSearch

// The built-in tools then the remote extras that match `query`, in that order (no scoring), cut
// to the first PaletteSearch::kMaxResults.
QList<ToolDefinition> paletteResults(const QString &query, const QList<ToolDefinition> &builtIn,
                                     const QList<ToolDefinition> &extras);
