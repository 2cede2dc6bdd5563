// whisper.cpp behind the SpeechEngine interface. Built as its own module with whisper and ggml
// linked in statically, opened by the transcription service at the first transcription.

#include "services/speechengine.h"

#include <whisper.h>

#include <atomic>
#include <mutex>

namespace {

// whisper.cpp and ggml log every layer they load on standard error; a transcription that fails
// reports its own French error, so their chatter is dropped.
void quiet(enum ggml_log_level, const char *, void *) {}

// The abort callback given to whisper.cpp. It reads back the std::function passed as user data and
// asks for a stop only when that function is non-empty and returns true, so an empty function
// never cancels.
bool polledCancel(void *data) {
    const auto *cancelled = static_cast<const std::function<bool()> *>(data);
    return *cancelled && (*cancelled)();
}

// Greedy sampling with the Decoding's values copied in, and all of whisper's printing turned off.
// p.language points into `language`'s bytes, so those bytes must outlive the returned params. An
// empty language becomes "auto".
whisper_full_params paramsFor(const SpeechEngine::Decoding &d, const QByteArray &language) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = std::max(1, d.threads);
    p.translate = d.translate;
    p.language = language.isEmpty() ? "auto" : language.constData();
    p.detect_language = false;
    p.no_timestamps = !d.withTimestamps;
    p.token_timestamps = false;
    p.temperature = d.temperature;
    p.temperature_inc = d.temperatureIncrement;
    p.greedy.best_of = d.bestOf;
    p.entropy_thold = d.entropyThreshold;
    p.logprob_thold = d.logProbThreshold;
    p.no_speech_thold = d.noSpeechThreshold;
    p.suppress_blank = d.suppressBlank;
    p.suppress_nst = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_special = false;
    p.print_timestamps = false;
    return p;
}

class WhisperModel final : public SpeechEngine::Model {
public:
    explicit WhisperModel(whisper_context *context) : m_context(context) {}
    ~WhisperModel() override { whisper_free(m_context); }

    bool transcribe(const float *samples, qsizetype count, const SpeechEngine::Decoding &decoding,
                    const std::function<bool()> &cancelled, SpeechEngine::Result *result, QString *error) override {
        // One state per call: the weights are shared, the buffers of a decoding are not.
        whisper_state *state = whisper_init_state(m_context);
        // When no decoding state can be made, the call fails with the out-of-memory text before
        // any audio is touched.
        if (!state) {
            *error = QStringLiteral("mémoire insuffisante pour la reconnaissance");
            return false;
        }
        // Held in a local so the pointer that paramsFor stores stays valid for the whole
        // whisper_full_with_state call.
        const QByteArray language = decoding.language.toUtf8();
        whisper_full_params params = paramsFor(decoding, language);
        params.abort_callback = polledCancel;
        // polledCancel only reads through this pointer. The const_cast fits it into the void*
        // slot, and `cancelled` outlives the call.
        params.abort_callback_user_data = const_cast<std::function<bool()> *>(&cancelled);
        const int status = whisper_full_with_state(m_context, state, params, samples, int(count));
        // When the cancel function is raised, `error` is left empty, which callers take as a
        // cancellation rather than a failure. Either way the state is freed before returning.
        if (status != 0) {
            *error = polledCancel(params.abort_callback_user_data)
                         ? QString()
                         : QStringLiteral("la reconnaissance a échoué (code %1)").arg(status);
            whisper_free_state(state);
            return false;
        }
        // Segments and text are rebuilt from scratch, so a reused Result holds only this
        // decoding's output.
        result->segments.clear();
        QString text;
        const int n = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < n; ++i) {
            // Segment times come in hundredths of a second.
            SpeechEngine::Segment s;
            // For example, t0 = 250 and t1 = 612 give a segment from 2.5 s to 6.12 s.
            s.start = float(whisper_full_get_segment_t0_from_state(state, i)) / 100.0f;
            s.end = float(whisper_full_get_segment_t1_from_state(state, i)) / 100.0f;
            s.text = QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i));
            // The full text is the segment texts joined exactly as whisper returns them, with no
            // separator added.
            text += s.text;
            result->segments.append(s);
        }
        result->text = text;
        whisper_free_state(state);
        return true;
    }

private:
    whisper_context *m_context;
};

class WhisperEngine final : public SpeechEngine::Engine {
public:
    std::unique_ptr<SpeechEngine::Model> load(const QString &path, QString *error) override {
        // whisper's logging is redirected to the no-op sink once per process, at the first load.
        static std::once_flag silenced;
        std::call_once(silenced, [] { whisper_log_set(quiet, nullptr); });
        whisper_context_params params = whisper_context_default_params();
        // Runs on the CPU only, with flash attention requested.
        params.use_gpu = false;
        params.flash_attn = true;
        // The path is passed in the local 8-bit encoding. The context holds the weights only; each
        // transcribe call makes and frees its own state.
        whisper_context *context = whisper_init_from_file_with_params_no_state(path.toLocal8Bit().constData(), params);
        if (!context) {
            *error = QStringLiteral("fichier de modèle invalide");
            return nullptr;
        }
        return std::make_unique<WhisperModel>(context);
    }
};

} // namespace

// The factory is exported under the C name that kFactoryName gives. Each call returns a new engine
// that the caller owns.
extern "C" __attribute__((visibility("default"))) SpeechEngine::Engine *tobrix_speech_engine() {
    return new WhisperEngine;
}
