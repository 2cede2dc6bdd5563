/*
 * Carries out the detail sheet's session, which mirrors AppModel state for one presented tool. The
 * constructor connects the model's signals either to straight re-emits or to handlers that refresh
 * cached values. presentedToolChanged copies the tool and its derived sections, label, controls
 * and compatible files. updateCanRun recomputes whether GO is allowed after any change to the
 * tool, options, files or running state. Actions are forwarded to the model or its run queue.
 * Presets go through a PresetStore keyed by the tool id, and loaded options are written back
 * through the model.
 */
#include "toolsession.h"

#include "app/appmodel.h"
#include "app/tooltables.h"
#include "stores/presetstore.h"
#include "tools/toolrunner.h"

using namespace Qt::Literals::StringLiterals;

// The preset store reads and writes the model's defaults. The files, controls and presets objects
// are children of the session, so they live as long as it does.
ToolSession::ToolSession(AppModel *model)
    : QObject(model), m_model(model), m_files(new FileListModel(0, this)), m_controls(new OptionControlModel(this)),
      m_presets(new PresetStore(model->defaults(), this)) {
    connect(model, &AppModel::presentedToolChanged, this, &ToolSession::presentedToolChanged);
    connect(model, &AppModel::optionsChanged, this, &ToolSession::optionsChanged);
    connect(model, &AppModel::pendingFilesChanged, this, &ToolSession::pendingFilesChanged);
    // Besides re-emitting, a change in running state must recompute canRun, because a dictation
    // tool cannot start while a run is going.
    connect(model, &AppModel::isRunningChanged, this, [this] {
        Q_EMIT runningChanged();
        updateCanRun();
    });
    connect(model, &AppModel::progressChanged, this, &ToolSession::progressChanged);
    connect(model, &AppModel::lastResultChanged, this, &ToolSession::lastResultChanged);
    connect(model, &AppModel::errorMessageChanged, this, &ToolSession::errorChanged);
    connect(model, &AppModel::currentRunChanged, this, &ToolSession::runChanged);
    // Any change in the queue's counts recounts this tool's active runs.
    connect(model->queue(), &RunList::countsChanged, this, &ToolSession::updateActiveRuns);
}

QString ToolSession::categoryId() const {
    return rawValue(m_tool.category);
}

QString ToolSession::hex() const {
    return ToolCategories::hex(m_tool.category);
}

QString ToolSession::execution() const {
    return rawValue(m_tool.execution);
}

QString ToolSession::status() const {
    return rawValue(m_tool.status);
}

QString ToolSession::acceptedDescription() const {
    // A list holding only "*" means any file. Any other list is shown joined, for example "png,
    // jpg".
    if (m_tool.acceptedExtensions == QStringList{u"*"_s})
        return u"tout fichier"_s;
    return m_tool.acceptedExtensions.join(u", "_s);
}

QString ToolSession::text() const {
    return m_model->options().text();
}

void ToolSession::setText(const QString &text) {
    setOption(u"text"_s, text);
}

bool ToolSession::running() const {
    return m_model->isRunning();
}

Run *ToolSession::currentRun() const {
    return m_model->currentRun();
}

void ToolSession::updateActiveRuns() {
    int active = 0;
    // Only runs of the sheet's tool that report themselves active are counted; activeRunsChanged
    // fires only when the total changes.
    for (const Run *r : m_model->queue()->runsOf(m_tool.id))
        active += r->isActive() ? 1 : 0;
    if (active == m_activeRuns)
        return;
    m_activeRuns = active;
    Q_EMIT activeRunsChanged();
}

double ToolSession::progress() const {
    return m_model->progress();
}

QString ToolSession::error() const {
    return m_model->errorMessage().value_or(QString());
}

void ToolSession::run() {
    // m_canRun is the value last computed by updateCanRun, so GO does nothing while the rules
    // forbid it.
    if (m_canRun)
        m_model->run();
}

void ToolSession::cancel() {
    m_model->cancel();
}

void ToolSession::pause() {
    // Pause and resume do nothing until the model has a current run.
    if (Run *r = currentRun())
        m_model->queue()->pause(r->id());
}

void ToolSession::resume() {
    if (Run *r = currentRun())
        m_model->queue()->resume(r->id());
}

bool ToolSession::setOption(const QString &name, const QVariant &value) {
    return m_model->setOption(name, value);
}

bool ToolSession::orderedFiles() const {
    return ToolTables::ordersFiles(m_tool);
}

bool ToolSession::moveFile(int from, int to) {
    // The rows are the compatible pending files, in their order: where each one sits among all.
    const QList<DroppedFile> &pending = m_model->pendingFiles();
    const QList<DroppedFile> &rows = m_files->files();
    QList<int> places;
    // rows are the compatible pending files in pending order, so one forward walk over pending
    // finds each row's index in the whole list. The walk stops once every row has been matched.
    for (qsizetype i = 0, j = 0; i < rows.size() && j < pending.size(); ++j)
        if (pending[j] == rows[i]) {
            places << int(j);
            ++i;
        }
    // An out-of-range row returns false without touching the model.
    if (from < 0 || to < 0 || from >= places.size() || to >= places.size())
        return false;
    // The rows change order among their own places; the files the tool cannot use stay put.
    QList<int> moved = places;
    moved.move(from, to);
    QList<int> order(pending.size());
    for (qsizetype i = 0; i < pending.size(); ++i)
        order[i] = int(i);
    for (qsizetype k = 0; k < places.size(); ++k)
        order[places[k]] = moved[k];
    return m_model->reorderPendingFiles(order);
}

