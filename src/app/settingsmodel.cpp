#include "settingsmodel.h"

#include "app/fileactions.h"

#include "core/formats.h"
#include "core/toolregistry.h"
#include "services/aiconfig.h"
#include "services/ffmpegservice.h"
#include "services/keychain.h"
#include "services/transcriptionservice.h"
#include "services/whispermodels.h"
#include "stores/historystore.h"
#include "stores/remoteplatform.h"

#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// The key typed last and whether a write that will take it is already queued.
struct SettingsModel::PendingKey {
    QMutex mutex;
    QString value;
    bool queued = false;
};

namespace {

QString keyAccount() {
    return QString::fromLatin1(AIConfig::kCloudKeyKey);
}

constexpr auto kWhisperModel = u"base";

void assign(SettingsModel *model, QString &member, const QString &value, void (SettingsModel::*changed)()) {
    if (member == value)
        return;
    member = value;
    Q_EMIT(model->*changed)();
}

} // namespace

SettingsModel::SettingsModel(Defaults defaults, HistoryStore *history, RemotePlatform *remote, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_history(history), m_remote(remote),
      m_pendingKey(std::make_shared<PendingKey>()) {
    m_keyring.setMaxThreadCount(1);
    connect(m_remote, &RemotePlatform::channelChanged, this, &SettingsModel::channelChanged);
    // Read at once: the run queue needs it before the settings screen ever opens.
    const int stored = m_defaults.string(QString::fromLatin1(kHeavyRunsKey)).value_or(QString()).toInt();
    m_heavyRunsAtOnce = stored >= 1 && stored <= 4 ? stored : 1;
}

void SettingsModel::setHeavyRunsAtOnce(int count) {
    count = std::clamp(count, 1, 4);
    if (count == m_heavyRunsAtOnce)
        return;
    m_heavyRunsAtOnce = count;
    m_defaults.setString(QString::fromLatin1(kHeavyRunsKey), QString::number(count));
    Q_EMIT heavyRunsAtOnceChanged();
}

SettingsModel::~SettingsModel() {
    // A key typed just before the window closed still reaches the keyring.
    waitForKeyring();
}

void SettingsModel::waitForKeyring() {
    m_keyring.waitForDone();
}

void SettingsModel::load() {
    const auto read = [this](const char *key, QStringView fallback) {
        // An empty text is a value of its own: only an absent key takes the fallback.
        return m_defaults.string(QString::fromLatin1(key)).value_or(fallback.toString());
    };
    // The AI service's own reading of the stored values, so that the screen shows the provider and
    // models that run: an absent or unknown provider is local Ollama on both sides.
    const QString provider = AIConfig::rawValue(AIConfig::providerFrom(read(AIConfig::kProviderKey, {})));
    assign(this, m_aiProvider, provider, &SettingsModel::aiProviderChanged);
    assign(this, m_ollamaModel, read(AIConfig::kOllamaModelKey, QString::fromLatin1(AIConfig::kDefaultOllamaModel)),
           &SettingsModel::ollamaModelChanged);
    assign(this, m_cloudBase, read(AIConfig::kCloudBaseKey, defaultCloudBase()), &SettingsModel::cloudBaseChanged);
    assign(this, m_cloudModel, read(AIConfig::kCloudModelKey, QString::fromLatin1(AIConfig::kDefaultCloudModel)),
           &SettingsModel::cloudModelChanged);
    assign(this, m_whisperModel, read(kWhisperModelKey, kWhisperModel), &SettingsModel::whisperModelChanged);
    startKeyRead();
    refreshEngines();
}

void SettingsModel::writeString(const char *key, QString &current, const QString &value,
                                void (SettingsModel::*changed)()) {
    if (current == value)
        return;
    current = value;
    // No validation: the text is stored as typed, an empty one included; a bad value shows when
    // the AI is next asked.
    m_defaults.setString(QString::fromLatin1(key), value);
    Q_EMIT(this->*changed)();
}

void SettingsModel::setAiProvider(const QString &value) {
    // Picking the provider shown by default stores it too: the choice then stays if the default
    // ever changes.
    if (value == m_aiProvider && !m_defaults.contains(QString::fromLatin1(AIConfig::kProviderKey))) {
        m_defaults.setString(QString::fromLatin1(AIConfig::kProviderKey), value);
        return;
    }
    writeString(AIConfig::kProviderKey, m_aiProvider, value, &SettingsModel::aiProviderChanged);
}

void SettingsModel::setOllamaModel(const QString &value) {
    writeString(AIConfig::kOllamaModelKey, m_ollamaModel, value, &SettingsModel::ollamaModelChanged);
}

void SettingsModel::setCloudBase(const QString &value) {
    writeString(AIConfig::kCloudBaseKey, m_cloudBase, value, &SettingsModel::cloudBaseChanged);
}

void SettingsModel::setCloudModel(const QString &value) {
    writeString(AIConfig::kCloudModelKey, m_cloudModel, value, &SettingsModel::cloudModelChanged);
}

QString SettingsModel::defaultCloudBase() {
    return QString::fromLatin1(AIConfig::kDefaultCloudBase);
}

QString SettingsModel::defaultOllamaModel() {
    return QString::fromLatin1(AIConfig::kDefaultOllamaModel);
}

void SettingsModel::setKeyringState(bool loading, bool unavailable) {
    if (loading == m_cloudKeyLoading && unavailable == m_keyringUnavailable)
        return;
    m_cloudKeyLoading = loading;
    m_keyringUnavailable = unavailable;
    Q_EMIT keyringChanged();
}

void SettingsModel::onKeyring(std::function<KeyringAnswer()> work, std::function<void(const KeyringAnswer &)> done) {
    auto *watcher = new QFutureWatcher<KeyringAnswer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_keyring, std::move(work)));
}

