/*
 * Maps each catalog enumeration to and from its raw string, and gives each category its title,
 * symbol name and hex colour. All lookups read constant tables whose row order follows the enum
 * declarations. rawValue and row() turn an enum value into an index, and lookup turns an index
 * back into an enum value.
 */
#include "toolcategory.h"

#include <array>

namespace {

// One category's columns: raw value, French title, symbol name and hex column, all kept as string
// literals.
struct CategoryRow {
    ToolCategory category;
    const char *raw;
    const char *title;
    const char *symbol;
    const char *hex;
};

// Row i must describe the category whose enum value is i, because row() indexes by that value;
// ToolCategory::pdf is 3, so its row must be the fourth.
constexpr std::array<CategoryRow, 10> kCategories{{
    {ToolCategory::audio, "audio", "Audio", "waveform", "3B82F6"},
    {ToolCategory::video, "video", "Vidéo", "film", "EF4444"},
    {ToolCategory::images, "images", "Images", "photo", "8B5CF6"},
    {ToolCategory::pdf, "pdf", "PDF", "doc.richtext", "F97316"},
    {ToolCategory::ai, "ai", "IA", "sparkles", "10B981"},
    {ToolCategory::files, "files", "Fichiers", "folder", "EAB308"},
    {ToolCategory::web, "web", "Web", "globe", "06B6D4"},
    {ToolCategory::freelance, "freelance", "Freelance", "briefcase", "EC4899"},
    {ToolCategory::developer, "developer", "Développeur", "chevron.left.forwardslash.chevron.right", "14B8A6"},
    {ToolCategory::system, "system", "Système", "gearshape.2", "64748B"},
}};

// Returns a reference into the constant table, so it stays valid for the whole run.
const CategoryRow &row(ToolCategory c) {
    return kCategories[static_cast<size_t>(c)];
}

// A linear, case-sensitive, exact match; the position of the first match becomes the enum value.
// With {"local","cloud","hybrid"}, "cloud" gives index 1, ExecutionMode::cloud, while "Cloud" or "
// cloud" gives nothing.
template <typename E, size_t N> std::optional<E> lookup(const std::array<const char *, N> &raws, const QString &raw) {
    for (size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(raws[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

// Each list follows its enum's declaration order; rawValue and lookup both rely on it.
constexpr std::array<const char *, 3> kModes{"local", "cloud", "hybrid"};
constexpr std::array<const char *, 2> kStatuses{"ready", "soon"};
constexpr std::array<const char *, 4> kSources{"official", "community", "premium", "custom"};

} // namespace

namespace ToolCategories {

// Built once, on the first call, in the table's row order.
const QList<ToolCategory> &allCases() {
    static const QList<ToolCategory> all = [] {
        QList<ToolCategory> list;
        for (const auto &r : kCategories)
            list << r.category;
        return list;
    }();
    return all;
}

// Titles hold accented letters (« Vidéo »), so they are decoded as UTF-8; the other columns are
// ASCII and are read as Latin-1.
QString title(ToolCategory c) {
    return QString::fromUtf8(row(c).title);
}
QString systemImage(ToolCategory c) {
    return QString::fromLatin1(row(c).symbol);
}
QString hex(ToolCategory c) {
    return QString::fromLatin1(row(c).hex);
}

} // namespace ToolCategories

QString rawValue(ToolCategory c) {
    return QString::fromLatin1(row(c).raw);
}
QString rawValue(ExecutionMode m) {
    return QString::fromLatin1(kModes[static_cast<size_t>(m)]);
}
QString rawValue(ToolStatus s) {
    return QString::fromLatin1(kStatuses[static_cast<size_t>(s)]);
}
QString rawValue(ToolSource s) {
    return QString::fromLatin1(kSources[static_cast<size_t>(s)]);
}

// Matches each row's raw column and returns the category stored in that row, so unlike the other
// three it does not depend on the row order.
template <> std::optional<ToolCategory> fromRawValue<ToolCategory>(const QString &raw) {
    for (const auto &r : kCategories)
        if (raw == QLatin1String(r.raw))
            return r.category;
    return std::nullopt;
}
template <> std::optional<ExecutionMode> fromRawValue<ExecutionMode>(const QString &raw) {
    return lookup<ExecutionMode>(kModes, raw);
}
template <> std::optional<ToolStatus> fromRawValue<ToolStatus>(const QString &raw) {
    return lookup<ToolStatus>(kStatuses, raw);
}
template <> std::optional<ToolSource> fromRawValue<ToolSource>(const QString &raw) {
    return lookup<ToolSource>(kSources, raw);
}
