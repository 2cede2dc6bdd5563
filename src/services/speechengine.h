#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The speech recogniser (whisper.cpp and ggml) behind one small interface. It lives in a module
// of its own (tobrix_speechengine.so), opened at the first transcription, so that the command
// line and the window start without it. Only Qt value types cross the boundary; failures come
// back as texts, never as exceptions.
namespace SpeechEngine {

inline constexpr char kFactoryName[] = "tobrix_speech_engine";
inline constexpr char kModuleName[] = "tobrix_speechengine.so";

// How one piece of audio is decoded.
struct Decoding {
    bool translate = false; // into English
    QString language;       // empty: detected
    int threads = 1;
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f;
    int bestOf = 5; // candidates sampled when decoding falls back to a temperature
    float entropyThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float noSpeechThreshold = 0.6f;
    bool suppressBlank = false;
    bool withTimestamps = true;
};

struct Segment {
    float start = 0; // seconds
    float end = 0;
    QString text;
};

// What one decoded piece of audio gave.
struct Result {
    QString text;
    QList<Segment> segments;
};

// A loaded model. Decoding is safe from several threads at once: each call has its own state.
class Model {
public:
    virtual ~Model() = default;
    // Decodes `count` samples (16 kHz mono, −1…1). `cancelled` is polled while it works; a
    // cancelled or failed decoding returns false with `error` filled (empty when cancelled).
    virtual bool transcribe(const float *samples, qsizetype count, const Decoding &decoding,
                            const std::function<bool()> &cancelled, Result *result, QString *error) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Loads a ggml model file; nothing, with `error` filled, when it cannot be used.
    virtual std::unique_ptr<Model> load(const QString &path, QString *error) = 0;
};

using Factory = Engine *(*)();

} // namespace SpeechEngine
