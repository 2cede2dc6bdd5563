#include "aitools.h"

using namespace Qt::Literals::StringLiterals;

namespace AITools {

QList<ToolDescriptor> descriptors() {
    // Not built yet: the detail screen already shows their inputs and controls.
    return {
        {u"summarize-text"_s, {}, TextInput::required, {}},
        {u"summarize-file"_s, {}, TextInput::required, {}},
        {u"translate"_s,
         {},
         TextInput::required,
         {},
         {Controls::field(u"Langue cible"_s, u"secondary"_s, u"anglais"_s)}},
        {u"rewrite"_s,
         {},
         TextInput::required,
         {},
         {Controls::field(u"Style"_s, u"secondary"_s, u"plus court / plus pro / plus humain"_s)}},
        {u"correct-text"_s, {}, TextInput::required, {}},
        {u"extract-tasks"_s, {}, TextInput::required, {}},
        {u"create-email"_s, {}, TextInput::required, {}},
        {u"reply-email"_s, {}, TextInput::required, {}},
        {u"social-post"_s,
         {},
         TextInput::required,
         {},
         {Controls::menu(u"Réseau"_s, u"secondary"_s,
                         {{u"LinkedIn"_s, u"LinkedIn"_s},
                          {u"X"_s, u"X"_s},
                          {u"Instagram"_s, u"Instagram"_s},
                          {u"Facebook"_s, u"Facebook"_s}})}},
        {u"blog-outline"_s, {}, TextInput::required, {}},
        {u"explain-document"_s, {}, TextInput::required, {}},
        {u"contract-risk"_s, {}, TextInput::required, {}},
        {u"filename-generator"_s, {}, TextInput::required, {}},
        {u"client-email-reply"_s, {}, TextInput::required, {}},
        {u"brief-cleaner"_s, {}, TextInput::required, {}},
        {u"deliverable-checklist"_s, {}, TextInput::required, {}},
        {u"time-summary"_s, {}, TextInput::required, {}},
        {u"contract-summary"_s, {}, TextInput::required, {}},
        {u"url-summary"_s, {}, TextInput::required, u"URL de l'article"_s},
        {u"clipboard-translator"_s,
         {},
         TextInput::none,
         {},
         {Controls::field(u"Langue cible"_s, u"secondary"_s, u"anglais"_s)}},
        {u"clipboard-summarizer"_s, {}},
        {u"text-to-bullets"_s, {}, TextInput::required, {}},
        {u"bullets-to-text"_s, {}, TextInput::required, {}},
        {u"youtube-summary"_s, {}, TextInput::required, u"URL YouTube"_s},
        {u"quote-to-invoice"_s, {}},
        {u"invoice-extractor"_s, {}},
        {u"pdf-summary"_s, {}},
        {u"pdf-invoice-reader"_s, {}},
    };
}

} // namespace AITools
