#pragma once

#include "core/tooldescriptor.h"

// Video and audio-signal tools on the ffmpeg executable.
namespace VideoTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace VideoTools
