/*
 * Turns a sidebar destination into its text key and back; kKindNames is indexed by the Kind's
 * value, so its order must match the enum's.
 */
#include "navitem.h"

namespace {

const char *const kKindNames[] = {"category",    "home",     "favorites", "recent",  "whatsNew",
                                  "requestTool", "settings", "runs",      "recipes", "watch"};

} // namespace

QString NavItem::kindName() const {
    return QString::fromLatin1(kKindNames[int(m_kind)]);
}

QString NavItem::key() const {
    return m_kind == Kind::category ? QStringLiteral("category:") + categoryRaw() : kindName();
}

std::optional<NavItem> NavItem::fromKey(const QString &key) {
    if (key.startsWith(QLatin1String("category:"))) {
        const auto c = fromRawValue<ToolCategory>(key.mid(9));
        return c ? std::optional<NavItem>(NavItem(*c)) : std::nullopt;
    }
    // Starts at 1, so a bare "category" gives nothing: a category item needs its prefix and a
    // valid raw value.
    for (int i = 1; i < int(std::size(kKindNames)); ++i)
        if (key == QLatin1String(kKindNames[i]))
            return NavItem(Kind(i));
    return std::nullopt;
}
