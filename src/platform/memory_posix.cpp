#include "platform/memory.h"

#include <malloc.h>
#include <sys/resource.h>

namespace orvane::platform {

void ReleaseFreeMemory() { malloc_trim(0); }

void ShareAllocatorPools() { mallopt(M_ARENA_MAX, 2); }

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace orvane::platform
