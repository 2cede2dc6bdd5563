/*
 * Concatenates the descriptor lists of the ten tool families into one list, built once on first
 * call inside a function-local static. The order of the initializer list fixes the order of tools,
 * and every call returns a reference to that same list.
 */
#include "toolfamilies.h"

#include "aitools.h"
#include "audiorecipes.h"
#include "audiotools.h"
#include "devtools.h"
#include "filetools.h"
#include "imagetools.h"
#include "pdftools.h"
#include "utilitytools.h"
#include "videotools.h"
#include "webtools.h"

namespace ToolFamilies {

const QList<ToolDescriptor> &descriptors() {
    static const QList<ToolDescriptor> all = [] {
        QList<ToolDescriptor> list;
        for (auto family :
             {VideoTools::descriptors, AudioTools::descriptors, AudioRecipes::descriptors, ImageTools::descriptors,
              PDFTools::descriptors, FileTools::descriptors, WebTools::descriptors, DevTools::descriptors,
              UtilityTools::descriptors, AITools::descriptors})
            list += family();
        return list;
    }();
    return all;
}

} // namespace ToolFamilies
