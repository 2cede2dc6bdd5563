#include "webtools.h"

using namespace Qt::Literals::StringLiterals;

namespace WebTools {

QList<ToolDescriptor> descriptors() {
    // Not built yet: the detail screen already shows their inputs and controls.
    return {
        {u"url-markdown"_s, {}, TextInput::required, u"URL de l'article"_s},
        {u"website-screenshot"_s, {}, TextInput::required, u"URL du site"_s},
        {u"youtube-transcript"_s, {}, TextInput::required, u"URL YouTube"_s},
    };
}

} // namespace WebTools
