#pragma once

#include "core/tooldescriptor.h"

// The audio tools that are one ffmpeg recipe each: clean a recording, convert between formats,
// extract a video's sound. Light enough for every start of the command line.
namespace AudioRecipes {

// One declaration per tool of the family.
QList<ToolDescriptor> descriptors();

} // namespace AudioRecipes
