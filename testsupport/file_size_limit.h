// Running a piece of a test under a file size limit, the way to make a write fail
// part-way as a full disk would.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane::testing {

// Runs check in a forked child whose files cannot grow past `bytes` (a longer write
// fails with EFBIG instead of ending the child) and returns what it returned. False
// when the child crashed, and always on a system without such a limit (Windows).
bool RunWithFileSizeLimit(uint64_t bytes, const std::function<bool()>& check);

}  // namespace orvane::testing
