/*
 * Records the default microphone into a growing buffer of 16 kHz mono floats. start opens a
 * QAudioSource in 16 kHz mono float when the device accepts that, otherwise in the device's
 * preferred format, and connects readyRead to drain. drain converts each chunk with convert and
 * appends it under m_lock. stop drains once more before deleting the source. Between chunks,
 * convert keeps a Resampler so interpolation carries across buffer edges. captureUntil runs the
 * whole cycle inside a local event loop for callers that have none.
 */
#include "audiorecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// One frame's channels averaged to one value in −1…1.
float monoAt(const char *frame, const QAudioFormat &format) {
    // Channels are read interleaved, each bytesPerSample wide; an unlisted sample format adds 0
    // but still counts in the divisor.
    const int channels = std::max(1, format.channelCount());
    const int bytes = format.bytesPerSample();
    float sum = 0;
    for (int c = 0; c < channels; ++c) {
        const char *p = frame + c * bytes;
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            sum += (float(quint8(*p)) - 128.0f) / 128.0f;
            break;
        case QAudioFormat::Int16: {
            qint16 v;
            std::memcpy(&v, p, 2);
            sum += float(v) / 32768.0f;
            break;
        }
        case QAudioFormat::Int32: {
            qint32 v;
            std::memcpy(&v, p, 4);
            // The division is done in double because 2147483648 is not exact as a float ratio
            // target for every qint32.
            sum += float(double(v) / 2147483648.0);
            break;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, 4);
            sum += v;
            break;
        }
        default:
            break;
        }
    }
    return sum / float(channels);
}

} // namespace

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent), m_format(std::make_unique<QAudioFormat>()) {
    // Room for one minute of audio at 16 kHz, 960000 samples, before the vector must grow.
    m_samples.reserve(size_t(kRate) * 60);
}

AudioRecorder::~AudioRecorder() {
    // stop drains what is still buffered, so a recorder destroyed mid-capture flushes its last
    // chunk before the source is deleted.
    stop();
}

void AudioRecorder::convert(const QByteArray &raw, const QAudioFormat &format, Resampler &state,
                            std::vector<float> &out) {
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes <= 0 || format.sampleRate() <= 0)
        return;
    // Worked example at 48 kHz, step 3: the first 10-frame buffer primes at position 1 and outputs
    // at frames 0, 3 and 6. pos ends at 10, so position becomes 0 and the next buffer's first
    // output is `previous`, old frame 9.
    const qsizetype frames = raw.size() / frameBytes;
    if (frames == 0)
        return;
    const double step = double(format.sampleRate()) / kRate; // input frames per output sample
    // Index −1 stands for the last frame of the previous buffer, so the pair around an instant may
    // straddle two buffers.
    auto input = [&](qsizetype i) { return i < 0 ? state.previous : monoAt(raw.constData() + i * frameBytes, format); };
    if (!state.primed) {
        // The first frame starts the signal: nothing before it to interpolate from.
        state.previous = input(0);
        state.position = 1;
        state.primed = true;
    }
    // Positions count input frames from `previous` (frame k of this buffer sits at k + 1); each
    // output sample interpolates linearly between the two input frames around its instant.
    double pos = state.position;
    while (pos < double(frames)) {
        const qsizetype i = qsizetype(pos);
        const double t = pos - double(i);
        const float a = input(i - 1);
        const float b = input(i);
        out.push_back(float(a + (b - a) * t));
        pos += step;
    }
    state.position = pos - double(frames);
    state.previous = input(frames - 1);
}

void AudioRecorder::start() {
    {
        std::lock_guard lock(m_lock);
        m_samples.clear();
    }
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw RecorderError(u"Aucun micro détecté."_s);
    QAudioFormat wanted;
    wanted.setSampleRate(kRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    *m_format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    // Resetting unprimes the resampler, so a new capture does not interpolate from the last
    // capture's final frame.
    m_resampler = {};
    // Parented to the recorder; stop deletes it explicitly, and the device pointer it returns dies
    // with it.
    m_source = new QAudioSource(device, *m_format, this);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        delete m_source;
        m_source = nullptr;
        m_device = nullptr;
        throw RecorderError(u"Le micro « %1 » ne peut pas démarrer."_s.arg(device.description()));
    }
    // drain runs on the thread owning the recorder, so that thread's event loop must turn for
    // samples to arrive.
    connect(m_device, &QIODevice::readyRead, this, &AudioRecorder::drain);
    m_running = true;
}

void AudioRecorder::drain() {
    if (!m_device)
        return;
    const QByteArray raw = m_device->readAll();
    std::vector<float> converted;
    // Conversion happens outside the lock; the lock is held only for the append, so readers on
    // other threads wait briefly.
    convert(raw, *m_format, m_resampler, converted);
    if (converted.empty())
        return;
    std::lock_guard lock(m_lock);
    m_samples.insert(m_samples.end(), converted.begin(), converted.end());
}

void AudioRecorder::stop() {
    if (!m_source)
        return;
    // Drained before stopping so bytes already buffered by the source are not lost with it.
    drain();
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    m_device = nullptr;
    m_running = false;
}

std::vector<float> AudioRecorder::samples() const {
    std::lock_guard lock(m_lock);
    return m_samples;
}

qsizetype AudioRecorder::sampleCount() const {
    std::lock_guard lock(m_lock);
    return qsizetype(m_samples.size());
}

std::vector<float> AudioRecorder::captureUntil(const std::function<bool()> &stop) {
    AudioRecorder recorder;
    recorder.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stop())
            loop.quit();
    });
    poll.start(50);
    // Asked once before the loop so a condition already true returns without waiting for the first
    // 50 ms tick.
    if (!stop())
        loop.exec();
    recorder.stop();
    // The lock is held for the move so no drain can append while the samples are taken.
    std::lock_guard lock(recorder.m_lock);
    return std::move(recorder.m_samples);
}

bool AudioRecorder::hasMicrophone() {
    return !QMediaDevices::defaultAudioInput().isNull();
}
