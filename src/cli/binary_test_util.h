// Running the real orvane executable from the command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "platform/process.h"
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
  char tmpl[] = "/tmp/orvane-cli-out-XXXXXX";
  const std::string capture = mkdtemp(tmpl);
  platform::RunOptions options;
  options.argv = {"/bin/sh", "-c", "exec \"$@\" >\"$OUT\" 2>\"$ERR\"", "sh", program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.env.push_back("OUT=" + capture + "/out");
  options.env.push_back("ERR=" + capture + "/err");
  options.dir = dir;
  options.timeout = std::chrono::seconds(120);
  platform::RunResult r = platform::Run(options);
  Outcome outcome;
  outcome.out = fs::ReadFile(capture + "/out").value_or("");
  outcome.err = fs::ReadFile(capture + "/err").value_or("");
  outcome.code = r.exit_code;
  EXPECT_TRUE(r.output.empty()) << r.output;
  std::remove((capture + "/out").c_str());
  std::remove((capture + "/err").c_str());
  ::rmdir(capture.c_str());
  return outcome;
}

inline Outcome RunOrvane(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return RunProgram(OrvaneBinary(), args, env);
}

}  // namespace orvane::cli
