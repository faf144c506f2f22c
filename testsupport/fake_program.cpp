// What the fake programs of both platforms share (fake_program_posix.cpp and
// fake_program_win.cpp hold the rest).
#include "fake_program.h"

#include "wait_until.h"

namespace orvane::testing {

bool FakeProgram::WaitForCalls(size_t n, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Calls().size() >= n; }, timeout);
}

}  // namespace orvane::testing
