#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

// The palette's global shortcut through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts, GNOME 47 and later, KDE Plasma 6): the window opens a
// session and declares one shortcut, "palette", without a key: the user picks it in the desktop's
// keyboard settings. Where no portal offers it, `available` stays false and the settings tell how
// to bind `tobrix --palette` instead.
class GlobalShortcut : public QObject {
    Q_OBJECT

public:
    static constexpr auto kShortcutId = "palette";

    explicit GlobalShortcut(QObject *parent = nullptr);

    // Asks the portal, without waiting: `availableChanged` once it answers, then `activated`.
    void start();
    bool available() const { return m_available; }

Q_SIGNALS:
    void availableChanged(bool available);
    // The user pressed the shortcut.
    void activated();

private Q_SLOTS:
    void sessionCreated(uint response, const QVariantMap &results);
    void shortcutsBound(uint response, const QVariantMap &results);
    void portalActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                         const QVariantMap &options);

private:
    // The path of the portal's answer to a request made with `token`, listened to before asking.
    QString requestPath(const QString &token) const;
    void listen(const QString &token, const char *slot);

    bool m_available = false;
    QString m_session;
};
