// One-shot runs of the short action kinds ("go-test", "go-build"): the table's command
// runs once in the project directory with a time limit, and the tail of its combined
// output comes back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace orvane::operations {

// The longest a one-shot run may take before it is killed.
inline constexpr std::chrono::minutes kActionTimeLimit{10};
// How much of a run's combined output is kept: the last bytes, cut anywhere.
inline constexpr size_t kMaxActionOutput = 65536;

// The outcome of a run: the kept output (the last kMaxActionOutput bytes of standard
// output and standard error as they arrived; only these are ever held in memory), how
// many earlier bytes were dropped, and the run's error, if any.
struct ActionRun {
  std::string output;
  uint64_t output_dropped = 0;
  Status status;
};

// Runs kind's command from the action table once in project_dir, with orvane's
// environment and no standard input, and waits for it. The child (with everything it
// started) is killed when ctx ends or kActionTimeLimit passes. Errors: "unsupported
// action kind %q" (nothing started, no output); "<kind>: <cause>" when the program
// could not start (no output), exited non-zero or was killed (the output so far).
// Any number of runs may go on at once, also of the same kind for the same project.
[[nodiscard]] ActionRun RunAction(const Context& ctx, std::string_view project_dir, std::string_view kind);

// RunAction with another time limit.
[[nodiscard]] ActionRun runActionWithLimit(const Context& ctx, std::string_view project_dir,
                                           std::string_view kind, std::chrono::steady_clock::duration limit);

}  // namespace orvane::operations
