// Fake programs on PATH for tests: a /bin/sh script written into a temporary folder,
// standing in for what must not really run (go, an editor, a terminal). On Windows the
// fake is a copy of the small program orvane_fake_program.exe named "<name>.exe", and
// the body is that program's own script language (see fake_exe/fake_program_exe.cpp),
// since no shell script can stand in for a Windows program.
//
//   FakeProgram go("go", "echo fake go \"$@\"; exit 3");
//   ScopedEnv path("PATH", go.PathWithFake());   // the process's PATH, restored afterwards
//
// A recording fake appends each call's arguments to a file, which Calls() reads back,
// so a test can check exactly what a detached start passed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace orvane::testing {

class FakeProgram {
 public:
  // Writes an executable script `name` into a fresh temporary folder:
  // "#!/bin/sh\n" followed by body.
  FakeProgram(std::string_view name, std::string_view body);

  // A fake that records each call's arguments (see Calls()) and then runs `then`.
  static FakeProgram Recording(std::string_view name, std::string_view then = "");

  FakeProgram(FakeProgram&&) = default;

  const std::string& path() const { return path_; }  // the script's full path
  std::string dir() const { return dir_->path(); }   // the folder holding it

  // A PATH value with the script's folder first, then the current PATH.
  std::string PathWithFake() const;

  // The recorded calls, oldest first, each the list of its arguments (argv[1...]).
  // Empty for a fake that does not record.
  std::vector<std::vector<std::string>> Calls() const;

  // Waits until at least n calls are recorded (for detached starts); false on timeout.
  bool WaitForCalls(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // The file the recording fake appends to.
  std::string calls_path() const { return dir_->Path(".calls"); }

 private:
  std::unique_ptr<TempDir> dir_;
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable of the test process and
// restores the previous state when it goes out of scope. Not thread-safe: use it only
// while the test has no other threads that start processes.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace orvane::testing