void SettingsModel::startKeyRead() {
    const int generation = ++m_keyGeneration;
    const QString account = keyAccount();
    // A key that an earlier version kept in the settings file is shown as it is and moves into
    // the keyring; the file keeps it until a keyring has taken it, so it is never lost.
    if (m_defaults.contains(account)) {
        const QString inFile = m_defaults.string(account).value_or(QString());
        assign(this, m_cloudKey, inFile, &SettingsModel::cloudKeyChanged);
        setKeyringState(false, m_keyringUnavailable);
        onKeyring(
            [inFile] {
                return KeyringAnswer{AIConfig::saveCloudKey(inFile), {}};
            },
            [this, account](const KeyringAnswer &answer) {
                if (answer.answered)
                    m_defaults.remove(account);
                setKeyringState(m_cloudKeyLoading, !answer.answered);
            });
        return;
    }
    setKeyringState(true, m_keyringUnavailable);
    onKeyring(
        [account] {
            const Keychain::Lookup found = Keychain::lookup(account);
            return KeyringAnswer{found.status != Keychain::Status::unavailable, found.value};
        },
        [this, generation](const KeyringAnswer &answer) {
            if (generation != m_keyGeneration)
                return; // the user typed a key meanwhile, or a newer read was asked for
            assign(this, m_cloudKey, answer.key, &SettingsModel::cloudKeyChanged);
            setKeyringState(false, !answer.answered);
        });
}

void SettingsModel::setCloudKey(const QString &value) {
    if (value == m_cloudKey && !m_cloudKeyLoading)
        return;
    ++m_keyGeneration; // a read still under way must not replace what the user typed
    assign(this, m_cloudKey, value, &SettingsModel::cloudKeyChanged);
    setKeyringState(false, m_keyringUnavailable);
    queueKeyWrite();
}

void SettingsModel::queueKeyWrite() {
    {
        QMutexLocker lock(&m_pendingKey->mutex);
        m_pendingKey->value = m_cloudKey;
        if (m_pendingKey->queued)
            return; // the write already queued will take this value
        m_pendingKey->queued = true;
    }
    onKeyring(
        [pending = m_pendingKey] {
            QString value;
            {
                QMutexLocker lock(&pending->mutex);
                value = pending->value;
                pending->queued = false;
            }
            return KeyringAnswer{AIConfig::saveCloudKey(value), {}};
        },
        [this](const KeyringAnswer &answer) { setKeyringState(m_cloudKeyLoading, !answer.answered); });
}

