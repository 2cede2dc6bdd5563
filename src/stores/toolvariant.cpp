#include "toolvariant.h"

QVariantMap toolToVariant(const ToolDefinition &t) {
    return QVariantMap{
        {"id", t.id},
        {"name", t.name},
        {"category", rawValue(t.category)},
        {"summary", t.summary},
        {"systemImage", t.systemImage},
        {"acceptedExtensions", t.acceptedExtensions},
        {"outputExtensions", t.outputExtensions},
        {"execution", rawValue(t.execution)},
        {"status", rawValue(t.status)},
        {"isNew", t.isNew},
        {"source", rawValue(t.source)},
    };
}

QVariantList toolsToVariant(const QList<ToolDefinition> &tools) {
    QVariantList list;
    list.reserve(tools.size());
    for (const auto &t : tools)
        list << toolToVariant(t);
    return list;
}
