// The dictation flow of the application model: the microphone through the recorder, the capture
// transcribed off the UI thread, the transcript shown, copied and recorded in the history.

#include "app/appmodel.h"
#include "services/transcriptionservice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

struct DictationOutcome {
    std::optional<QString> text;
    QString error;
};

namespace {

constexpr double kDictationSeconds = 60.0;

void copyToClipboard(const QString &text) {
    // The clipboard needs a GUI application; a command-line model has none.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

void AppModel::startRecording() {
    setErrorMessage(std::nullopt);
    setLastResult(std::nullopt);
    // Linux asks no permission: a missing microphone is the one refusal there is.
    try {
        m_recorder->start();
    } catch (const TobrixError &e) {
        setErrorMessage(e.description());
        return;
    }
    if (!m_isRecording) {
        m_isRecording = true;
        Q_EMIT isRecordingChanged();
    }
}

void AppModel::stopRecordingAndTranscribe(bool translate) {
    if (!m_isRecording)
        return;
    m_recorder->stop();
    m_isRecording = false;
    Q_EMIT isRecordingChanged();
    setRunning(true);

    std::vector<float> samples = m_recorder->samples();
    m_dictation = new QFutureWatcher<DictationOutcome>(this);
    connect(m_dictation, &QFutureWatcherBase::finished, this, [this] {
        QFutureWatcher<DictationOutcome> *watcher = std::exchange(m_dictation, nullptr);
        watcher->deleteLater();
        const DictationOutcome outcome = watcher->future().result();
        if (outcome.text) {
            ToolResult result =
                ToolResult::ofText(*outcome.text, u"Texte dicté — copié dans le presse-papiers."_s, kDictationSeconds);
            setLastResult(result);
            copyToClipboard(*outcome.text);
            if (m_presentedTool) {
                HistoryEntry entry = HistoryEntry::fromRun(*m_presentedTool, 0, result);
                m_history->record(entry);
            }
        } else {
            setErrorMessage(outcome.error);
        }
        setRunning(false);
        Q_EMIT runFinished();
    });
    m_dictation->setFuture(QtConcurrent::run(&m_pool, [samples = std::move(samples), translate] {
        DictationOutcome outcome;
        try {
            outcome.text = TranscriptionService::shared().transcribeFrames(samples, translate, u"auto"_s);
        } catch (const TobrixError &e) {
            outcome.error = e.description();
        }
        return outcome;
    }));
}
