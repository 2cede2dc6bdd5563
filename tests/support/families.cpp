// Linked into every test program: the runner reads every family's descriptors, as in the window.
#include "tools/toolfamilies.h"
#include "tools/toolrunner.h"

namespace {

[[maybe_unused]] const bool kFamiliesSet = [] {
    ToolRunner::setDescriptorSource(ToolFamilies::descriptors);
    return true;
}();

} // namespace
