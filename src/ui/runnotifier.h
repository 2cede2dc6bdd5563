#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class AppModel;
class Run;

// Tells the user, through the desktop's notifications (org.freedesktop.Notifications), that the
// run queue is done — once for the whole queue, not once per run — when it took a while and the
// user looked elsewhere (the window was not the active one, or no sheet showed the run). One run:
// its summary (or error) and "Ouvrir", which opens the first output or brings the window back for
// a text result. Several: how many ended well or not, and "Afficher", which shows the runs panel.
// When the user asked for it in the panel, the computer is then suspended through logind.
class RunNotifier : public QObject {
    Q_OBJECT

public:
    // A run shorter than this is watched as it ends: no notification.
    static constexpr double kMinSeconds = 5.0;

    explicit RunNotifier(AppModel *model, double minSeconds = kMinSeconds, QObject *parent = nullptr);

Q_SIGNALS:
    // The action of a notification was chosen and the result has no file to open.
    void activateRequested();
    // "Afficher" of a notification for several runs: the window shows its runs panel.
    void showRunsRequested();

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void queueFinished(const QList<Run *> &runs);
    void notify(const QString &title, const QString &body, const QStringList &outputs, bool showRuns);
    void suspend();

    AppModel *m_model;
    double m_minSeconds;
    // The notifications sent and still shown, with the outputs their action opens.
    QHash<uint, QStringList> m_sent;
    // The notifications whose action shows the runs panel.
    QSet<uint> m_showRuns;
};
