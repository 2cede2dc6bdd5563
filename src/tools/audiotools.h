#pragma once

#include "core/tooldescriptor.h"

// Speech-based audio tools: transcripts, subtitles, minutes, chapters and voice notes.
namespace AudioTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace AudioTools
