// Every family's descriptors, linked in: the window, the tests and the tools module use this list.
// The command line defines its own (src/cli/toolsmodule/): a catalogue read at start-up, the
// operations of the heavier families opened from the module at their first run.
#include "toolrunner.h"

#include "aitools.h"
#include "audiotools.h"
#include "devtools.h"
#include "filetools.h"
#include "imagetools.h"
#include "pdftools.h"
#include "utilitytools.h"
#include "videotools.h"
#include "webtools.h"

namespace ToolRunner {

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

} // namespace ToolRunner
