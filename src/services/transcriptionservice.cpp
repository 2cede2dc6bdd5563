/*
 * Turns audio into text through the speech recogniser module, which is opened on first use.
 * transcribeFile has ffmpeg convert any media to a temporary 16 kHz mono 16-bit WAV.
 * transcribePath then streams that WAV through WavReader into float samples and decodes it in
 * pieces of at most five minutes, using the cut that cutPoint chooses. Each piece's segment times
 * are shifted by the piece's offset, and progress is reported between pieces. A single shared
 * model is loaded under a mutex, after download and a layout check. It is reloaded when the
 * configured name changes.
 */
#include "transcriptionservice.h"

#include "core/dynamiclibrary.h"
#include "core/toolengine.h"
#include "ffmpegservice.h"
#include "platform/defaults.h"
#include "platform/paths.h"
#include "speechengine.h"
#include "whispermodelcheck.h"
#include "whispermodels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The one sample rate used throughout: the WAV check, the ffmpeg conversion and every piece length
// are in these samples.
constexpr int kRate = 16000;
// Long recordings are decoded a few minutes at a time, so memory stays bounded whatever their
// length: a piece's samples and the recogniser's buffers for it, never the whole file.
constexpr qsizetype kPieceSamples = qsizetype(5) * 60 * kRate;
// A piece ends at the quietest moment of its last seconds, so a cut rarely falls in a word.
constexpr qsizetype kCutSearch = qsizetype(8) * kRate;
// 1600 samples, a tenth of a second. With kCutSearch at 128,000 samples, 80 frames are compared. A
// piece is 4,800,000 samples.
constexpr qsizetype kCutFrame = kRate / 10;

// --- The engine module -----------------------------------------------------------------------

QStringList moduleCandidates() {
    // The running executable's own directory, found through /proc/self/exe with its links
    // resolved.
    const QString self = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    const QString name = QString::fromLatin1(SpeechEngine::kModuleName);
    // Three candidates, tried in order: beside the executable, the installed module directory
    // relative to it, then the build directory.
    return {dir + u'/' + name, dir + QStringLiteral("/../" TOBRIX_MODULE_LIBDIR "/") + name,
            QStringLiteral(TOBRIX_MODULE_BUILD_DIR "/") + name};
}

SpeechEngine::Engine &engine() {
    // Runs once per process. A search that finds nothing is remembered too: `loaded` stays null,
    // and every later call throws without searching again.
    static const std::unique_ptr<SpeechEngine::Engine> loaded = []() -> std::unique_ptr<SpeechEngine::Engine> {
        for (const QString &path : moduleCandidates()) {
            if (!QFileInfo::exists(path))
                continue;
            // The first candidate that both exists and exports the factory wins. A file that
            // exists without the symbol moves the search on to the next one.
            void *module = DynamicLibrary::open(QFile::encodeName(path).constData());
            SpeechEngine::Factory factory = nullptr;
            if (DynamicLibrary::resolve(module, factory, SpeechEngine::kFactoryName))
                return std::unique_ptr<SpeechEngine::Engine>(factory());
        }
        return nullptr;
    }();
    if (!loaded)
        throw TranscriptionError(u"Reconnaissance vocale indisponible : le module %1 est introuvable."_s.arg(
            QString::fromLatin1(SpeechEngine::kModuleName)));
    return *loaded;
}

// --- Decoding --------------------------------------------------------------------------------

SpeechEngine::Decoding decodingFor(bool translate, const QString &language) {
    SpeechEngine::Decoding d;
    d.translate = translate;
    // "auto" becomes an empty language, which the engine turns back into automatic detection. The
    // thread count is at least one.
    d.language = language == u"auto"_s ? QString() : language;
    d.threads = std::max(1, QThread::idealThreadCount());
    return d;
}

