#pragma once

#include <QDBusArgument>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

// One type filter of the portal's chooser: a name and glob patterns (kind 0), as the portal's
// "filters" option spells it (a(sa(us))).
struct PortalFilterRule {
    uint kind = 0; // 0: glob pattern, 1: MIME type
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilterRule &rule);
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilterRule &rule);
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilter &filter);
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilter &filter);

// The desktop's own file chooser, through the XDG desktop portal (org.freedesktop.portal.
// FileChooser): the places, the path entry and the icons the user knows from every other
// application. open() answers false when the session has no portal; the window then shows its
// built-in chooser instead.
class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FileChooser(QObject *parent = nullptr);

    // Whether the session bus offers the portal (running, or started on demand).
    static bool portalAvailable();

    // Asks for files (several) or for one folder, starting in `folder`, over `window`; false when
    // the session has no portal. `filters` ({name, extensions} maps, as AppModel::importFilters
    // gives them; empty extensions: every file) become the chooser's type menu, the first chosen. The answer comes as
    // chosen() or canceled(), or failed() when the portal refused the request. Nothing here waits for the portal: it
    // may take a while to start, and the window must not freeze meanwhile.
    Q_INVOKABLE bool open(bool folders, const QString &title, const QString &folder, const QVariantList &filters = {},
                          QWindow *window = nullptr);

    // The portal's filters for `filters`: each extension in lower and upper case.
    static QList<PortalFilter> portalFilters(const QVariantList &filters);

Q_SIGNALS:
    void chosen(const QList<QUrl> &urls);
    void canceled();
    void failed();

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

private:
    void stopListening();

    QString m_requestPath;
};
