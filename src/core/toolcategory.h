#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The ten groups of the catalog, in display order.
enum class ToolCategory { audio, video, images, pdf, ai, files, web, freelance, developer, system };

// Label shown on a tool card: where the processing happens.
enum class ExecutionMode { local, cloud, hybrid };

// A `soon` tool is listed but has no engine yet.
enum class ToolStatus { ready, soon };

enum class ToolSource { official, community, premium, custom };

namespace ToolCategories {
const QList<ToolCategory> &allCases();
QString title(ToolCategory c);
QString systemImage(ToolCategory c);
QString hex(ToolCategory c);
} // namespace ToolCategories

// Raw values: the persisted and transmitted form of each enumeration.
QString rawValue(ToolCategory c);
QString rawValue(ExecutionMode m);
QString rawValue(ToolStatus s);
QString rawValue(ToolSource s);

// Construction from a raw value: nothing unless the string is exactly one of them.
template <typename E> std::optional<E> fromRawValue(const QString &raw);
template <> std::optional<ToolCategory> fromRawValue<ToolCategory>(const QString &raw);
template <> std::optional<ExecutionMode> fromRawValue<ExecutionMode>(const QString &raw);
template <> std::optional<ToolStatus> fromRawValue<ToolStatus>(const QString &raw);
template <> std::optional<ToolSource> fromRawValue<ToolSource>(const QString &raw);

inline QString id(ToolCategory c) {
    return rawValue(c);
}

inline size_t qHash(ToolCategory c, size_t seed = 0) {
    return ::qHash(rawValue(c), seed);
}
inline size_t qHash(ExecutionMode m, size_t seed = 0) {
    return ::qHash(rawValue(m), seed);
}
inline size_t qHash(ToolStatus s, size_t seed = 0) {
    return ::qHash(rawValue(s), seed);
}
inline size_t qHash(ToolSource s, size_t seed = 0) {
    return ::qHash(rawValue(s), seed);
}
