#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class AppModel;

// Tells the user, through the desktop's notifications (org.freedesktop.Notifications), that a
// long run ended while they looked elsewhere: the window was not the active one, or the tool's
// sheet had been closed. The notification carries the run's summary (or its error) and an
// "Ouvrir" action that opens the first output, or brings the window back for a text result.
class RunNotifier : public QObject {
    Q_OBJECT

public:
    // A run shorter than this is watched as it ends: no notification.
    static constexpr double kMinSeconds = 5.0;

    explicit RunNotifier(AppModel *model, double minSeconds = kMinSeconds, QObject *parent = nullptr);

Q_SIGNALS:
    // The action of a notification was chosen and the result has no file to open.
    void activateRequested();

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void runFinished();
    void notify(const QString &title, const QString &body, const QStringList &outputs);
    bool userLooksElsewhere() const;

    AppModel *m_model;
    double m_minSeconds;
    // The notifications sent and still shown, with the outputs their action opens.
    QHash<uint, QStringList> m_sent;
};
