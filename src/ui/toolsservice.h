#pragma once

#include <QDBusContext>
#include <QObject>
#include <QSet>

class AppModel;
class Run;

// The tools for scripts on the session bus: interface io.orvane.tobrix.Tools at
// /io/orvane/tobrix/Tools under the window's name (its description is installed as
// share/dbus-1/interfaces/io.orvane.tobrix.Tools.xml). Runs go to the window's queue, where the
// user sees them; files are local paths (or file: URIs), options a JSON object named by the tool's
// schema and checked against it. Calls from another user than this process's are refused.
// RunProgress and RunFinished are sent for every run of the window.
class ToolsService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.orvane.tobrix.Tools")

public:
    static constexpr auto kObjectPath = "/io/orvane/tobrix/Tools";
    static constexpr auto kInterface = "io.orvane.tobrix.Tools";

    explicit ToolsService(AppModel *model, QObject *parent = nullptr);
    ~ToolsService() override;

    // Exports the object on the session bus, where the window already owns its name.
    bool registerOnSessionBus();

public Q_SLOTS:
    // The catalogue's tools that run on files or text, as a JSON array: id, name, category,
    // summary, accepted and output extensions, and the options with their type, default and
    // choices.
    Q_SCRIPTABLE QString ListTools();
    // Queues a run of `tool` on `files` with `options` (JSON object, "" for the defaults) and
    // answers its id.
    Q_SCRIPTABLE QString Run(const QString &tool, const QStringList &files, const QString &options);
    Q_SCRIPTABLE bool Cancel(const QString &id);
    Q_SCRIPTABLE bool Pause(const QString &id);
    Q_SCRIPTABLE bool Resume(const QString &id);

Q_SIGNALS:
    // How far run `id` has gone, 0 to 1.
    Q_SCRIPTABLE void RunProgress(const QString &id, double fraction);
    // Run `id` ended: its state ("done", "failed", "cancelled"), result or error, as JSON.
    Q_SCRIPTABLE void RunFinished(const QString &id, const QString &result);

private:
    bool callerIsUs();
    void follow(::Run *run);

    AppModel *m_model;
    QSet<::Run *> m_followed;
    bool m_registered = false;
};
