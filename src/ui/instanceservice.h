#pragma once

#include <QDBusContext>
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
    // Asks the window that runs to open its command palette (the application action "palette");
    // false when none answers.
    static bool handOverPalette();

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
    // The window is asked to come to the front with its command palette open.
    void paletteRequested();

private:
    bool m_registered = false;
};

class AppModel;
class Run;

// The window's run queue on the session bus (interface io.orvane.tobrix.Runs, at
// /io/orvane/tobrix/Runs under the window's name), for `tobrix runs` and `tobrix run … --queue`.
// Runs are handed over as a tool id, absolute paths of existing files and the options as JSON
// (named by the tool's option schema), checked as the command line checks them: an unknown tool, a
// missing file or an option that does not convert is refused with a French error. Calls from
// another user than this process's are refused.
class RunsService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.orvane.tobrix.Runs")

public:
    static constexpr auto kObjectPath = "/io/orvane/tobrix/Runs";
    static constexpr auto kInterface = "io.orvane.tobrix.Runs";

    explicit RunsService(AppModel *model, QObject *parent = nullptr);
    ~RunsService() override;

    // Exports the object on the session bus, where the window already owns its name.
    bool registerOnSessionBus();

    // Queues a run handed over the bus, checked as Enqueue checks it; null with the French
    // refusal in `error`. Shared with the Tools interface (ui/toolsservice.h).
    static const Run *enqueueChecked(AppModel *model, const QString &toolId, const QStringList &files,
                                     const QString &options, QString *error);

public Q_SLOTS:
    // Every run of the window, newest first, as a JSON array of Run::toJson.
    Q_SCRIPTABLE QString List();
    // One run as a JSON object; an error for an unknown id.
    Q_SCRIPTABLE QString Get(const QString &id);
    // Queues a run and answers its id.
    Q_SCRIPTABLE QString Enqueue(const QString &toolId, const QStringList &files, const QString &options);
    Q_SCRIPTABLE bool Cancel(const QString &id);

private:
    bool callerIsUs();

    AppModel *m_model;
    bool m_registered = false;
};
