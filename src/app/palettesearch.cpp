#include "palettesearch.h"

namespace PaletteSearch {

bool matches(const ToolDefinition &tool, const QString &lowerQuery) {
    if (lowerQuery.isEmpty())
        return true;
    if (tool.name.toLower().contains(lowerQuery))
        return true;
    if (tool.summary.toLower().contains(lowerQuery))
        return true;
    if (ToolCategories::title(tool.category).toLower().contains(lowerQuery))
        return true;
    for (const QString &ext : tool.acceptedExtensions)
        if (ext.contains(lowerQuery))
            return true;
    return false;
}

} // namespace PaletteSearch

QList<ToolDefinition> paletteResults(const QString &query, const QList<ToolDefinition> &builtIn,
                                     const QList<ToolDefinition> &extras) {
    const QString q = query.toLower();
    QList<ToolDefinition> results;
    for (const QList<ToolDefinition> *candidates : {&builtIn, &extras}) {
        for (const ToolDefinition &tool : *candidates) {
            if (results.size() >= PaletteSearch::kMaxResults)
                return results;
            if (PaletteSearch::matches(tool, q))
                results << tool;
        }
    }
    return results;
}
