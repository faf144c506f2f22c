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
#include "temp_dir.h"

namespace orvane::scanner {
namespace {

using orvane::testing::TempDir;

const std::vector<std::string> kDefaultIgnore = {"node_modules", ".venv", "venv",  "vendor",
                                                 "target",       "dist",  "build", ".cache"};

// One line per candidate: "<path relative to base> <type> [marker files]".
std::vector<std::string> Summary(const std::vector<Candidate>& candidates, const std::string& base) {
  std::vector<std::string> lines;
  for (const Candidate& c : candidates) {
    std::string line = std::filesystem::path(c.Path).lexically_relative(base).string() + " " +
                       c.PrimaryType + " [";
    for (size_t i = 0; i < c.Markers.size(); ++i) {
      if (i > 0) line += " ";
      line += c.Markers[i].File;
    }
    lines.push_back(line + "]");
  }
  return lines;
}

class ScannerTest : public ::testing::Test {
 protected:
  // Scans tmp_/root as the single root "work".
  std::vector<std::string> ScanRoot(int max_depth = 2,
                                    const std::vector<std::string>& ignore = kDefaultIgnore) {
    Result<std::vector<Candidate>> result =
        New(max_depth, ignore).Scan({{"work", root()}});
    EXPECT_TRUE(result.has_value()) << result.error().Message();
    if (!result) return {};
    return Summary(*result, root());
  }

  std::string root() const { return tmp_.Path("root"); }
  std::string File(const std::string& rel) const { return tmp_.WriteFile("root/" + rel, "x"); }
  std::string Dir(const std::string& rel) const { return tmp_.MakeDir("root/" + rel); }

  TempDir tmp_;
};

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
