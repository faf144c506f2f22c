// The repository every client test starts from: a commit on main, two more branches,
// a path with blanks, and no repository above the temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "git/git.h"
#include "git_repo.h"
#include "temp_dir.h"

namespace orvane::git {

inline void PrintTo(const ChangedFile& f, std::ostream* os) {
  *os << "{" << f.Status << ", " << f.Path << "}";
}

namespace testing_fixture {

using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BranchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.CommitFile("a.txt", "base\n", "base");
    repo_.Git({"branch", "feature/login"});
    repo_.Git({"branch", "release-1.2"});
  }

  GitIsolation isolation_;
  TempDir tmp_;
  GitRepo repo_ = GitRepo::Init(tmp_.Path("repo with blanks"));
  Client client_;
  Context ctx_ = Context::Background();
  // Keeps git from finding a repository above the temp folder for the plain-folder cases.
  ScopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", tmp_.path()};
};

}  // namespace testing_fixture
}  // namespace orvane::git
