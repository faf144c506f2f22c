#include "project/signals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace orvane::project {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using orvane::testing::TempDir;

TEST(DiscoverComposeFiles, AnyEntryCountsButADanglingLinkDoesNot) {
  TempDir tmp;
  tmp.MakeDir("compose.yml");
  ASSERT_EQ(symlink("nowhere", tmp.Path("docker-compose.yml").c_str()), 0);
  EXPECT_THAT(DiscoverComposeFiles(tmp.path()), ElementsAre("compose.yml"));
}

TEST(DiscoverPorts, UnreadableFilesAreSkipped) {
  TempDir tmp;
  tmp.MakeDir("docker-compose.yml");
  tmp.WriteFile(".env", "PORT=3000\n");
  ASSERT_EQ(symlink("nowhere", tmp.Path("README.md").c_str()), 0);
  EXPECT_THAT(DiscoverPorts(tmp.path()), ElementsAre(3000));
  EXPECT_THAT(DiscoverPorts(tmp.Path("missing")), IsEmpty());
}

// A named pipe never blocks a reader that waits for a writer, and a link to a device is
// never read; both contribute nothing while the other files still count.
TEST(Signals, PipesAndDevicesContributeNothingAndNeverBlock) {
  for (const char* name : {".mise.toml", "docker-compose.yml", "compose.yml", ".env", "README.md"}) {
    TempDir tmp;
    ASSERT_EQ(mkfifo(tmp.Path(name).c_str(), 0644), 0) << name;
    if (std::string_view(name) != ".env") tmp.WriteFile(".env", "PORT=3000\n");
    EXPECT_THAT(DiscoverMiseTools(tmp.path()), IsEmpty()) << name;
    const std::vector<int> want =
        std::string_view(name) == ".env" ? std::vector<int>{} : std::vector<int>{3000};
    EXPECT_EQ(DiscoverPorts(tmp.path()), want) << name;
  }

  TempDir tmp;
  ASSERT_EQ(symlink("/dev/zero", tmp.Path(".env").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", tmp.Path(".mise.toml").c_str()), 0);
  ASSERT_EQ(mkfifo(tmp.Path("compose.yml").c_str(), 0644), 0);
  tmp.WriteFile("README.md", "PORT=8080\n");
  EXPECT_THAT(DiscoverMiseTools(tmp.path()), IsEmpty());
  EXPECT_THAT(DiscoverPorts(tmp.path()), ElementsAre(8080));
  // Presence alone is what counts for compose files, whatever the entry is.
  EXPECT_THAT(DiscoverComposeFiles(tmp.path()), ElementsAre("compose.yml"));
}

}  // namespace
}  // namespace orvane::project
