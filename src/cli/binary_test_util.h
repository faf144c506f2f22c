// Running the real orvane executable from the command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "captured_run.h"
#include "platform/system.h"

namespace orvane::cli {

// The folder holding the built executables: ctest names it, and a test binary run by
// hand finds it two levels above itself (build/src/cli/orvane_cli_tests).
inline std::string BinaryDir() {
  if (const char* dir = std::getenv("ORVANE_TEST_BINARY_DIR"); dir != nullptr && *dir != '\0') return dir;
  auto self = platform::ExecutablePath();
  return self ? path::Dir(path::Dir(path::Dir(*self))) : "build";
}
inline std::string OrvaneBinary() { return BinaryDir() + "/orvane"; }
// orvane with a fixed number of concurrent inspections: first argument the number.
inline std::string OrvaneWithWorkersBinary() { return BinaryDir() + "/orvane_with_workers"; }

struct Outcome {
  std::string out;  // standard output
  std::string err;  // standard error
  int code = -1;
};

// Runs program with args, capturing standard output and standard error separately
// (through files, so their contents are exactly what the program wrote to each).
// env entries ("NAME=value") are added to the inherited environment.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, const std::string& dir = "") {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::CapturedRun run = testing::RunCaptured(argv, env, dir, std::chrono::seconds(120));
  EXPECT_EQ(run.failure, "");
  return Outcome{.out = std::move(run.out), .err = std::move(run.err), .code = run.code};
}

inline Outcome RunOrvane(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return RunProgram(OrvaneBinary(), args, env);
}

}  // namespace orvane::cli
