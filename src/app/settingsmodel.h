#pragma once

#include "platform/defaults.h"

#include <QFutureWatcher>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

class HistoryStore;
class RemotePlatform;

// The settings screen's state and actions: the AI provider and its parameters, the engines found
// on this computer, the speech model, the remote catalog's release channel, emptying the history
// and the catalog's counts.
//
// The AI values are read when the screen is created (load) and every edit is written at once to
// the settings file, except the OpenAI-compatible API key, which lives in the keyring: it is read
// and written on a thread of its own (a keyring may take seconds to answer, or never), and the
// answers come back to the UI thread. Until the first read answers, `cloudKeyLoading` is true.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString aiProvider READ aiProvider WRITE setAiProvider NOTIFY aiProviderChanged)
    Q_PROPERTY(QString ollamaModel READ ollamaModel WRITE setOllamaModel NOTIFY ollamaModelChanged)
    Q_PROPERTY(QString cloudBase READ cloudBase WRITE setCloudBase NOTIFY cloudBaseChanged)
    Q_PROPERTY(QString cloudModel READ cloudModel WRITE setCloudModel NOTIFY cloudModelChanged)
    Q_PROPERTY(QString cloudKey READ cloudKey WRITE setCloudKey NOTIFY cloudKeyChanged)
    Q_PROPERTY(bool cloudKeyLoading READ cloudKeyLoading NOTIFY keyringChanged)
    // The last keyring read or write found no keyring: the key shown is not stored.
    Q_PROPERTY(bool keyringUnavailable READ keyringUnavailable NOTIFY keyringChanged)
    // The OpenAI API base the "Base" field falls back to (its placeholder).
    Q_PROPERTY(QString defaultCloudBase READ defaultCloudBase CONSTANT)
    Q_PROPERTY(QString defaultOllamaModel READ defaultOllamaModel CONSTANT)

    Q_PROPERTY(bool ffmpegFound READ ffmpegFound NOTIFY enginesChanged)
    // The speech model named in the settings ("base" when none), and what its row says of it.
    Q_PROPERTY(QString whisperModel READ whisperModel WRITE setWhisperModel NOTIFY whisperModelChanged)
    Q_PROPERTY(bool whisperModelPresent READ whisperModelPresent NOTIFY enginesChanged)
    Q_PROPERTY(QString whisperStatus READ whisperStatus NOTIFY enginesChanged)
    // The models the menu offers, and their menu texts with the download size, in the same order.
    Q_PROPERTY(QStringList whisperModels READ whisperModels CONSTANT)
    Q_PROPERTY(QStringList whisperModelLabels READ whisperModelLabels CONSTANT)
    // The configured model's place in that list, -1 for a name outside it.
    Q_PROPERTY(int whisperModelIndex READ whisperModelIndex NOTIFY whisperModelChanged)

    // The remote documents' release channel ("stable", "beta", "experimental").
    Q_PROPERTY(QString channel READ channel NOTIFY channelChanged)

    // How many heavy runs (video, speech, cut-out, OCR, upscaling) the window runs at once, 1 to 4.
    Q_PROPERTY(int heavyRunsAtOnce READ heavyRunsAtOnce WRITE setHeavyRunsAtOnce NOTIFY heavyRunsAtOnceChanged)

    // The file managers found on this computer (ids: "dolphin", "nautilus", "nemo", "thunar"),
    // their names in the same order, and those whose right-click menu holds the tools.
    Q_PROPERTY(QStringList fileManagers READ fileManagers NOTIFY fileManagersChanged)
    Q_PROPERTY(QStringList fileManagerLabels READ fileManagerLabels NOTIFY fileManagersChanged)
    Q_PROPERTY(QStringList integratedFileManagers READ integratedFileManagers NOTIFY fileManagerStatesChanged)
    // For each of `fileManagers`: its menu holds the tools.
    Q_PROPERTY(QList<bool> fileManagerStates READ fileManagerStates NOTIFY fileManagerStatesChanged)
    // The last switch that could not write its files, in French; empty when it went well.
    Q_PROPERTY(QString fileManagerError READ fileManagerError NOTIFY fileManagerStatesChanged)
    // The desktop offers global shortcuts (the GlobalShortcuts portal): the palette's shortcut is
    // set in the desktop's settings. Otherwise the screen tells how to bind `tobrix --palette`.
    Q_PROPERTY(bool globalShortcutPortal READ globalShortcutPortal NOTIFY globalShortcutPortalChanged)

    Q_PROPERTY(int toolCount READ toolCount CONSTANT)
    Q_PROPERTY(int readyToolCount READ readyToolCount CONSTANT)

