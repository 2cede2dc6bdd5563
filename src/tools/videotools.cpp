#include "videotools.h"

using namespace Qt::Literals::StringLiterals;

namespace VideoTools {

QList<ToolDescriptor> descriptors() {
    // Not built yet: the detail screen already shows their inputs and controls.
    return {
        {u"video-compress"_s, {}, TextInput::none, {}, {Controls::level()}},
        {u"video-convert"_s, {}, TextInput::none, {}, {Controls::outputFormat()}},
        {u"prores-export"_s,
         {},
         TextInput::none,
         {},
         {Controls::segmented(
             u"Profil"_s, u"prores"_s,
             {{u"Proxy"_s, u"proxy"_s}, {u"LT"_s, u"lt"_s}, {u"422"_s, u"422"_s}, {u"HQ"_s, u"hq"_s}})}},
        {u"create-proxy"_s, {}},
        {u"video-upscale"_s, {}},
        {u"video-denoise"_s, {}},
        {u"video-stabilize"_s, {}},
        {u"create-gif"_s, {}},
        {u"extract-frames"_s,
         {},
         TextInput::none,
         {},
         {Controls::stepper(u"1 image toutes les "_s, u"intervalSeconds"_s, 1, 60)}},
        {u"burn-subtitles"_s, {}},
        {u"vertical-export"_s, {}},
        {u"square-export"_s, {}},
        {u"social-export"_s,
         {},
         TextInput::none,
         {},
         {Controls::menu(u"Plateforme"_s, u"preset"_s,
                         {{u"TikTok"_s, u"tiktok"_s},
                          {u"Reels"_s, u"reels"_s},
                          {u"Shorts"_s, u"shorts"_s},
                          {u"YouTube"_s, u"youtube"_s},
                          {u"Insta"_s, u"instagram"_s},
                          {u"LinkedIn"_s, u"linkedin"_s}})}},
        {u"trim-video"_s,
         {},
         TextInput::none,
         {},
         {Controls::fieldPair(u"Début"_s, u"rangeStart"_s, u"00:00:05"_s, u"Fin"_s, u"rangeEnd"_s, u"00:00:20"_s)}},
        {u"clip-30s"_s, {}},
        {u"thumbnail-generator"_s,
         {},
         TextInput::none,
         {},
         {Controls::field(u"Instant"_s, u"rangeStart"_s, u"00:00:01"_s)}},
        {u"video-metadata-cleaner"_s, {}},
        {u"black-bar-remover"_s, {}},
        {u"shot-contact-sheet"_s, {}},
        {u"audio-cleaner"_s, {}},
        {u"audio-converter"_s, {}, TextInput::none, {}, {Controls::outputFormat()}},
        {u"audio-extract"_s, {}, TextInput::none, {}, {Controls::outputFormat()}},
    };
}

} // namespace VideoTools
