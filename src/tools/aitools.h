#pragma once

#include "core/tooldescriptor.h"

// The AI tools: a fixed French instruction and the user's text sent to the chosen chat provider.
namespace AITools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace AITools
