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

ToolDefinition variantToTool(const QVariantMap &m) {
    ToolDefinition t;
    t.id = m.value(QStringLiteral("id")).toString();
    t.name = m.value(QStringLiteral("name")).toString();
    t.category = fromRawValue<ToolCategory>(m.value(QStringLiteral("category")).toString()).value_or(t.category);
    t.summary = m.value(QStringLiteral("summary")).toString();
    t.systemImage = m.value(QStringLiteral("systemImage")).toString();
    t.acceptedExtensions = m.value(QStringLiteral("acceptedExtensions")).toStringList();
    t.outputExtensions = m.value(QStringLiteral("outputExtensions")).toStringList();
    t.execution = fromRawValue<ExecutionMode>(m.value(QStringLiteral("execution")).toString()).value_or(t.execution);
    t.status = fromRawValue<ToolStatus>(m.value(QStringLiteral("status")).toString()).value_or(t.status);
    t.isNew = m.value(QStringLiteral("isNew")).toBool();
    t.source = fromRawValue<ToolSource>(m.value(QStringLiteral("source")).toString()).value_or(t.source);
    return t;
}
