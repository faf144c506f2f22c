#include "platform/memory.h"

#include <malloc.h>

namespace orvane::platform {

void ReleaseFreeMemory() { _heapmin(); }

// The Windows heap already serves all threads from one pool.
void ShareAllocatorPools() {}

// Sockets are kernel handles on Windows, not C runtime descriptors, and have no
// per-process limit to raise.
void RaiseOpenFileLimit() {}

}  // namespace orvane::platform
