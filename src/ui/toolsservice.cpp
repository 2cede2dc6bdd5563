/*
 * Exposes the window's run queue to scripts on the D-Bus session bus. ToolsService lists the
 * runnable tools as compact JSON, queues runs on local files, and passes cancel, pause and resume
 * to the queue. Every scriptable method first calls callerIsUs, which refuses any caller whose uid
 * differs from this process's. The constructor wires the queue's signals: runChanged lets follow
 * subscribe once to a run's progress, which is re-sent as RunProgress, and runEnded drops the run
 * and sends RunFinished with the run's JSON. The object is only reachable after
 * registerOnSessionBus succeeds, and the destructor unregisters it only in that case.
 */
#include "toolsservice.h"

#include "app/appmodel.h"
#include "app/run.h"
#include "app/runlist.h"
#include "core/toolregistry.h"
#include "ui/instanceservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the type string that scripts read in "type"; a value outside the listed cases falls
// through to an empty string.
QString typeName(OptionType t) {
    switch (t) {
    case OptionType::boolean:
        return u"boolean"_s;
    case OptionType::integer:
        return u"integer"_s;
    case OptionType::number:
        return u"number"_s;
    case OptionType::choice:
        return u"choice"_s;
    case OptionType::text:
        return u"text"_s;
    case OptionType::path:
        return u"path"_s;
    }
    return {};
}

// Only the second member of each choice pair, the value, is published. A temporary OptionControl
// carries the spec's choices and choicesFromOutputs so that choicesFor can build the list from
// them and the tool's output extensions.
QJsonObject optionJson(const OptionSpec &o, const QStringList &outputs) {
    QJsonObject json{{u"name"_s, o.name}, {u"type"_s, typeName(o.type)}, {u"label"_s, o.label.trimmed()}};
    // An option with no default gets no "default" key rather than a JSON null.
    if (!o.defaultValue.isNull())
        json.insert(u"default"_s, QJsonValue::fromVariant(o.defaultValue));
    // The bounds are published only for a non-empty integer range, so a spec left at 0..0 sends
    // neither key.
    if (o.type == OptionType::integer && o.maximum > o.minimum) {
        json.insert(u"minimum"_s, o.minimum);
        json.insert(u"maximum"_s, o.maximum);
    }
    if (o.type == OptionType::choice) {
        OptionControl view;
        view.choices = o.choices;
        view.choicesFromOutputs = o.choicesFromOutputs;
        QJsonArray choices;
        for (const auto &c : view.choicesFor(outputs))
            choices.append(QJsonValue::fromVariant(c.second));
        json.insert(u"choices"_s, choices);
    }
    return json;
}

// Any value that is neither an array nor an object goes through toObject, which gives an empty
// object, so its text is "{}".
QString compact(const QJsonValue &value) {
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

} // namespace

ToolsService::ToolsService(AppModel *model, QObject *parent) : QObject(parent), m_model(model) {
    // follow does its own filtering, so runChanged can fire many times for a run while progress is
    // still connected only once.
    connect(m_model->queue(), &RunList::runChanged, this, &ToolsService::follow);
    // The run leaves m_followed before RunFinished goes out, so the set only holds runs still in
    // progress.
    connect(m_model->queue(), &RunList::runEnded, this, [this](::Run *run) {
        m_followed.remove(run);
        Q_EMIT RunFinished(run->id(), compact(run->toJson()));
    });
}

ToolsService::~ToolsService() {
    // The path is left alone when the export failed.
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
}

bool ToolsService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only members marked Q_SCRIPTABLE are exported. The result is false when the bus is not
    // connected or registerObject refuses the path.
    m_registered = bus.isConnected() && bus.registerObject(QString::fromLatin1(kObjectPath), this,
                                                           QDBusConnection::ExportScriptableSlots |
                                                               QDBusConnection::ExportScriptableSignals);
    return m_registered;
}

void ToolsService::follow(::Run *run) {
    if (!run->isActive() || m_followed.contains(run))
        return;
    m_followed.insert(run);
    connect(run, &::Run::progressChanged, this, [this, run] { Q_EMIT RunProgress(run->id(), run->progress()); });
    // Clearing a destroyed run keeps a stale pointer out of the set, where a later run at the same
    // address would match it in contains.
    connect(run, &QObject::destroyed, this, [this, run] { m_followed.remove(run); });
}

// A direct C++ call is not from D-Bus and passes. Otherwise the bus is asked for the sender's uid;
// an unknown or different uid gets AccessDenied. Callers return at once on false, because the
// error reply is already set.
bool ToolsService::callerIsUs() {
    if (!calledFromDBus())
        return true;
    const auto uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    sendErrorReply(QDBusError::AccessDenied, u"Accès refusé."_s);
    return false;
}

// A refused call returns an empty string, and QtDBus sends the error reply that was already set
// instead.
QString ToolsService::ListTools() {
    if (!callerIsUs())
        return {};
    QJsonArray tools;
    for (const ToolDescriptor &d : ToolRegistry::descriptors()) {
        // What the queue cannot run: tools not built yet, dictation.
        if (d.status != ToolStatus::ready || !d.run || d.dictation)
            continue;
        QJsonArray options;
        for (const OptionSpec &o : d.schema())
            if (o.control != ControlKind::secureField)
                options.append(optionJson(o, d.outputExtensions));
        tools.append(QJsonObject{{u"id"_s, d.id},
                                 {u"name"_s, d.name},
                                 {u"category"_s, rawValue(d.category)},
                                 {u"summary"_s, d.summary},
                                 {u"acceptedExtensions"_s, QJsonArray::fromStringList(d.acceptedExtensions)},
                                 {u"outputExtensions"_s, QJsonArray::fromStringList(d.outputExtensions)},
                                 {u"folder"_s, d.folderInput},
                                 {u"options"_s, options}});
    }
    return compact(tools);
}

QString ToolsService::Run(const QString &tool, const QStringList &files, const QString &options) {
    if (!callerIsUs())
        return {};
    QStringList paths;
    for (const QString &f : files) {
        // Local files only: a remote URL (or anything the window would have to fetch) is refused.
        const QUrl url = f.startsWith(u'/') ? QUrl::fromLocalFile(f) : QUrl(f, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs, u"Seuls les fichiers locaux sont acceptés : %1"_s.arg(f));
            return {};
        }
        paths << url.toLocalFile();
    }
    QString error;
    // RunsService::enqueueChecked checks the tool, the paths and the options JSON, and fills
    // `error` when it refuses.
    const ::Run *run = RunsService::enqueueChecked(m_model, tool, paths, options, &error);
    if (!run) {
        sendErrorReply(QDBusError::InvalidArgs, error);
        return {};
    }
    return run->id();
}

// Because of the short-circuit, the queue is not touched for a refused caller. Its false answer is
// replaced by the error reply.
bool ToolsService::Cancel(const QString &id) {
    return callerIsUs() && m_model->queue()->cancel(id);
}

bool ToolsService::Pause(const QString &id) {
    return callerIsUs() && m_model->queue()->pause(id);
}

bool ToolsService::Resume(const QString &id) {
    return callerIsUs() && m_model->queue()->resume(id);
}
