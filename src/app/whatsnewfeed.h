#pragma once

#include "stores/remoteplatform.h"

#include <QAbstractListModel>
#include <QPointer>

class AppModel;

// The what's-new page's list: the remote feed filtered by kind, each row with its badge, plus the
// maker's banner and the time of the last sync. The page makes one when it opens, so the filter
// starts on "all" each time; the rows follow the remote platform's published values.
class WhatsNewFeed : public QAbstractListModel {
    Q_OBJECT
    // The application model whose remote platform is read (the page hands in AppModel).
    Q_PROPERTY(AppModel *app READ app WRITE setApp NOTIFY appChanged)
    // "all", "new", "improvement" or "fix"; any other value is ignored.
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // The filter's choices in order, as {text, value} maps: "Tout", "Nouveaux"…
    Q_PROPERTY(QVariantList filters READ filters CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Whether the configuration has "marketing_message", and its text (an empty text still shows).
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    // "jamais" before any sync, else the date in French short style ("13 déc. 2026 à 07:40").
    Q_PROPERTY(QString syncLabel READ syncLabel NOTIFY syncLabelChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        DateRole,
        TitleRole,
        KindRole,
        DetailRole,
        BadgeTextRole,
        // The badge's colour by name: "pink", "orange" or "blue" (Theme's named colours).
        BadgeTintRole,
    };
    Q_ENUM(Role)

    static constexpr auto kBannerKey = "marketing_message";

    explicit WhatsNewFeed(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AppModel *app() const { return m_app; }
    void setApp(AppModel *app);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    static QVariantList filters();
    int count() const { return int(m_rows.size()); }
    bool hasBanner() const;
    QString bannerText() const;
    QString syncLabel() const;

    // Fetches the remote documents now; the rows follow when they arrive.
    Q_INVOKABLE void syncNow();

    // The badge of an entry of `kind`: "NEW" pink, "FIX" orange, "AMÉLIO" blue for any other kind.
    static QString badgeText(const QString &kind);
    static QString badgeTint(const QString &kind);

Q_SIGNALS:
    void appChanged();
    void filterChanged();
    void countChanged();
    void bannerChanged();
    void syncLabelChanged();

private:
    RemotePlatform *remote() const;
    bool keeps(const WhatsNewEntry &entry) const;
    void reload();

    QPointer<AppModel> m_app;
    QString m_filter = QStringLiteral("all");
    QList<WhatsNewEntry> m_rows;
};
