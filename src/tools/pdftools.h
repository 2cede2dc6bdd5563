#pragma once

#include "core/tooldescriptor.h"

// The PDF tools: assembling, splitting, rendering, reading and protecting documents.
namespace PDFTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace PDFTools
