#include "file_size_limit.h"

namespace orvane::testing {

// Windows has no per-process limit on the size of the files a process writes.
bool RunWithFileSizeLimit(uint64_t, const std::function<bool()>&) { return false; }

}  // namespace orvane::testing
