#pragma once

#include "app/filelistmodel.h"
#include "app/optioncontrolmodel.h"
#include "app/run.h"
#include "core/tooldefinition.h"
#include "core/toolengine.h"

#include <QObject>
#include <QStringList>

class AppModel;
class PresetStore;

// The tool detail sheet's state, typed: the open tool, the files it can use, its editor text and
// option controls, what the detail rules (ToolTables) derive from them, and the latest run of its
// own tool (under way, or its outcome); other tools' runs never show here. The state itself stays in the application
// model, which owns this session; the session follows the model's signals and hands the sheet's actions back to it.
// After the sheet closes, the last tool's values remain, so a closing sheet keeps its look.
class ToolSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    Q_PROPERTY(QString toolId READ toolId NOTIFY toolChanged)
    Q_PROPERTY(QString name READ name NOTIFY toolChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY toolChanged)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY toolChanged)
    Q_PROPERTY(QString hex READ hex NOTIFY toolChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY toolChanged)
    // "local", "cloud" or "hybrid".
    Q_PROPERTY(QString execution READ execution NOTIFY toolChanged)
    // "ready" or "soon".
    Q_PROPERTY(QString status READ status NOTIFY toolChanged)
    Q_PROPERTY(QStringList acceptedExtensions READ acceptedExtensions NOTIFY toolChanged)
    Q_PROPERTY(QStringList outputExtensions READ outputExtensions NOTIFY toolChanged)
    // The accepted extensions as the drop area lists them: "tout fichier", or "png, jpg".
    Q_PROPERTY(QString acceptedDescription READ acceptedDescription NOTIFY toolChanged)
    // The input sections in order: "soon", "dictation", or some of "files", "text", "options".
    Q_PROPERTY(QStringList sections READ sections NOTIFY toolChanged)
    Q_PROPERTY(QString textLabel READ textLabel NOTIFY toolChanged)
    // What the tool works on when it takes no file, folder nor typed text (see ToolTables).
    Q_PROPERTY(QString inputNote READ inputNote NOTIFY toolChanged)
    // The pending files the tool can use.
    Q_PROPERTY(FileListModel *files READ files CONSTANT)
    // The tool's result follows the order of its files: the sheet lets the user reorder them.
    Q_PROPERTY(bool orderedFiles READ orderedFiles NOTIFY toolChanged)
    Q_PROPERTY(OptionControlModel *controls READ controls CONSTANT)
    // The editor's text (the option "text").
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY canRunChanged)
    // The sheet's run is queued, going or paused.
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // The sheet's run (null before its first GO), for its state text and its pause.
    Q_PROPERTY(Run *currentRun READ currentRun NOTIFY runChanged)
    // How many runs of this tool are queued, going or paused ("2 en cours").
    Q_PROPERTY(int activeRuns READ activeRuns NOTIFY activeRunsChanged)
    // 0 to 1.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The last run's result, or null.
    Q_PROPERTY(RunResult *result READ result NOTIFY resultChanged)
    // The French text of the last failure, empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The names of the tool's saved presets, sorted; the one last loaded or saved.
    Q_PROPERTY(QStringList presetNames READ presetNames NOTIFY presetsChanged)
    Q_PROPERTY(QString currentPreset READ currentPreset NOTIFY presetsChanged)
    // Said when a preset loaded only in part (options the tool no longer takes); else empty.
    Q_PROPERTY(QString presetNotice READ presetNotice NOTIFY presetsChanged)

public:
    explicit ToolSession(AppModel *model);

    bool isOpen() const { return m_isOpen; }
    const ToolDefinition &tool() const { return m_tool; }
    QString toolId() const { return m_tool.id; }
    QString name() const { return m_tool.name; }
    QString summary() const { return m_tool.summary; }
    QString categoryId() const;
    QString hex() const;
    QString symbol() const { return m_tool.systemImage; }
    QString execution() const;
    QString status() const;
    QStringList acceptedExtensions() const { return m_tool.acceptedExtensions; }
    QStringList outputExtensions() const { return m_tool.outputExtensions; }
    QString acceptedDescription() const;
    QStringList sections() const { return m_sections; }
    QString textLabel() const { return m_textLabel; }
    QString inputNote() const;
    FileListModel *files() const { return m_files; }
    bool orderedFiles() const;
    OptionControlModel *controls() const { return m_controls; }
    QString text() const;
    void setText(const QString &text);
    bool canRun() const { return m_canRun; }
    bool running() const;
    Run *currentRun() const;
    int activeRuns() const { return m_activeRuns; }
    double progress() const;
    RunResult *result() const { return m_result; }
    QString error() const;
    QStringList presetNames() const { return m_presetNames; }
    QString currentPreset() const { return m_currentPreset; }
    QString presetNotice() const { return m_presetNotice; }

    // Saves the sheet's options as the tool's preset `name` (replacing one of that name). The
    // French reason when it is refused, else empty.
    Q_INVOKABLE QString savePreset(const QString &name);
    // Gives the sheet the options of the preset `name`: the values that still fit the tool, with a
    // notice for the others. False when the tool has no such preset.
    Q_INVOKABLE bool applyPreset(const QString &name);
    Q_INVOKABLE bool removePreset(const QString &name);

    // Runs the tool when the rules allow it; nothing otherwise.
    Q_INVOKABLE void run();
    // Stops the sheet's run, and only that one (see AppModel::cancel).
    Q_INVOKABLE void cancel();
    // Pauses the sheet's run, or lets it go on (see RunList::pause).
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // Sets one option of the tool's schema; false for a name it lacks or a value that does not
    // convert.
    Q_INVOKABLE bool setOption(const QString &name, const QVariant &value);
    // Moves the file at row `from` of `files` to row `to`: the rows change order among the
    // pending files, whose other files keep their places. False when either row is out of range.
    Q_INVOKABLE bool moveFile(int from, int to);
    // Closes the sheet.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void isOpenChanged();
    void toolChanged();
    void textChanged();
    void canRunChanged();
    void runningChanged();
    void runChanged();
    void activeRunsChanged();
    void progressChanged();
    void resultChanged();
    void errorChanged();
    void presetsChanged();

private:
    void reloadPresets();
    void presentedToolChanged();
    void optionsChanged();
    void pendingFilesChanged();
    void lastResultChanged();
    void updateCanRun();
    void updateActiveRuns();

    AppModel *m_model; // owns this session
    bool m_isOpen = false;
    ToolDefinition m_tool;
    QStringList m_sections;
    QString m_textLabel;
    FileListModel *m_files;         // child of this session
    OptionControlModel *m_controls; // child of this session
    RunResult *m_result = nullptr;  // child of this session
    QString m_text;
    bool m_canRun = false;
    int m_activeRuns = 0;
    PresetStore *m_presets; // child of this session
    QStringList m_presetNames;
    QString m_currentPreset;
    QString m_presetNotice;
};
