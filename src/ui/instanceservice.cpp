/*
 * Single-window handover and the run queue, both on the session bus. A starting process first
 * calls the static handOver or handOverPalette, which succeed only when another process already
 * owns the service name. Otherwise it builds an InstanceService and calls registerOnSessionBus to
 * claim the name, after which the desktop's Activate, Open and ActivateAction calls become
 * openRequested or paletteRequested signals. RunsService is exported on the same connection,
 * checks each caller's user id, and forwards List, Get, Enqueue and Cancel to the model's queue,
 * with enqueueChecked validating everything before a run is queued.
 */
#include "instanceservice.h"

#include "app/appmodel.h"
#include "core/fileinspector.h"
#include "core/logging.h"
#include "tools/toolrunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

QString serviceName() {
    return QString::fromLatin1(InstanceService::kServiceName);
}

QString objectPath() {
    return QString::fromLatin1(InstanceService::kObjectPath);
}

// The standard desktop application interface, the same one named in the class's D-Bus class info,
// so launchers can call Activate and Open without knowing anything else about the application.
QString interfaceName() {
    return QStringLiteral("org.freedesktop.Application");
}

} // namespace

InstanceService::InstanceService(QObject *parent) : QObject(parent) {}

// Skipped when registerOnSessionBus did not succeed; a process that lost the name has already
// withdrawn its object there.
InstanceService::~InstanceService() {
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    bus.unregisterService(serviceName());
}

bool InstanceService::handOver(const QList<QUrl> &urls) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checking for an owner first means a missing window costs no 25-second wait; with no bus or
    // no owner the caller opens its own window.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(serviceName()))
        return false;
    QDBusMessage call;
    // No URLs means a plain bring-to-front: Activate carries only the empty platform-data map,
    // while Open carries the URI list followed by that map, in the interface's argument order.
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Open"));
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        call << uris << QVariantMap();
    }
    // The first window answers once its event loop runs, which can take a while on a loaded
    // machine when it was started just before; one that stays silent this long is hung, and a new
    // window is more use to the user.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
    // Any non-error reply counts as accepted, even though the receiving Open drops URLs that are
    // not local files.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcDesktop) << "the running window did not take the files:" << reply.errorMessage();
        return false;
    }
    return true;
}

// Same owner check and timeout as handOver, but invokes the named action with an empty parameter
// list.
bool InstanceService::handOverPalette() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(serviceName()))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("ActivateAction"));
    call << QStringLiteral("palette") << QVariantList() << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcDesktop) << "the running window did not open its palette:" << reply.errorMessage();
        return false;
    }
    return true;
}

bool InstanceService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is exported before the name is claimed, so its slots are already reachable once
    // another process sees the name owned.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots))
        return false;
    // Not queued: when another window got the name first, this process hands over to it instead.
    if (bus.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement) !=
        QDBusConnectionInterface::ServiceRegistered) {
        // Withdraws the export on losing the name; m_registered stays false and the destructor
        // does nothing.
        bus.unregisterObject(objectPath());
        return false;
    }
    m_registered = true;
    return true;
}

void InstanceService::Activate(const QVariantMap &) {
    Q_EMIT openRequested({});
}

void InstanceService::Open(const QStringList &uris, const QVariantMap &) {
    QList<QUrl> urls;
    for (const QString &uri : uris) {
        // StrictMode leaves malformed URIs invalid instead of repairing them, so the check below
        // drops them; an empty result still emits, which only brings the window forward.
        const QUrl url(uri, QUrl::StrictMode);
        // Only local files: the model inspects paths, and a remote URL would be read as one.
        if (url.isValid() && url.isLocalFile())
            urls << url;
    }
    Q_EMIT openRequested(urls);
}

// Any action other than the palette falls back to a plain activation rather than an error.
void InstanceService::ActivateAction(const QString &action, const QVariantList &, const QVariantMap &) {
    if (action == QLatin1String("palette"))
        Q_EMIT paletteRequested();
    else
        Q_EMIT openRequested({});
}

