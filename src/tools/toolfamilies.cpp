#include "toolfamilies.h"

#include "aitools.h"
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
        for (auto family : {AudioTools::descriptors, VideoTools::descriptors, ImageTools::descriptors,
                            PDFTools::descriptors, AITools::descriptors, FileTools::descriptors, WebTools::descriptors,
                            DevTools::descriptors, UtilityTools::descriptors})
            list += family();
        return list;
    }();
    return all;
}

} // namespace ToolFamilies
