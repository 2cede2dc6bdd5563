#pragma once

#include <malloc.h>

// Runs that handle many entries (archives, folder walks, image batches) allocate and free the
// same buffers again and again — a compressor's state per archive entry, a line buffer per
// file. By default glibc gives the top of the heap back to the system after every free of that
// size and takes it again at the next allocation, one brk call each time; buffers above 128 KB
// even get a fresh mapping each. Keep up to 64 MB of freed memory for reuse, and serve buffers
// up to 32 MB from the heap. Called once at the start of each program.
inline void tuneAllocator() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// Gives the freed memory kept for reuse back to the system, in every arena. For a process that
// stays open once a burst of work is over: the window after its start and after each run.
inline void releaseFreedMemory() {
    malloc_trim(0);
}