RunsService::RunsService(AppModel *model, QObject *parent) : QObject(parent), m_model(model) {}

RunsService::~RunsService() {
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
}

// Exports only the object path and claims no name, so it is reachable under whatever name this
// connection already owns.
bool RunsService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_registered = bus.isConnected() &&
                   bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots);
    return m_registered;
}

// Calls not made through D-Bus pass. A bus call passes only when the bus reports the sender's uid
// as this process's uid; an unknown uid is refused. After sendErrorReply the caller receives that
// error and the slot's return value is ignored.
bool RunsService::callerIsUs() {
    if (!calledFromDBus())
        return true;
    const auto uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Accès refusé."));
    return false;
}

QString RunsService::List() {
    if (!callerIsUs())
        return {};
    return QString::fromUtf8(QJsonDocument(m_model->queue()->toJson()).toJson(QJsonDocument::Compact));
}

QString RunsService::Get(const QString &id) {
    if (!callerIsUs())
        return {};
    const Run *run = m_model->queue()->find(id);
    if (!run) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Traitement inconnu : %1").arg(id));
        return {};
    }
    return QString::fromUtf8(QJsonDocument(run->toJson()).toJson(QJsonDocument::Compact));
}

// Checks run in order and stop at the first refusal: tool id, dictation tools, each file, the
// options text, then conversion through the tool's option schema. `error` must be non-null, since
// every refusal writes to it.
const Run *RunsService::enqueueChecked(AppModel *model, const QString &toolId, const QStringList &files,
                                       const QString &options, QString *error) {
    const auto refuse = [error](const QString &message) -> const Run * {
        *error = message;
        return nullptr;
    };
    const auto tool = model->toolByID(toolId);
    if (!tool)
        return refuse(QStringLiteral("Outil inconnu : %1").arg(toolId));
    // A tool without a runner descriptor is still accepted, and its options are converted against
    // an empty schema below.
    const ToolDescriptor *d = ToolRunner::descriptor(tool->id);
    if (d && d->dictation)
        return refuse(QStringLiteral("« %1 » se dicte dans la fenêtre, pas dans la file.").arg(tool->name));
    QList<DroppedFile> inputs;
    for (const QString &path : files) {
        const QFileInfo info(path);
        // Absolute paths only: the window's working folder is not the caller's.
        if (!info.isAbsolute() || (!info.exists() && !info.isSymLink()))
            return refuse(QStringLiteral("Fichier introuvable : %1").arg(path));
        inputs << FileInspector::inspect(info.absoluteFilePath());
    }
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(options.toUtf8(), &parsed);
    // An empty options string fails to parse but is allowed; doc is then empty and doc.object()
    // yields an empty object for the schema to convert.
    if (!options.isEmpty() && (parsed.error != QJsonParseError::NoError || !doc.isObject()))
        return refuse(QStringLiteral("Options illisibles : un objet JSON est attendu."));
    QString problem;
    const std::optional<ToolOptions> typed =
        ToolOptions::fromJson(d ? d->schema() : OptionSchema(), doc.object(), &problem);
    if (!typed)
        return refuse(problem);
    const Run *run = model->enqueue(tool->id, inputs, *typed);
    // A null from the model is reported with the same unknown-tool wording as the first check.
    return run ? run : refuse(QStringLiteral("Outil inconnu : %1").arg(toolId));
}

QString RunsService::Enqueue(const QString &toolId, const QStringList &files, const QString &options) {
    if (!callerIsUs())
        return {};
    QString error;
    const Run *run = enqueueChecked(m_model, toolId, files, options, &error);
    if (!run) {
        sendErrorReply(QDBusError::InvalidArgs, error);
        return {};
    }
    return run->id();
}

// A refused caller gets false together with the access error.
bool RunsService::Cancel(const QString &id) {
    if (!callerIsUs())
        return false;
    return m_model->queue()->cancel(id);
}
