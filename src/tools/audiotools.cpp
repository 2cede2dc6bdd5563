#include "audiotools.h"

using namespace Qt::Literals::StringLiterals;

namespace AudioTools {

QList<ToolDescriptor> descriptors() {
    // The two dictation tools work through the window's microphone flow, never through the runner.
    ToolDescriptor dictation{u"speak-to-text"_s, {}};
    dictation.dictation = true;
    ToolDescriptor dictationToEnglish{u"speak-fr-en"_s, {}};
    dictationToEnglish.dictation = true;
    // Not built yet: the detail screen already shows their inputs and controls.
    return {
        dictation,
        dictationToEnglish,
        {u"audio-to-text"_s, {}, TextInput::none, {}, {Controls::outputFormat()}},
        {u"batch-audio-transcription"_s, {}},
        {u"generate-subtitles"_s, {}},
        {u"meeting-summary"_s, {}},
        {u"podcast-chapters"_s, {}},
        {u"voice-notes-organizer"_s, {}},
    };
}

} // namespace AudioTools
