/*
 * Records the default microphone until the stop callback says so, then passes the samples to the
 * shared transcription service and returns its text with a French summary of the recording length.
 * The microphone check runs first, so a missing device fails before any capture.
 */
#include "microphonedictation.h"

#include "services/audiorecorder.h"
#include "services/transcriptionservice.h"

using namespace Qt::Literals::StringLiterals;

namespace MicrophoneDictation {

ToolResult run(bool translate, const std::function<bool()> &stopRecording, const RunContext &context) {
    if (!AudioRecorder::hasMicrophone())
        throw ToolError::failed(u"La dictée a besoin d'un micro : aucun micro détecté."_s);
    const std::vector<float> samples = AudioRecorder::captureUntil(stopRecording);
    // An empty capture is refused before the transcription service is called.
    if (samples.empty())
        throw ToolError::badInput(u"Rien n'a été enregistré."_s);
    // Seconds with one decimal and a French decimal comma: a capture of 2.5 × kRate samples gives
    // "2,5".
    const QString length = QString::number(double(samples.size()) / AudioRecorder::kRate, 'f', 1).replace(u'.', u',');
    const QString text = TranscriptionService::shared().transcribeFrames(samples, translate, u"auto"_s, context);
    // The window saves a dictation the same minute's worth of typing.
    return ToolResult::ofText(text,
                              translate ? u"Dictée traduite en anglais (%1 s enregistrées)."_s.arg(length)
                                        : u"Texte dicté (%1 s enregistrées)."_s.arg(length),
                              60.0);
}

} // namespace MicrophoneDictation
