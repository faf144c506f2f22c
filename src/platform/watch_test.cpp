#include "platform/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "temp_dir.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Collects events until one matches or two seconds pass.
template <typename Match>
bool SeesEvent(DirWatcher& watcher, Match match) {
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    auto events = watcher.Wait(100ms);
    if (!events) return false;
    for (const WatchEvent& ev : *events) {
      if (match(ev)) return true;
    }
  }
  return false;
}

TEST(DirWatcherTest, ReportsEntriesCreatedWrittenAndRemovedInTheWatchedFolder) {
  TempDir tmp;
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher) << watcher.error().Message();
  auto id = (*watcher)->Add(tmp.path());
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*(*watcher)->Add(tmp.path()), *id) << "the same folder is one watch";

  tmp.WriteFile("README.md", "# hi\n");
  EXPECT_TRUE(SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.watch == *id && ev.name == "README.md"; }));

  tmp.MakeDir("src");
  EXPECT_TRUE(SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.name == "src" && ev.is_dir; }));

  std::error_code ec;
  std::filesystem::remove(tmp.Path("README.md"), ec);
  EXPECT_TRUE(SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.name == "README.md" && !ev.is_dir; }));
}

TEST(DirWatcherTest, SeesDeeperChangesOnlyWhereOneWatchCoversATree) {
  TempDir tmp;
  tmp.MakeDir("a/b");
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->Add(tmp.path()));
  // Settle what the folder creation above may still report.
  (void)(*watcher)->Wait(50ms);

  tmp.WriteFile("a/b/deep.txt", "x");
  const bool seen = SeesEvent(**watcher, [](const WatchEvent& ev) { return ev.name == "a/b/deep.txt"; });
  EXPECT_EQ(seen, DirWatcher::SubtreeWatches());
}

TEST(DirWatcherTest, ReportsTheWatchedFolderGoing) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("project");
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  auto id = (*watcher)->Add(dir);
  ASSERT_TRUE(id);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_FALSE(ec);
  // Linux reports the folder itself; a subtree watch may first report its entries.
  EXPECT_TRUE(SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.watch == *id && ev.gone; }));
}

TEST(DirWatcherTest, WakeEndsAWaitAtOnceAndRemovedWatchesGoQuiet) {
  TempDir tmp;
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  auto id = (*watcher)->Add(tmp.path());
  ASSERT_TRUE(id);

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    (*watcher)->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  auto events = (*watcher)->Wait(10s);
  waker.join();
  ASSERT_TRUE(events);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  (*watcher)->Remove(*id);
  (*watcher)->Remove(12345);  // unknown: ignored
  tmp.WriteFile("after.txt", "x");
  EXPECT_FALSE(SeesEvent(**watcher, [](const WatchEvent& ev) { return ev.name == "after.txt"; }));
}

TEST(DirWatcherTest, ErrorPaths) {
  TempDir tmp;
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  auto missing = (*watcher)->Add(tmp.Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound)) << missing.error().Message();
  EXPECT_EQ(missing.error().Message().rfind("watch " + tmp.Path("missing") + ": ", 0), 0u)
      << missing.error().Message();
}

}  // namespace
}  // namespace orvane::platform