void ToolSession::dismiss() {
    m_model->dismissTool();
}

QString ToolSession::inputNote() const {
    return ToolTables::inputNote(m_tool);
}

void ToolSession::presentedToolChanged() {
    const auto &presented = m_model->presentedTool();
    // A closed sheet keeps the last tool's values while it fades out.
    if (presented) {
        // The preset name and notice belong to the previous tool, so they are cleared before the
        // presets are reloaded for the new id.
        m_tool = *presented;
        m_sections = ToolTables::sections(m_tool);
        m_textLabel = ToolTables::textLabel(m_tool);
        m_controls->setTool(m_tool, m_model->options());
        m_files->setFiles(ToolTables::compatibleFiles(m_tool, m_model->pendingFiles()));
        m_currentPreset.clear();
        m_presetNotice.clear();
        reloadPresets();
        Q_EMIT toolChanged();
        updateActiveRuns();
    }
    // isOpenChanged fires only when the sheet actually opens or closes, not when one open tool
    // replaces another.
    if (bool(presented) != m_isOpen) {
        m_isOpen = bool(presented);
        Q_EMIT isOpenChanged();
    }
    // This runs after m_isOpen is set, because a closed sheet can never run.
    updateCanRun();
}

void ToolSession::optionsChanged() {
    m_controls->setOptions(m_model->options());
    // m_text exists only to detect a change; text() itself reads the model. textChanged fires only
    // when the editor's text differs.
    if (m_model->options().text() != m_text) {
        m_text = m_model->options().text();
        Q_EMIT textChanged();
    }
    updateCanRun();
}

void ToolSession::pendingFilesChanged() {
    // After the sheet closes, m_tool is still the last tool, so the list keeps being filtered for
    // it.
    m_files->setFiles(ToolTables::compatibleFiles(m_tool, m_model->pendingFiles()));
    updateCanRun();
}

void ToolSession::lastResultChanged() {
    // The old result is deleted on a later event-loop turn, so a view still bound to it during
    // this signal does not see a deleted object. The new result copies the model's last result.
    if (m_result)
        m_result->deleteLater();
    const auto &last = m_model->lastResult();
    m_result = last ? new RunResult(*last, this) : nullptr;
    Q_EMIT resultChanged();
}

void ToolSession::updateCanRun() {
    // A run going does not hold GO back (it queues one more), except a dictation's transcription.
    const bool busy = ToolTables::sections(m_tool).contains(QStringLiteral("dictation")) && m_model->isRunning();
    const bool can = m_isOpen && ToolTables::canRun(m_tool, busy, m_model->options(), m_model->pendingFiles());
    if (can == m_canRun)
        return;
    m_canRun = can;
    Q_EMIT canRunChanged();
}

void ToolSession::reloadPresets() {
    QStringList names;
    for (const Preset &p : m_presets->list(m_tool.id))
        names << p.name;
    m_presetNames = names;
    Q_EMIT presetsChanged();
}

QString ToolSession::savePreset(const QString &name) {
    QString error;
    // On refusal the store's reason is returned and the current preset stays as it was.
    if (!m_presets->save(m_tool.id, name, m_model->options(), &error))
        return error;
    // The name is recorded trimmed, so " Web " becomes the current preset "Web".
    m_currentPreset = name.trimmed();
    m_presetNotice.clear();
    reloadPresets();
    return {};
}

bool ToolSession::applyPreset(const QString &name) {
    const ToolDescriptor *d = ToolRunner::descriptor(m_tool.id);
    // Without a runner descriptor the preset cannot be loaded, so no lookup is made and false is
    // returned.
    const auto preset = d ? m_presets->find(m_tool.id, name) : std::nullopt;
    if (!preset)
        return false;
    const LoadedPreset loaded = PresetStore::load(*d, *preset);
    // The editor's text belongs to this run, not to the preset.
    ToolOptions options = loaded.options;
    // If the preset holds no "text", the editor's current text is put back, so loading a preset
    // does not wipe what was typed.
    if (!options.values().contains(u"text"_s))
        options.set(u"text"_s, m_model->options().value(u"text"_s));
    m_model->setOptions(options);
    m_currentPreset = preset->name;
    m_presetNotice = loaded.notice;
    // The preset names are unchanged, so no reload is needed; the signal covers the new current
    // preset and notice.
    Q_EMIT presetsChanged();
    return true;
}

bool ToolSession::removePreset(const QString &name) {
    if (!m_presets->remove(m_tool.id, name))
        return false;
    // Removing the preset last loaded or saved also clears currentPreset.
    if (m_currentPreset == name)
        m_currentPreset.clear();
    reloadPresets();
    return true;
}
