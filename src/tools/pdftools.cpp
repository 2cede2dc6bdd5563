#include "pdftools.h"

using namespace Qt::Literals::StringLiterals;

namespace PDFTools {

QList<ToolDescriptor> descriptors() {
    // Not built yet: the detail screen already shows their inputs and controls.
    return {
        {u"images-to-pdf"_s, {}},
        {u"image-to-pdf"_s, {}},
        {u"pdf-compress"_s, {}, TextInput::none, {}, {Controls::level()}},
        {u"pdf-merge"_s, {}},
        {u"pdf-split"_s, {}},
        {u"pdf-to-images"_s, {}},
        {u"pdf-extract-images"_s, {}},
        {u"pdf-extract-text"_s, {}},
        {u"pdf-ocr"_s, {}},
        {u"pdf-reorder"_s, {}, TextInput::none, {}, {Controls::field(u"Nouvel ordre"_s, u"text"_s, u"3,1,2"_s)}},
        {u"pdf-protect"_s, {}, TextInput::none, {}, {Controls::secureField(u"Mot de passe"_s, u"text"_s, u"•••••"_s)}},
        {u"pdf-to-word"_s, {}},
    };
}

} // namespace PDFTools