// Trims only spaces and tabs, unlike QString::trimmed, which also drops line breaks. For example,
// " \thi\n " gives "hi\n".
QString trimmed(const QString &text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// Appends one decoded piece of `length` seconds that began `offset` seconds into the audio. The
// recogniser works on 30-second windows padded with silence and may time a last segment past
// the end of the audio: times are kept within the piece, so no cue outlasts the recording.
void append(Transcript &out, QStringList &texts, const SpeechEngine::Result &piece, double offset, double length) {
    texts.append(piece.text);
    for (const SpeechEngine::Segment &s : piece.segments) {
        // Clamping keeps 0 ≤ start ≤ end ≤ length. For example, in a 300 s piece at offset 600, a
        // segment of 299.0–301.5 becomes the cue 899.0–900.0.
        const double start = std::clamp(double(s.start), 0.0, length);
        const double end = std::clamp(double(s.end), start, length);
        out.segments.append({offset + start, offset + end, trimmed(s.text)});
    }
}

SpeechEngine::Result decode(SpeechEngine::Model &model, const float *samples, qsizetype count,
                            const SpeechEngine::Decoding &decoding, const RunContext &context) {
    SpeechEngine::Result result;
    QString error;
    // The engine polls the run's cancellation. An empty error means the run was cancelled, and any
    // other text is wrapped in the user-facing failure.
    if (!model.transcribe(
            samples, count, decoding, [&context] { return context.isCancelled(); }, &result, &error)) {
        if (error.isEmpty())
            throw ToolError::cancelled();
        throw TranscriptionError(u"Reconnaissance vocale impossible : %1."_s.arg(error));
    }
    return result;
}

// --- WAV reading -----------------------------------------------------------------------------

// The 16-bit PCM data of the WAV ffmpeg wrote, read a piece at a time.
class WavReader {
public:
    // Walks the chunks until "data" and leaves the file positioned at its first sample, ready for
    // read().
    explicit WavReader(const QString &path) : m_file(path) {
        if (!m_file.open(QIODevice::ReadOnly))
            throw TranscriptionError(u"Audio converti illisible : %1."_s.arg(m_file.errorString()));
        char riff[12];
        if (m_file.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
            throw invalid();
        bool pcm16Mono = false;
        for (;;) {
            char header[8];
            if (m_file.read(header, 8) != 8)
                throw invalid();
            quint32 size;
            std::memcpy(&size, header + 4, 4);
            // Format code at byte 0, channels at 2, rate at 4, bits per sample at 14. Both plain
            // PCM (1) and the extensible form (0xFFFE) are accepted.
            if (std::memcmp(header, "fmt ", 4) == 0) {
                const QByteArray fmt = m_file.read(size);
                if (fmt.size() < 16)
                    throw invalid();
                quint16 format, channels, bits;
                quint32 rate;
                std::memcpy(&format, fmt.constData(), 2);
                std::memcpy(&channels, fmt.constData() + 2, 2);
                std::memcpy(&rate, fmt.constData() + 4, 4);
                std::memcpy(&bits, fmt.constData() + 14, 2);
                pcm16Mono = (format == 1 || format == 0xFFFE) && channels == 1 && rate == kRate && bits == 16;
                // RIFF chunks are padded to an even size, so an odd fmt chunk has one pad byte
                // after it.
                if (size % 2)
                    m_file.skip(1);
            } else if (std::memcmp(header, "data", 4) == 0) {
                // A data chunk with no valid fmt chunk before it is refused.
                if (!pcm16Mono)
                    throw invalid();
                // A size ffmpeg could not fill in reads as "to the end of the file".
                const qint64 left = m_file.size() - m_file.pos();
                // The declared size is capped by what the file really holds. For example, 960,000
                // bytes give 480,000 samples, which is 30 s.
                m_left = (size == 0 || size == 0xFFFFFFFFu) ? left : std::min<qint64>(size, left);
                m_total = m_left / 2;
                return;
            } else if (!m_file.skip(size + (size % 2))) {
                throw invalid();
            }
        }
    }

    qint64 totalSamples() const { return m_total; }

    // Appends up to `count` samples to `out`; false at the end.
    bool read(std::vector<float> &out, qsizetype count) {
        // Two bytes per sample. The request never goes past the data chunk's remaining bytes.
        const qint64 want = std::min<qint64>(qint64(count) * 2, m_left);
        if (want <= 0)
            return false;
        m_buffer.resize(want);
        const qint64 got = m_file.read(m_buffer.data(), want);
        if (got <= 0)
            return false;
        m_left -= got;
        // An odd final byte is dropped, since it is not a whole sample.
        const qsizetype n = qsizetype(got / 2);
        const qsizetype at = qsizetype(out.size());
        out.resize(at + n);
        for (qsizetype i = 0; i < n; ++i) {
            qint16 v;
            std::memcpy(&v, m_buffer.constData() + 2 * i, 2);
            // Scales so that −32768 maps to −1.0 and 32767 maps to just under 1.0.
            out[at + i] = float(v) / 32768.0f;
        }
        return true;
    }

private:
    static TranscriptionError invalid() {
        return TranscriptionError(u"Audio converti illisible : ce n'est pas un WAV 16 kHz mono."_s);
    }

    QFile m_file;
    QByteArray m_buffer;
    qint64 m_left = 0;
    qint64 m_total = 0;
};

// Where the piece that starts `samples` should end: at the quietest tenth of a second of its
// last seconds, or at its end when the audio stops there.
qsizetype cutPoint(const std::vector<float> &samples, bool more) {
    const qsizetype size = qsizetype(samples.size());
    // With no more audio, or no more than one piece buffered, the cut is the buffer's end capped
    // at one piece.
    if (!more || size <= kPieceSamples)
        return std::min(size, kPieceSamples);
    qsizetype best = kPieceSamples;
    double bestEnergy = -1;
    for (qsizetype at = kPieceSamples - kCutSearch; at + kCutFrame <= kPieceSamples; at += kCutFrame) {
        double energy = 0;
        for (qsizetype i = at; i < at + kCutFrame; ++i)
            energy += double(samples[i]) * samples[i];
        // The strict comparison keeps the earliest of equally quiet frames. The cut falls in that
        // frame's middle: a frame starting at 4,790,400 gives a cut at 4,791,200.
        if (bestEnergy < 0 || energy < bestEnergy) {
            bestEnergy = energy;
            best = at + kCutFrame / 2;
        }
    }
    return best;
}

} // namespace

// One service per process, created on first use.
TranscriptionService &TranscriptionService::shared() {
    static TranscriptionService service;
    return service;
}

QString TranscriptionService::configuredModel() {
    // Read from the settings on every model() call, so a changed setting takes effect at the next
    // transcription. The default is "base".
    return Defaults().string(u"tobrix.whisper.model"_s).value_or(u"base"_s);
}

QString TranscriptionService::modelPath(const QString &name) {
    return WhisperModels::path(name);
}

std::optional<QString> TranscriptionService::loadedModel() const {
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

int TranscriptionService::loads() const {
    // The number of successful model loads since start, read under the same mutex as the loader.
    std::lock_guard lock(m_mutex);
    return m_loads;
}

void TranscriptionService::ensureLoaded(const RunContext &context) {
    model(context);
}

std::shared_ptr<SpeechEngine::Model> TranscriptionService::model(const RunContext &context) {
    const QString name = configuredModel();
    // One loader at a time: two first runs side by side load (and download) the model once.
    std::lock_guard lock(m_mutex);
    // The loaded model is reused only while the configured name matches it. Callers still holding
    // the previous shared pointer keep that model alive until they finish with it.
    if (m_kit && m_loaded == name)
        return m_kit;
    // The download and the check run under the lock, so concurrent callers, loadedModel() and
    // loads() all wait for them.
    const QString file = WhisperModels::ensurePresent(name, context);
    // whisper.cpp trusts its file and aborts the process on some damaged ones: it reads only a
    // file whose whole layout was checked first.
    WhisperModelCheck::verify(name, file, context);
    QString error;
    std::unique_ptr<SpeechEngine::Model> created = engine().load(file, &error);
    // The engine's own error text is dropped. The user sees the damaged-model message for this
    // name.
    if (!created)
        throw TranscriptionError(WhisperModelCheck::damagedText(name));
    m_kit = std::move(created);
    m_loaded = name;
    ++m_loads;
    return m_kit;
}

QString TranscriptionService::transcribeFrames(const std::vector<float> &samples, bool translate,
                                               const QString &language, const RunContext &context) {
    // The model is loaded even for empty input, because loading happens before the empty check.
    const std::shared_ptr<SpeechEngine::Model> kit = model(context);
    if (!kit)
        throw ToolError::failed(u"Modèle Whisper non chargé."_s);
    if (samples.empty())
        return {};
    const SpeechEngine::Decoding decoding = decodingFor(translate, language);
    QStringList texts;
    // Fixed pieces with no quiet-point search and no progress reports. For example, 10,560,000
    // samples (11 minutes) give pieces of 4,800,000, 4,800,000 and 960,000.
    for (qsizetype at = 0; at < qsizetype(samples.size()); at += kPieceSamples) {
        const qsizetype count = std::min(kPieceSamples, qsizetype(samples.size()) - at);
        texts.append(decode(*kit, samples.data() + at, count, decoding, context).text);
    }
    return trimmed(texts.join(u' '));
}

Transcript TranscriptionService::transcribeFile(const QString &path, bool translate, const QString &language,
                                                const RunContext &context) {
    // A unique name in the temporary directory, so concurrent transcriptions never share a file.
    const QString wav =
        QDir::tempPath() + u"/tobrix_tr_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".wav"_s;
    // Converts to mono 16 kHz signed 16-bit PCM, overwriting with -y. No progress total is passed,
    // so ffmpeg reports no fraction.
    FFmpegService::run({u"-y"_s, u"-i"_s, path, u"-ac"_s, u"1"_s, u"-ar"_s, u"16000"_s, u"-c:a"_s, u"pcm_s16le"_s, wav},
                       std::nullopt, context);
    // Deletes the WAV when transcribePath returns or throws.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeAfter{wav};
    return transcribePath(wav, translate, language, context);
}

Transcript TranscriptionService::transcribePath(const QString &wavPath, bool translate, const QString &language,
                                                const RunContext &context) {
    const std::shared_ptr<SpeechEngine::Model> kit = model(context);
    if (!kit)
        throw ToolError::failed(u"Modèle Whisper non chargé."_s);
    const SpeechEngine::Decoding decoding = decodingFor(translate, language);
    WavReader reader(wavPath);
    // At least 1, so an empty WAV cannot divide by zero in the progress fraction.
    const double total = double(std::max<qint64>(1, reader.totalSamples()));
    Transcript out;
    QStringList texts;
    std::vector<float> samples;
    samples.reserve(kPieceSamples + kRate);
    qint64 offset = 0;
    bool more = true;
    for (;;) {
        // Tops the buffer up to a full piece. `more` turns false once the data chunk is exhausted.
        while (more && qsizetype(samples.size()) < kPieceSamples)
            more = reader.read(samples, kPieceSamples - qsizetype(samples.size()));
        // An empty buffer after topping up means every sample has been decoded.
        if (samples.empty())
            break;
        const qsizetype cut = cutPoint(samples, more);
        // The piece's offset and length are in seconds. For example, a cut of 4,800,000 samples at
        // offset 0 is 0–300 s.
        append(out, texts, decode(*kit, samples.data(), cut, decoding, context), double(offset) / kRate,
               double(cut) / kRate);
        offset += cut;
        // The samples after the cut move to the front and start the next piece.
        samples.erase(samples.begin(), samples.begin() + cut);
        // Reports progress after each piece, then honours a cancel. For example, an offset of
        // 4,800,000 out of 11,520,000 samples reports about 0.42.
        context.report(double(offset) / total);
        context.checkCancelled();
    }
    out.text = trimmed(texts.join(u' '));
    return out;
}
