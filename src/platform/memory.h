// Process-wide resources: memory given back to the system, and the open-file limit.
#pragma once

namespace orvane::platform {

// Returns freed heap memory to the operating system where the allocator keeps it
// (after a burst of large request bodies, for example). Cheap when there is none.
void ReleaseFreeMemory();

// Keeps the allocator to a few memory pools shared by all threads instead of one per
// busy thread, so that many request threads do not each keep their own high-water
// mark of freed memory. Call it before the threads start.
void ShareAllocatorPools();

// Raises the soft limit on open files to the hard limit, so that a server can hold
// many idle connections. Silently keeps the old limit when it cannot be raised.
void RaiseOpenFileLimit();

}  // namespace orvane::platform
