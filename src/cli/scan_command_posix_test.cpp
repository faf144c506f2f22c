// The scan command's cases that need POSIX file ownership and permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli/binary_test_util.h"
#include "cli/scan_command_test_fixture.h"

namespace orvane::cli {
namespace {

using testing::GitRepo;

// git's multi-line hints stay on one skip line, and a folder name cannot forge lines of
// its own on standard error or in the report.
TEST_F(ScanCommandTest, SkipLinesAndReportLinesStayOneLineEach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a repository away";
  // A project inside another account's repository, one folder below its top: git names
  // the top in its refusal, which safe.directory for the project folder does not cover.
  GitRepo theirs = GitRepo::Init(P("theirs"));
  const std::string odd = "odd\x1b]0;title\x07\n  git: branch=forged";
  theirs.CommitFile(odd + "/go.mod", "module x\n", "theirs");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(P("theirs"))) {
    ASSERT_EQ(lchown(entry.path().c_str(), 12345, 12345), 0);
  }
  ASSERT_EQ(lchown(P("theirs").c_str(), 12345, 12345), 0);
  config_ = tmp_.WriteFile(
      "config.yaml",
      "database:\n  path: data/orvane.db\nroots:\n  - name: Theirs\n    path: " + P("theirs") + "\n");

  const Outcome o = Scan({"SUDO_UID"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string shown = P("theirs") + "/odd\\x1b]0;title\\a\\n  git: branch=forged";
  const std::string line_start =
      "orvane: git inspect skipped for " + shown + ": git status: exit status 128: fatal: ";
  EXPECT_EQ(o.err.rfind(line_start, 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.err.find("dubious ownership"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("  path: " + shown + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 4) << o.out;
}

TEST_F(ScanCommandTest, AnUnreadableRootFailsAndLeavesTheStoredProjects) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  MakeWorkspace();
  ASSERT_EQ(Scan().code, 0);
  ASSERT_EQ(::chmod(root_.c_str(), 0), 0);
  const Outcome o = Scan();
  ::chmod(root_.c_str(), 0755);
  EXPECT_EQ(o.err, "open " + root_ + ": Permission denied\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(Stored().size(), 5u);
}

}  // namespace
}  // namespace orvane::cli
