/*
 * Runs DirWatcher against real temporary folders. Typically a test opens a watcher, adds a folder,
 * changes the tree and lets SeesEvent pull batches from Wait until an event fits. Events read on
 * the way are used up, so the order of changes and checks matters. Where the platforms differ,
 * SubtreeWatches() picks the expectation or ends the test early.
 */
#include "platform/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "wait_until.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Collects events until one matches or two seconds pass; what was seen instead goes to
// the test's log.
template <typename Match>
bool SeesEvent(DirWatcher& watcher, Match match) {
  std::string seen;
  bool failed = false;
  const bool ended = testing::WaitUntil(
      [&] {
        auto events = watcher.Wait(100ms);
        // A failed Wait also returns true, to stop the polling at once; the flag then turns the
        // result into false.
        if (!events) return failed = true;
        for (const WatchEvent& ev : *events) {
          // The rest of the batch is dropped on a match, so a later call sees only what later
          // Waits return.
          if (match(ev)) return true;
          seen += " [" + std::to_string(ev.watch) + " " + ev.name + (ev.is_dir ? " dir" : "") +
                  (ev.gone ? " gone" : "") + "]";
        }
        return false;
      },
      2s, 0ms);
  if (ended) return !failed;
  if (!seen.empty()) std::printf("seen instead:%s\n", seen.c_str());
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
  EXPECT_TRUE(
      SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.watch == *id && ev.name == "README.md"; }));

  tmp.MakeDir("src");
  // is_dir is set only for a folder that appeared, so this checks the kind of change as well as
  // the name.
  EXPECT_TRUE(SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.name == "src" && ev.is_dir; }));

  std::error_code ec;
  std::filesystem::remove(tmp.Path("README.md"), ec);
  EXPECT_TRUE(
      SeesEvent(**watcher, [&](const WatchEvent& ev) { return ev.name == "README.md" && !ev.is_dir; }));
}

TEST(DirWatcherTest, SeesDeeperChangesOnlyWhereOneWatchCoversATree) {
  TempDir tmp;
  tmp.MakeDir("old/b");
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->Add(tmp.path()));

  tmp.MakeDir("new/b");
  (void)(*watcher)->Wait(200ms);
  tmp.WriteFile("new/b/deep.txt", "x");
  // Where a watch covers one folder, SubtreeWatches() is false, so SeesEvent must run out its two
  // seconds without a match.
  EXPECT_EQ(SeesEvent(**watcher, [](const WatchEvent& ev) { return ev.name == "new/b/deep.txt"; }),
            DirWatcher::SubtreeWatches())
      << "in a folder made after the watch began";
  // Wine, which stands in for Windows in these tests, covers only the folders made
  // after the watch began; Windows covers the whole tree.
  if (DirWatcher::SubtreeWatches()) return;
  tmp.WriteFile("old/b/deep.txt", "x");
  EXPECT_FALSE(SeesEvent(**watcher, [](const WatchEvent& ev) { return ev.name == "old/b/deep.txt"; }))
      << "in a folder that was there before";
}

TEST(DirWatcherTest, ReportsTheWatchedFolderGoing) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("project");
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  auto parent = (*watcher)->Add(tmp.path());
  auto id = (*watcher)->Add(dir);
  ASSERT_TRUE(parent && id);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_FALSE(ec);
  bool parent_saw = false;
  bool gone = false;
  (void)SeesEvent(**watcher, [&](const WatchEvent& ev) {
    // The two reports may come in either order and in different batches, so each flag stays set
    // once seen.
    parent_saw = parent_saw || (ev.watch == *parent && ev.name == "project");
    gone = gone || (ev.watch == *id && ev.gone);
    return parent_saw && gone;
  });
  // Wine, which stands in for Windows in these tests, reports a removed folder on
  // neither handle; Windows reports it in the watch of the folder above.
  if (DirWatcher::SubtreeWatches()) return;
  EXPECT_TRUE(parent_saw);
  EXPECT_TRUE(gone);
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
  // The wake is due after about 50 ms; returning in under 5 s shows that it, not the 10 s timeout,
  // ended the wait.
  auto events = (*watcher)->Wait(10s);
  // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  waker.join();
  ASSERT_TRUE(events);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  (*watcher)->Remove(*id);
  (*watcher)->Remove(12345);  // unknown: ignored
  tmp.WriteFile("after.txt", "x");
  // On Linux, removing the watch still queues a closing event, but that one carries no name and
  // cannot match.
  EXPECT_FALSE(SeesEvent(**watcher, [](const WatchEvent& ev) { return ev.name == "after.txt"; }));
}

TEST(DirWatcherTest, ErrorPaths) {
  TempDir tmp;
  auto watcher = DirWatcher::Open();
  ASSERT_TRUE(watcher);
  auto missing = (*watcher)->Add(tmp.Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound)) << missing.error().Message();
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // system's error text open.
  EXPECT_EQ(missing.error().Message().rfind("watch " + tmp.Path("missing") + ": ", 0), 0u)
      << missing.error().Message();
}

}  // namespace
}  // namespace orvane::platform
