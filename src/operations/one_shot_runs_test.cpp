/*
 * Runs OneShotRuns with a shell script in place of `go` on PATH and compares the events it
 * records. Start records its event before it returns, while the closing event comes from a task
 * thread, so the tests wait for a number of events before they look at them. A task records its
 * closing event first and marks itself finished afterwards, which is why Running() is waited for
 * separately. Scripts and tests signal each other through files in the project directory, where
 * the script runs.
 */
#include "operations/one_shot_runs.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_program.h"
#include "processes.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace orvane::operations {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::ProcessDead;
using testing::ReadPidFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WaitUntil;

struct RecordedEvent {
  std::string level;
  std::string message;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

// Lets gtest print readable events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const RecordedEvent& e) {
  return out << e.level << ": " << e.message;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void; on failure the test goes
// on with the bad value. The scripts write a temporary file and rename it, so a pid file is
// complete once it exists.
pid_t readPid(const std::string& path) {
  const pid_t pid = ReadPidFile(path);
  EXPECT_GT(pid, 0) << path;
  return pid;
}

// A fake `go test` that runs for a long time: it writes its own process ID and that of
// a child it started to files in the project directory, then waits for the child.
constexpr std::string_view kLongRunWithChild =
    "sleep 1000 &\n"
    "echo $! > child.pid.tmp && mv child.pid.tmp child.pid\n"
    "echo $$ > go.pid.tmp && mv go.pid.tmp go.pid\n"
    "echo \"=== RUN TestSlow\"\n"
    "wait\n";

// The OneShotRuns object is a local of each test body, so its destructor has joined the task
// threads before the members they write to are destroyed.
class OneShotRunsTest : public ::testing::Test {
 protected:
  // Call it before Start, so that the run finds the script as "go" on PATH.
  void UseFakeGo(std::string_view body) {
    go_ = std::make_unique<FakeProgram>("go", body);
    path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  }

  // Called from the test thread and from task threads, hence the lock. The views are copied into
  // strings because they need not outlive the call.
  EventRecorder Recorder() {
    return [this](std::string_view level, std::string_view message) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back({std::string(level), std::string(message)});
    };
  }
  // Returns a copy, so a test can compare it while tasks may still add events.
  std::vector<RecordedEvent> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  // Waits for at least n events; a test that must rule out extra ones compares the size or the
  // whole list itself.
  bool AwaitEvents(size_t n) {
    return WaitUntil([&] { return Events().size() >= n; });
  }

  TempDir project_;
  std::unique_ptr<FakeProgram> go_;
  std::unique_ptr<ScopedEnv> path_;
  std::mutex mu_;
  std::vector<RecordedEvent> events_;
};

TEST_F(OneShotRunsTest, ASuccessfulRunRecordsItsStartAndItsCompletion) {
  UseFakeGo("echo \"ok  example.com/shop\"; pwd > ran-in; exit 0");
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(AwaitEvents(2));
  EXPECT_EQ(Events(), (std::vector<RecordedEvent>{{"info", "shop: Aktion go-test gestartet"},
                                                  {"info", "shop: Aktion go-test abgeschlossen"}}));
  // The second event can be visible while the task still counts as running, so this polls.
  EXPECT_TRUE(WaitUntil([&] { return runs.Running() == 0; }));
  std::string dir;
  std::getline(std::ifstream(project_.Path("ran-in")), dir);
  // Both sides are made canonical, since pwd and the temporary path may spell one directory
  // differently through links.
  EXPECT_EQ(std::filesystem::canonical(dir), std::filesystem::canonical(project_.path()));
}

TEST_F(OneShotRunsTest, AFailedRunRecordsTheErrorAndTheOutput) {
  UseFakeGo("echo \"--- FAIL: TestParse\"; echo \"build cache\" >&2; exit 1");
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-build").has_value());
  ASSERT_TRUE(AwaitEvents(2));
  // Output written to stdout and stderr ends up in the one text of the event.
  EXPECT_EQ(Events()[1], (RecordedEvent{"error",
                                        "shop: go-build fehlgeschlagen: go-build: exit status 1\n"
                                        "--- FAIL: TestParse\nbuild cache\n"}));
}

