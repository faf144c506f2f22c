#include "platform/memory.h"

#include <malloc.h>
#include <sys/resource.h>

namespace orvane::platform {

namespace {

// In a build under AddressSanitizer or ThreadSanitizer the sanitizer's allocator owns
// the heap: glibc's arenas were never set up, and trimming them reads through null
// pointers. Nothing of glibc's is there to give back then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcOwnsTheHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kGlibcOwnsTheHeap = false;
#else
constexpr bool kGlibcOwnsTheHeap = true;
#endif
#else
constexpr bool kGlibcOwnsTheHeap = true;
#endif

}  // namespace

void ReleaseFreeMemory() {
  if (kGlibcOwnsTheHeap) malloc_trim(0);
}

void ShareAllocatorPools() {
  if (kGlibcOwnsTheHeap) mallopt(M_ARENA_MAX, 2);
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace orvane::platform
