#pragma once

#include "core/toolcategory.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// A sidebar destination. Two items are equal when their kinds are, and for `category` their
// categories too. `key` gives the QML views one plain text per destination ("home",
// "category:audio").
class NavItem {
    Q_GADGET
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString category READ categoryRaw)
    Q_PROPERTY(QString key READ key)

public:
    // `runs` is the runs panel (every run of the session and the queue).
    // `recipes`: the recipes screen; `watch`: the watched folders.
    enum class Kind { category, home, favorites, recent, whatsNew, requestTool, settings, runs, recipes, watch };
    Q_ENUM(Kind)

    NavItem() = default;
    explicit NavItem(Kind kind) : m_kind(kind) {}
    explicit NavItem(ToolCategory category) : m_kind(Kind::category), m_category(category) {}

    Kind kind() const { return m_kind; }
    std::optional<ToolCategory> category() const { return m_category; }
    QString kindName() const;
    QString categoryRaw() const { return m_category ? rawValue(*m_category) : QString(); }
    QString key() const;
    // Nothing for a text that names no destination.
    static std::optional<NavItem> fromKey(const QString &key);

    bool operator==(const NavItem &other) const = default;

private:
    Kind m_kind = Kind::home;
    std::optional<ToolCategory> m_category;
};

Q_DECLARE_METATYPE(NavItem)