// Only the tail of a flood of output is kept, and the event says that the rest was
// dropped.
TEST_F(OneShotRunsTest, AFailedRunWithMoreOutputThanIsKeptSaysThatEarlierOutputWasDropped) {
  UseFakeGo("printf 'first line\\n'; head -c 70000 /dev/zero | tr '\\0' x; exit 1");
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(AwaitEvents(2));
  const std::string prefix = "shop: go-test fehlgeschlagen: go-test: exit status 1\n";
  // The script prints 11 bytes for "first line\n" and 70000 times x, 70011 in all. The last 65536
  // are kept and 4475 dropped: the first line and 4464 of the x.
  EXPECT_EQ(Events()[1].message, prefix +
                                     "[Frühere Ausgabe verworfen: " + std::to_string(11 + 70000 - 65536) +
                                     " Bytes]\n" + std::string(65536, 'x'));
}

// A start beyond the bound is refused with a message that says why, and without an
// event; once a run has ended, a new one starts again.
TEST_F(OneShotRunsTest, RunsBeyondTheBoundAreRefusedUntilOneEnds) {
  // Both runs hold their places until the file "release" appears in the project directory.
  UseFakeGo("touch started.$$\nwhile [ ! -e release ]; do sleep 0.05; done\n");
  OneShotRuns runs(Recorder(), 2);
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-build").has_value());
  const Status third = runs.Start("shop", project_.path(), "go-test");
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().Message(), "too many one-shot runs at once (at most 2)");
  EXPECT_TRUE(third.error().Is(ErrorKind::Conflict));
  // These are the two start events; the refused third start added none.
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(runs.Running(), 2u);

  project_.WriteFile("release", "");
  ASSERT_TRUE(AwaitEvents(4));
  // Four events do not yet mean free places: a task whose finished flag is not set still counts
  // towards the bound, and the next Start could be refused.
  EXPECT_TRUE(orvane::testing::WaitUntil([&] { return runs.Running() == 0; }));
  // "release" still exists, so this run ends without waiting and brings the count to six.
  EXPECT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(AwaitEvents(6));
}

TEST_F(OneShotRunsTest, ARunWhoseProgramIsMissingFailsWithEmptyOutput) {
  TempDir empty_path;
  // PATH names an empty directory. Start itself succeeds, since the program is looked for in the
  // task; the failure therefore arrives as an event.
  ScopedEnv path("PATH", empty_path.path());
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(AwaitEvents(2));
  EXPECT_EQ(Events()[1],
            (RecordedEvent{"error",
                           "shop: go-test fehlgeschlagen: go-test: exec: \"go\": executable file not found "
                           "in $PATH\n"}));
}

