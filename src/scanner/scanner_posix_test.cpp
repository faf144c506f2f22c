#include "scanner/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "scanner/scanner_test_fixture.h"
#include "temp_dir.h"

namespace orvane::scanner {
namespace {

using orvane::testing::TempDir;

using testing::kDefaultIgnore;
using testing::ScannerTest;
using testing::Summary;

// True when this process can run code as an unprivileged user: permission bits stop
// only such a user (the tests usually run as root, whom they do not stop).
bool CanDropPrivileges() {
  if (geteuid() != 0) return true;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs one scan in a child process as user "nobody" (or as the current non-root user)
// and expects it to fail with exactly `want`. The child exits 0 on a match and prints
// the actual outcome otherwise, which the death test shows on failure.
void ExpectScanFailsAsUnprivileged(const std::string& root, const std::string& want) {
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        Result<std::vector<Candidate>> result = New(4, kDefaultIgnore).Scan({{"work", root}});
        if (result.has_value()) {
          std::fprintf(stderr, "scan succeeded with %zu candidates\n", result->size());
          _exit(1);
        }
        if (result.error().Message() != want) {
          std::fprintf(stderr, "got error: %s\n", result.error().Message().c_str());
          _exit(2);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class UnreadableTreeTest : public ScannerTest {
 protected:
  void SetUp() override {
    if (!CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // mkdtemp made the temp dir private to its owner; the unprivileged user must reach it.
    chmod(tmp_.path().c_str(), 0755);
    Dir("");
    chmod(root().c_str(), 0755);
  }
  // Sets the mode bits of rel under root, after its content exists.
  void Restrict(const std::string& rel, mode_t mode) {
    ASSERT_EQ(chmod((root() + "/" + rel).c_str(), mode), 0);
  }
};

TEST_F(UnreadableTreeTest, UnreadableWalkedDirectoryFailsWithItsListingError) {
  File("a-project/go.mod");  // found before the failure, yet not returned
  Dir("locked/app");
  Restrict("locked", 0);
  ExpectScanFailsAsUnprivileged(root(), "open " + root() + "/locked: Permission denied");
}

TEST_F(UnreadableTreeTest, UnsearchableParentFailsWithStatusError) {
  // group can be listed but not searched: its child is seen, then cannot be queried.
  Dir("group/app");
  Restrict("group", 0444);
  ExpectScanFailsAsUnprivileged(root(), "stat " + root() + "/group/app: Permission denied");
}

TEST_F(UnreadableTreeTest, UnreadableRootFailsWithListingError) {
  File("app/go.mod");
  Restrict("", 0);
  ExpectScanFailsAsUnprivileged(root(), "open " + root() + ": Permission denied");
}

}  // namespace
}  // namespace orvane::scanner
