#pragma once

#include "core/tooldescriptor.h"

// Web tools: an article as Markdown, a page screenshot and a video link's transcript.
namespace WebTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace WebTools
