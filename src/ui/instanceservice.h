#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

// One window per session: the first window owns the name io.orvane.tobrix on the session bus and
// answers the desktop's application interface (org.freedesktop.Application), through which a
// later `tobrix FILE…` — or a file manager's "Ouvrir avec" — hands its files over instead of
// opening a second window. Command-line commands never come here: they run in their own process.
class InstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr auto kServiceName = "io.orvane.tobrix";
    static constexpr auto kObjectPath = "/io/orvane/tobrix";

    explicit InstanceService(QObject *parent = nullptr);
    ~InstanceService() override;

    // Hands `urls` (none: only bring the window to the front) to the window that runs; false when
    // none answers, and this process should open the window itself.
    static bool handOver(const QList<QUrl> &urls);

    // Takes the name; false when another window took it first (or there is no session bus).
    bool registerOnSessionBus();

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &action, const QVariantList &parameter,
                                     const QVariantMap &platformData);

Q_SIGNALS:
    // The window is asked to come to the front, with `urls` dropped on it when there are any.
    void openRequested(const QList<QUrl> &urls);

private:
    bool m_registered = false;
};
