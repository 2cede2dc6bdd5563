#pragma once

#include "runcontext.h"

#include <cstddef>
#include <functional>

// The one parallel loop of the tool families (image batches, duplicate search, digests).
namespace Parallel {

// How many threads a loop uses at most, the caller's included: the machine's cores, up to 4.
int maxWorkers();

// Runs work(i) for every i below `count`, on the caller's thread and up to maxWorkers() - 1
// threads of a pool kept for these loops. Never the pool the run itself occupies: a run waiting
// on its own pool could wait forever. Indices are handed out in increasing order.
//
// Once `context` is cancelled or an item throws, no further item starts; the call returns when
// the items under way have ended. It then rethrows the error of the lowest failing index (every
// item below that one has run to its end), or throws ToolError::cancelled when the run was
// cancelled before every item could start.
void forEach(size_t count, const std::function<void(size_t)> &work, const RunContext &context = {});

} // namespace Parallel