public:
    static constexpr char kWhisperModelKey[] = "tobrix.whisper.model";
    static constexpr char kHeavyRunsKey[] = "tobrix.runs.heavyAtOnce";

    // `history` and `remote` outlive this model (the application model owns all three).
    SettingsModel(Defaults defaults, HistoryStore *history, RemotePlatform *remote, QObject *parent = nullptr);
    ~SettingsModel() override;

    // Reads the AI values afresh, with the screen's own fallbacks ("ollama", "llama3.2"), and
    // asks the keyring for the API key; also looks for the engines again.
    Q_INVOKABLE void load();
    // Looks again for ffmpeg and the speech model's file.
    Q_INVOKABLE void refreshEngines();

    QString aiProvider() const { return m_aiProvider; }
    void setAiProvider(const QString &value);
    QString ollamaModel() const { return m_ollamaModel; }
    void setOllamaModel(const QString &value);
    QString cloudBase() const { return m_cloudBase; }
    void setCloudBase(const QString &value);
    QString cloudModel() const { return m_cloudModel; }
    void setCloudModel(const QString &value);
    QString cloudKey() const { return m_cloudKey; }
    // Shown at once; stored in the keyring off the UI thread (an empty key removes the item).
    void setCloudKey(const QString &value);
    bool cloudKeyLoading() const { return m_cloudKeyLoading; }
    bool keyringUnavailable() const { return m_keyringUnavailable; }
    static QString defaultCloudBase();
    static QString defaultOllamaModel();

    bool ffmpegFound() const { return m_ffmpegFound; }
    QString whisperModel() const { return m_whisperModel; }
    void setWhisperModel(const QString &value);
    bool whisperModelPresent() const { return m_whisperModelPresent; }
    QString whisperStatus() const { return m_whisperStatus; }
    static QStringList whisperModels();
    static QStringList whisperModelLabels();
    int whisperModelIndex() const { return int(whisperModels().indexOf(m_whisperModel)); }

    int heavyRunsAtOnce() const { return m_heavyRunsAtOnce; }
    // Clamped to 1…4 and stored at once.
    void setHeavyRunsAtOnce(int count);

    QString channel() const;
    // Follows `raw` ("beta"…), which stores it and syncs the remote documents again; an unknown
    // name, or the channel already followed, changes nothing.
    Q_INVOKABLE void setChannel(const QString &raw);
    // Empties the run history and saves it, without asking.
    Q_INVOKABLE void clearHistory();

    QStringList fileManagers() const { return m_fileManagers; }
    QStringList fileManagerLabels() const;
    QStringList integratedFileManagers() const { return m_integratedFileManagers; }
    QList<bool> fileManagerStates() const;
    QString fileManagerError() const { return m_fileManagerError; }
    // Puts the tools in file manager `id`'s right-click menu, or takes them out.
    Q_INVOKABLE void setFileManagerIntegrated(const QString &id, bool on);
    // Looks again for the file managers and for our entries in them.
    Q_INVOKABLE void refreshFileManagers();
    bool globalShortcutPortal() const { return m_globalShortcutPortal; }
    void setGlobalShortcutPortal(bool available);

    static int toolCount();
    static int readyToolCount();

    // Waits until every keyring request sent so far has been answered (tests, and the end).
    void waitForKeyring();

Q_SIGNALS:
    void aiProviderChanged();
    void ollamaModelChanged();
    void cloudBaseChanged();
    void cloudModelChanged();
    void cloudKeyChanged();
    void keyringChanged();
    void enginesChanged();
    void whisperModelChanged();
    void channelChanged();
    void heavyRunsAtOnceChanged();
    // The list of file managers changed (the switches are made again).
    void fileManagersChanged();
    // Which of them hold the tools, or the last error, changed.
    void fileManagerStatesChanged();
    void globalShortcutPortalChanged();

private:
    struct KeyringAnswer {
        bool answered = false; // false: no keyring answered
        QString key;           // for a read: the key found (empty when absent)
    };
    struct PendingKey;

    // Writes `value` under `key` when it differs from `current`, which takes it.
    void writeString(const char *key, QString &current, const QString &value, void (SettingsModel::*changed)());
    void startKeyRead();
    void queueKeyWrite();
    // Runs `work` on the keyring thread; `done` gets its answer on the UI thread.
    void onKeyring(std::function<KeyringAnswer()> work, std::function<void(const KeyringAnswer &)> done);
    void setKeyringState(bool loading, bool unavailable);

    Defaults m_defaults;
    HistoryStore *m_history;
    RemotePlatform *m_remote;
    QString m_aiProvider;
    QString m_ollamaModel;
    QString m_cloudBase;
    QString m_cloudModel;
    QString m_cloudKey;
    bool m_cloudKeyLoading = false;
    bool m_keyringUnavailable = false;
    // Counts the reads asked for and the edits of the key: a read whose answer comes after an
    // edit, or after a newer read, is dropped.
    int m_keyGeneration = 0;
    // The key still to store, taken by the next write to run: quick typing makes one write.
    std::shared_ptr<PendingKey> m_pendingKey;
    bool m_ffmpegFound = false;
    QString m_whisperModel;
    int m_heavyRunsAtOnce = 1;
    QStringList m_fileManagers;
    QStringList m_integratedFileManagers;
    QString m_fileManagerError;
    bool m_globalShortcutPortal = false;
    bool m_whisperModelPresent = false;
    QString m_whisperStatus;
    // One thread, so that reads and writes reach the keyring in the order they were asked.
    // Declared last: it is waited for before the members its answers reach go away.
    QThreadPool m_keyring;
};
