#pragma once

#include "core/tobrixerror.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAudioFormat;
class QAudioSource;
class QIODevice;

// Why the microphone could not be opened, in French.
class RecorderError : public TobrixError {
public:
    explicit RecorderError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

// Captures the default microphone (Qt Multimedia: PulseAudio or PipeWire) and converts it as it
// arrives to what the recogniser takes: 16 kHz mono float samples. The capture is read on the
// thread that owns the recorder (its event loop must run); the samples may be read from any
// thread.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kRate = 16000;

    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Empties the samples and starts capturing, replacing any capture under way. Throws
    // RecorderError "Aucun micro détecté." without an input device, or the device's error.
    void start();
    // Stops capturing, keeping what was captured; does nothing when not capturing.
    void stop();
    bool isRunning() const { return m_running; }

    // Whether the system has a default input device.
    static bool hasMicrophone();

    // Captures the default microphone on this thread until `stop` says so (asked every 50 ms,
    // the capture's events handled in between), then returns what was captured. For callers
    // without an event loop of their own (the command line). Throws what start() throws.
    static std::vector<float> captureUntil(const std::function<bool()> &stop);

    // A copy of the samples captured so far.
    std::vector<float> samples() const;
    qsizetype sampleCount() const;

    // Turns raw frames of `format` into 16 kHz mono floats, appended to `out`; `position` and
    // `previous` carry the resampler's state from one buffer to the next.
    struct Resampler {
        double position = 0; // where the next output sample falls, in input frames from `previous`
        float previous = 0;  // the last input frame of the previous buffer
        bool primed = false;
    };
    static void convert(const QByteArray &raw, const QAudioFormat &format, Resampler &state, std::vector<float> &out);

private:
    void drain();

    QAudioSource *m_source = nullptr;       // the capture under way, child of this recorder
    QIODevice *m_device = nullptr;          // the capture's data, owned by m_source
    std::unique_ptr<QAudioFormat> m_format; // the capture's format
    Resampler m_resampler;
    bool m_running = false;
    mutable std::mutex m_lock; // guards m_samples
    std::vector<float> m_samples;
};
