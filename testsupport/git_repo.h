// Real git repositories for tests, built in temporary folders with a fixed identity and
// fixed dates, so hashes of equal histories and every commit time are reproducible.
//
//   TempDir tmp;
//   GitRepo repo = GitRepo::Init(tmp.Path("project"));
//   repo.CommitFile("README.md", "# hi\n", "first");     // 2024-01-02T03:04:05+02:00
//   repo.Write("new.txt", "x");                           // now dirty (untracked)
//
// Every git command of the fixture runs without system or global configuration.
// GitIsolation does the same for the git commands of the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_program.h"

namespace orvane::testing {

// The committer and author date of the n-th commit of a fixture repository (n from 0):
// 2024-01-02T03:04:05+02:00 plus n minutes.
std::string FixtureCommitDate(int n);  // RFC 3339, as git's %cI prints it

// Keeps the user's and the system's git configuration away from the test process's git
// commands while it lives (GIT_CONFIG_NOSYSTEM, GIT_CONFIG_GLOBAL=/dev/null).
class GitIsolation {
 public:
  GitIsolation();

 private:
  ScopedEnv nosystem_;
  ScopedEnv global_;
};

class GitRepo {
 public:
  // `git init -b main` at path (created with its parents when missing).
  static GitRepo Init(const std::string& path);
  // `git clone source path`; the clone's origin is source.
  static GitRepo Clone(const std::string& source, const std::string& path);
  // A handle to an existing repository.
  explicit GitRepo(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Runs git with args in the repository and returns its combined output; a failure
  // fails the current test (ADD_FAILURE) with git's output. TryGit only returns the
  // failure (nullopt).
  std::string Git(const std::vector<std::string>& args) const;
  std::optional<std::string> TryGit(const std::vector<std::string>& args) const;

  // Writes a file below the repository (parents created) without staging it.
  void Write(std::string_view rel, std::string_view content) const;

  // Stages everything and commits with the next fixed date; returns the full hash.
  std::string Commit(std::string_view message);
  // Write + Commit.
  std::string CommitFile(std::string_view rel, std::string_view content, std::string_view message);

  // Number of commits this handle has made (the index of the next fixed date).
  int commits() const { return commits_; }

 private:
  std::string path_;
  int commits_ = 0;
};

}  // namespace orvane::testing