// Start checks the kind before it takes the lock or records anything. "go-run" is a known kind
// refused for being long-running; the other two are not in the action table.
TEST_F(OneShotRunsTest, KindsThatAreNotOneShotAreRefusedWithoutAnEvent) {
  UseFakeGo("exit 0");
  OneShotRuns runs(Recorder());
  struct Case {
    std::string kind;
    std::string error;
  };
  const Case cases[] = {
      {"go-run", "action \"go-run\" cannot be run once"},
      {"deploy-prod", "unsupported action kind \"deploy-prod\""},
      {"", "unsupported action kind \"\""},
  };
  for (const Case& c : cases) {
    const Status started = runs.Start("shop", project_.path(), c.kind);
    ASSERT_FALSE(started.has_value()) << c.kind;
    EXPECT_EQ(started.error().Message(), c.error);
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(runs.Running(), 0u);
}

TEST_F(OneShotRunsTest, TwoRunsOfOneActionGoOnSideBySide) {
  // Each run waits until both have started, so they can only finish together.
  UseFakeGo(
      "touch started.$$\n"
      "while [ \"$(ls started.* | wc -l)\" -lt 2 ]; do sleep 0.05; done\n");
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  // If the second run waited for the first, the first would never see two files and this wait
  // would fail.
  ASSERT_TRUE(AwaitEvents(4));
  const auto events = Events();
  // Neither run can close before both have started, so indexes 0 and 1 are the starts. The closing
  // events are equal, so their order does not matter.
  EXPECT_EQ(events[2], (RecordedEvent{"info", "shop: Aktion go-test abgeschlossen"}));
  EXPECT_EQ(events[3], (RecordedEvent{"info", "shop: Aktion go-test abgeschlossen"}));
}

// The running one-shot actions do not outlive the server: shutdown ends each run's
// whole process group and waits for its task, whose closing event is written first.
TEST_F(OneShotRunsTest, ShutdownEndsTheProcessGroupsOfRunningRunsAndWaitsForTheirEvents) {
  UseFakeGo(kLongRunWithChild);
  TempDir other_project;
  OneShotRuns runs(Recorder());
  ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
  ASSERT_TRUE(runs.Start("blog", other_project.path(), "go-build").has_value());
  // Reading the pid files also shows that both scripts and their children have started before
  // Shutdown is called.
  const pid_t pids[] = {readPid(project_.Path("go.pid")), readPid(project_.Path("child.pid")),
                        readPid(other_project.Path("go.pid")), readPid(other_project.Path("child.pid"))};
  EXPECT_EQ(runs.Running(), 2u);
  for (pid_t pid : pids) EXPECT_FALSE(ProcessDead(pid)) << pid;

  runs.Shutdown();

  EXPECT_EQ(runs.Running(), 0u);
  // Shutdown joins the task threads; the script's own child is not theirs to wait for, so its end
  // is polled.
  for (pid_t pid : pids) EXPECT_TRUE(WaitUntil([&] { return ProcessDead(pid); })) << pid;
  const auto events = Events();  // complete as soon as Shutdown has returned
  ASSERT_EQ(events.size(), 4u);
  std::vector<std::string> closing = {events[2].message, events[3].message};
  // The two tasks close in either order; sorting puts "blog" before "shop".
  std::sort(closing.begin(), closing.end());
  EXPECT_EQ(closing[0], "blog: go-build fehlgeschlagen: go-build: signal: killed\n=== RUN TestSlow\n");
  EXPECT_EQ(closing[1], "shop: go-test fehlgeschlagen: go-test: signal: killed\n=== RUN TestSlow\n");

  const Status after = runs.Start("shop", project_.path(), "go-test");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Message(), "server is shutting down");
  // A start after Shutdown is refused before anything is recorded, so the count stays at four.
  EXPECT_EQ(Events().size(), 4u);
}

TEST_F(OneShotRunsTest, TheOwnerGoingAwayEndsItsRunsToo) {
  UseFakeGo(kLongRunWithChild);
  pid_t child = 0;
  {
    OneShotRuns runs(Recorder());
    ASSERT_TRUE(runs.Start("shop", project_.path(), "go-test").has_value());
    child = readPid(project_.Path("child.pid"));
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(child); }));
  // Needs no waiting: the destructor at the end of the block joined the task, which had recorded
  // its closing event by then.
  EXPECT_EQ(Events().size(), 2u);
}

TEST_F(OneShotRunsTest, FinishedTasksAreReapedAsNewRunsStart) {
  UseFakeGo("exit 0");
  OneShotRuns runs(Recorder());
  // Five runs in a row exceed the default bound of four, so the fifth would be refused if finished
  // tasks kept their places.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(runs.Start("shop", project_.path(), "go-build").has_value());
    // Waits for the start and closing event of each run before the next begins: 2 after the first,
    // 10 after the fifth.
    ASSERT_TRUE(AwaitEvents(size_t{2} * (i + 1)));
  }
  EXPECT_TRUE(WaitUntil([&] { return runs.Running() == 0; }));
  runs.Shutdown();
  runs.Shutdown();  // a second call has nothing left to do
  EXPECT_EQ(Events().size(), 10u);
}

}  // namespace
}  // namespace orvane::operations
