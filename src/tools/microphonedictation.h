#pragma once

#include "core/toolengine.h"

#include <functional>

// Dictation without the window (speak-to-text, speak-fr-en from `tobrix run`): the default
// microphone is recorded until `stopRecording` says so, then transcribed — into English when
// `translate` is set. The window has its own flow (the recorder and the record button).
// The command line reaches it through the tools module (the recorder needs Qt Multimedia).
namespace MicrophoneDictation {

// Throws ToolError "La dictée a besoin d'un micro : aucun micro détecté." without an input
// device, "Rien n'a été enregistré." for an empty capture, and what the transcription throws.
ToolResult run(bool translate, const std::function<bool()> &stopRecording, const RunContext &context);

} // namespace MicrophoneDictation
