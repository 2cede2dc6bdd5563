/*
 * Presents the remote platform's what's-new entries as a list model filtered by kind, along with a
 * banner text and a last-sync label read from the same remote platform. setApp connects the
 * remote's signals to reload and to the property notifications. reload rebuilds the rows through
 * keeps, which looks up the current filter in kFilters. The rows are a filtered copy rebuilt whole
 * on each reload, so views see a model reset rather than row insertions.
 */
#include "whatsnewfeed.h"

#include "app/appmodel.h"
#include "core/formats.h"

namespace {

struct FilterCase {
    const char *value;
    const char *label;
    const char *kind; // entries kept: this exact kind, or every entry when null
};

// This order is the order filters() hands to the page; the first entry, with a null kind, keeps
// every entry.
constexpr FilterCase kFilters[] = {
    {"all", "Tout", nullptr},
    {"new", "Nouveaux", "new"},
    {"improvement", "Améliorations", "improvement"},
    {"fix", "Corrections", "fix"},
};

// Matches the value exactly and returns null for any other text, which is how setFilter rejects
// unknown filters.
const FilterCase *filterCase(const QString &value) {
    for (const FilterCase &f : kFilters)
        if (value == QLatin1String(f.value))
            return &f;
    return nullptr;
}

} // namespace

WhatsNewFeed::WhatsNewFeed(QObject *parent) : QAbstractListModel(parent) {}

void WhatsNewFeed::setApp(AppModel *app) {
    if (m_app == app)
        return;
    // The previous remote platform is disconnected first, so a replaced app's signals no longer
    // reach this model.
    if (RemotePlatform *old = remote())
        disconnect(old, nullptr, this, nullptr);
    m_app = app;
    if (RemotePlatform *r = remote()) {
        connect(r, &RemotePlatform::whatsNewChanged, this, &WhatsNewFeed::reload);
        connect(r, &RemotePlatform::configChanged, this, &WhatsNewFeed::bannerChanged);
        connect(r, &RemotePlatform::lastSyncChanged, this, &WhatsNewFeed::syncLabelChanged);
    }
    // Reloads and notifies even without a remote: rows empty, no banner and "jamais" as the label.
    reload();
    Q_EMIT appChanged();
    Q_EMIT bannerChanged();
    Q_EMIT syncLabelChanged();
}

RemotePlatform *WhatsNewFeed::remote() const {
    return m_app ? m_app->remote() : nullptr;
}

void WhatsNewFeed::setFilter(const QString &filter) {
    // An unknown value is dropped silently, leaving the current filter and rows as they were.
    if (filter == m_filter || !filterCase(filter))
        return;
    m_filter = filter;
    reload();
    Q_EMIT filterChanged();
}

QVariantList WhatsNewFeed::filters() {
    QVariantList out;
    for (const FilterCase &f : kFilters)
        out << QVariantMap{{QStringLiteral("text"), QString::fromUtf8(f.label)},
                           {QStringLiteral("value"), QString::fromLatin1(f.value)}};
    return out;
}

// Kinds compare exactly: "New" is not "new".
bool WhatsNewFeed::keeps(const WhatsNewEntry &entry) const {
    const FilterCase *f = filterCase(m_filter);
    // With filter "fix", only entries whose kind is "fix" pass; "all" has no kind, so every entry
    // passes.
    return !f || !f->kind || entry.kind == QLatin1String(f->kind);
}

void WhatsNewFeed::reload() {
    // countChanged fires only when the size differs: replacing three rows with three others resets
    // the model without it.
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows.clear();
    if (RemotePlatform *r = remote())
        for (const WhatsNewEntry &e : r->whatsNew())
            if (keeps(e))
                m_rows << e;
    endResetModel();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

bool WhatsNewFeed::hasBanner() const {
    const RemotePlatform *r = remote();
    return r && r->config().contains(QLatin1String(kBannerKey));
}

QString WhatsNewFeed::bannerText() const {
    const RemotePlatform *r = remote();
    return r ? r->config().value(QLatin1String(kBannerKey)) : QString();
}

QString WhatsNewFeed::syncLabel() const {
    const RemotePlatform *r = remote();
    const std::optional<QDateTime> last = r ? r->lastSync() : std::nullopt;
    return last ? Formats::dateTime(*last) : QStringLiteral("jamais");
}

void WhatsNewFeed::syncNow() {
    // The new entries arrive through whatsNewChanged, which reload handles.
    if (RemotePlatform *r = remote())
        r->sync(true);
}

QString WhatsNewFeed::badgeText(const QString &kind) {
    if (kind == QLatin1String("new"))
        return QStringLiteral("NEW");
    if (kind == QLatin1String("fix"))
        return QStringLiteral("FIX");
    return QStringLiteral("AMÉLIO");
}

QString WhatsNewFeed::badgeTint(const QString &kind) {
    if (kind == QLatin1String("new"))
        return QStringLiteral("pink");
    if (kind == QLatin1String("fix"))
        return QStringLiteral("orange");
    return QStringLiteral("blue");
}

int WhatsNewFeed::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WhatsNewFeed::data(const QModelIndex &index, int role) const {
    // Rejects invalid indexes and any with a parent, so the m_rows.at call below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WhatsNewEntry &e = m_rows.at(index.row());
    switch (Role(role)) {
    case EntryIdRole:
        return e.id();
    case DateRole:
        return e.date;
    case TitleRole:
        return e.title;
    case KindRole:
        return e.kind;
    case DetailRole:
        return e.detail;
    case BadgeTextRole:
        return badgeText(e.kind);
    case BadgeTintRole:
        return badgeTint(e.kind);
    }
    // Roles outside the enum fall through the switch to an empty value.
    return {};
}

QHash<int, QByteArray> WhatsNewFeed::roleNames() const {
    // These names are what the page's delegates bind to, so renaming one breaks those bindings.
    return {{EntryIdRole, "entryId"}, {DateRole, "date"},           {TitleRole, "title"},        {KindRole, "kind"},
            {DetailRole, "detail"},   {BadgeTextRole, "badgeText"}, {BadgeTintRole, "badgeTint"}};
}
