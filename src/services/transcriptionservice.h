#pragma once

#include "core/runcontext.h"
#include "core/tobrixerror.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace SpeechEngine {
class Model;
}

// One timed piece of a transcript; times in seconds.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    QString text;

    bool operator==(const TranscriptSegment &) const = default;
};

struct Transcript {
    QString text;
    QList<TranscriptSegment> segments;
};

// Why speech could not be turned into text (model, recogniser, audio), in French.
class TranscriptionError : public TobrixError {
public:
    explicit TranscriptionError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// Local speech recognition with whisper.cpp. The model named by "tobrix.whisper.model" ("base"
// when absent) is read from the user's models folder, downloaded there first when missing, and
// loaded once: it stays loaded while the setting names the same model. Every caller shares the
// one loaded model; calls may come from any thread and run side by side.
class TranscriptionService {
public:
    static TranscriptionService &shared();

    // Loads the configured model unless it is the one already loaded. A download reports its
    // progress to `context`. Throws TranscriptionError (or ToolError::cancelled); on failure the
    // model loaded before stays.
    void ensureLoaded(const RunContext &context = RunContext());

    // Samples are 16 kHz mono. `language` is a code ("fr") or "auto" for detection.
    QString transcribeFrames(const std::vector<float> &samples, bool translate, const QString &language,
                             const RunContext &context = RunContext());
    // Any audio or video file ffmpeg reads; converted to a temporary 16 kHz mono WAV first,
    // deleted afterwards.
    Transcript transcribeFile(const QString &path, bool translate, const QString &language,
                              const RunContext &context = RunContext());

    // The name the loaded model was created with.
    std::optional<QString> loadedModel() const;
    // How many times a model has been created (a reload counts).
    int loads() const;

    // The configured model name, and where its file lives.
    static QString configuredModel();
    static QString modelPath(const QString &name);

private:
    Transcript transcribePath(const QString &wavPath, bool translate, const QString &language,
                              const RunContext &context);
    std::shared_ptr<SpeechEngine::Model> model(const RunContext &context);

    mutable std::mutex m_mutex;
    std::shared_ptr<SpeechEngine::Model> m_kit;
    std::optional<QString> m_loaded;
    int m_loads = 0;
};
