/*
 * Converts tool definitions to and from the QVariantMap form the QML views read. Each field is
 * keyed by its name and each enumeration is carried as its raw string.
 */
#include "toolvariant.h"

using namespace Qt::Literals::StringLiterals;

// variantToTool reads back exactly these keys, so a key renamed here must be renamed there too.
QVariantMap toolToVariant(const ToolDefinition &t) {
    return QVariantMap{
        {u"id"_s, t.id},
        {u"name"_s, t.name},
        {u"category"_s, rawValue(t.category)},
        {u"summary"_s, t.summary},
        {u"systemImage"_s, t.systemImage},
        {u"acceptedExtensions"_s, t.acceptedExtensions},
        {u"outputExtensions"_s, t.outputExtensions},
        {u"execution"_s, rawValue(t.execution)},
        {u"status"_s, rawValue(t.status)},
        {u"isNew"_s, t.isNew},
        {u"source"_s, rawValue(t.source)},
    };
}

QVariantList toolsToVariant(const QList<ToolDefinition> &tools) {
    QVariantList list;
    list.reserve(tools.size());
    for (const auto &t : tools)
        list << toolToVariant(t);
    return list;
}

// Starts from a default-constructed definition. A missing key gives an empty string, an empty list
// or false, and a raw value fromRawValue does not recognise keeps the default's enumeration value.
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
