#pragma once

#include "core/tooldescriptor.h"

#include <QList>

// Every family's declarations, linked in (tobrix_families): the window, the tests, the catalogue
// writer and the tools module hand this list to ToolRunner::setDescriptorSource. Within a category
// the catalog lists tools in this order: family by family, each in its declaration order. The command line,
// which does not link tobrix_families, gives its catalogue instead (src/cli/toolsmodule/loader.cpp).
namespace ToolFamilies {

const QList<ToolDescriptor> &descriptors();

} // namespace ToolFamilies