void SettingsModel::refreshEngines() {
    m_ffmpegFound = FFmpegService::locate().has_value();
    try {
        const QFileInfo file(WhisperModels::path(m_whisperModel));
        m_whisperModelPresent = file.isFile();
        if (m_whisperModelPresent) {
            m_whisperStatus = u"Modèle « %1 » prêt (%2)"_s.arg(m_whisperModel, Formats::bytes(file.size()));
        } else {
            m_whisperStatus = u"Modèle « %1 » sera téléchargé au premier usage"_s.arg(m_whisperModel);
            if (const auto size = WhisperModels::publishedSize(m_whisperModel))
                m_whisperStatus += u" (%1)"_s.arg(Formats::bytes(*size));
        }
    } catch (const TranscriptionError &e) {
        // A name edited by hand into something that is no file name.
        m_whisperModelPresent = false;
        m_whisperStatus = e.description();
    }
    Q_EMIT enginesChanged();
    refreshFileManagers();
}

void SettingsModel::refreshFileManagers() {
    QStringList found;
    QStringList integrated;
    for (FileActions::Manager m : FileActions::managers()) {
        const FileActions::Status status = FileActions::status(m);
        // A file manager we put tools in stays listed, so that they can be taken out.
        if (status.installed || status.integrated)
            found << FileActions::id(m);
        if (status.integrated)
            integrated << FileActions::id(m);
    }
    if (found != m_fileManagers) {
        m_fileManagers = found;
        Q_EMIT fileManagersChanged();
    }
    if (integrated != m_integratedFileManagers) {
        m_integratedFileManagers = integrated;
        Q_EMIT fileManagerStatesChanged();
    }
}

QList<bool> SettingsModel::fileManagerStates() const {
    QList<bool> states;
    for (const QString &id : m_fileManagers)
        states << m_integratedFileManagers.contains(id);
    return states;
}

QStringList SettingsModel::fileManagerLabels() const {
    QStringList labels;
    for (const QString &id : m_fileManagers)
        labels << FileActions::label(*FileActions::fromId(id));
    return labels;
}

void SettingsModel::setFileManagerIntegrated(const QString &id, bool on) {
    const auto manager = FileActions::fromId(id);
    if (!manager)
        return;
    QString error;
    const bool ok =
        on ? FileActions::install(*manager, FileActions::program(), &error) : FileActions::remove(*manager, &error);
    m_fileManagerError = ok ? QString() : error;
    refreshFileManagers();
    // The switch shows what is now there, also when nothing changed (a failed write).
    Q_EMIT fileManagerStatesChanged();
}

void SettingsModel::setGlobalShortcutPortal(bool available) {
    if (available == m_globalShortcutPortal)
        return;
    m_globalShortcutPortal = available;
    Q_EMIT globalShortcutPortalChanged();
}

void SettingsModel::setWhisperModel(const QString &value) {
    if (value == m_whisperModel)
        return;
    writeString(kWhisperModelKey, m_whisperModel, value, &SettingsModel::whisperModelChanged);
    refreshEngines();
}

QStringList SettingsModel::whisperModels() {
    return {u"tiny"_s, u"base"_s, u"small"_s, u"medium"_s};
}

QStringList SettingsModel::whisperModelLabels() {
    QStringList labels;
    for (const QString &name : whisperModels()) {
        const auto size = WhisperModels::publishedSize(name);
        labels << (size ? u"%1 (%2)"_s.arg(name, Formats::bytes(*size)) : name);
    }
    return labels;
}

QString SettingsModel::channel() const {
    return rawValue(m_remote->channel());
}

void SettingsModel::setChannel(const QString &raw) {
    const auto chosen = fromRawValue<ReleaseChannel>(raw);
    if (chosen && *chosen != m_remote->channel())
        m_remote->setChannel(*chosen);
}

void SettingsModel::clearHistory() {
    m_history->clear();
}

int SettingsModel::toolCount() {
    return int(ToolRegistry::all().size());
}

int SettingsModel::readyToolCount() {
    const QList<ToolDefinition> &all = ToolRegistry::all();
    return int(
        std::count_if(all.begin(), all.end(), [](const ToolDefinition &t) { return t.status == ToolStatus::ready; }));
}
