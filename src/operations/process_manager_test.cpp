#include "operations/process_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

// The manager uses the ID only in the map key and in the status, never to find the directory, so
// it need not match the path given to Start.
constexpr std::string_view kProject = "0123456789abcdef0123456789abcdef01234567";

// A fake `go run .` that has started the program it compiled: it writes that child's
// process ID to "child.pid" in the project directory and waits for it.
constexpr std::string_view kServeWithChild =
    "sleep 1000 &\n"
    "echo $! > child.pid.tmp && mv child.pid.tmp child.pid\n"
    "echo \"listening on :8080\"\n"
    "wait\n";

// Members are destroyed in reverse order, so manager_ goes first: it kills what still runs and
// joins the waiters while the fake program and the project directory still exist. Tests that leave
// a `sleep 1000` running rely on this, so manager_ must stay the last member.
class ProcessManagerTest : public ::testing::Test {
 protected:
  // Puts a fake `go` with this body first on PATH.
  void UseFakeGo(std::string_view body) {
    // The old override has to go before the new one is built. A plain assignment would construct
    // the new ScopedEnv first and run the old one's destructor after it.
    path_.reset();
    go_ = std::make_unique<FakeProgram>("go", body);
    path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  }

  // Waits until the waiter has seen the exit; the status then.
  ProcessStatus AwaitEnded(std::string_view project_id = kProject) {
    // Each poll overwrites this copy, so the status returned is the very one that showed the end,
    // not a later read. Call it only after a successful Start: an action never started also
    // reports Running as false and would pass at once. On a timeout the failure is recorded and
    // the last, still running, status is returned.
    ProcessStatus status;
    EXPECT_TRUE(WaitUntil([&] {
      status = manager_.Status(project_id, "go-run");
      return !status.Running;
    })) << "the process never ended";
    return status;
  }

  TempDir project_;
  std::unique_ptr<FakeProgram> go_;
  std::unique_ptr<ScopedEnv> path_;
  ProcessManager manager_ = NewProcessManager();
};

// The script records its directory and arguments before it prints "ready", and then becomes the
// sleep through exec, so the shell leaves no extra process behind.
TEST_F(ProcessManagerTest, StartsGoRunInTheProjectDirectoryAndReportsIt) {
  UseFakeGo("pwd -P > called; printf '%s\\n' \"$@\" >> called; echo ready; exec sleep 1000");
  const Time before = Time::Now();
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());

  // Once "ready" is in the log, the file "called" is complete and can be read without a further
  // wait.
  ASSERT_TRUE(WaitUntil([&] { return manager_.Status(kProject, "go-run").Log == "ready\n"; }));
  const ProcessStatus status = manager_.Status(kProject, "go-run");
  EXPECT_EQ(status.ProjectID, kProject);
  EXPECT_EQ(status.Kind, "go-run");
  EXPECT_TRUE(status.Running);
  EXPECT_GT(status.PID, 0);
  // Written as "not earlier" because both times may be equal on a coarse clock.
  EXPECT_FALSE(status.StartedAt < before);
  EXPECT_TRUE(status.StoppedAt.IsZero());
  EXPECT_EQ(status.Error, "");
  std::ifstream called(project_.Path("called"));
  std::string cwd, arg1, arg2;
  std::getline(called, cwd);
  std::getline(called, arg1);
  std::getline(called, arg2);
  // `pwd -P` prints the path with symbolic links resolved, so the expected path must be resolved
  // as well.
  EXPECT_EQ(cwd, std::filesystem::canonical(project_.path()).string());
  EXPECT_EQ(arg1, "run");
  EXPECT_EQ(arg2, ".");

  ASSERT_TRUE(manager_.Stop(kProject, "go-run").has_value());
  AwaitEnded();
}

// The refusal comes before any child is started or the map is touched; the unchanged PID shows
// that the first entry was not replaced.
TEST_F(ProcessManagerTest, SecondStartWhileRunningIsRefused) {
  UseFakeGo("exec sleep 1000");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  const int pid = manager_.Status(kProject, "go-run").PID;

  const Status again = manager_.Start(kProject, project_.path(), "go-run");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "action is already running");
  EXPECT_EQ(manager_.Status(kProject, "go-run").PID, pid);
}

// Start holds the manager lock from the check for a running entry until the new entry is in the
// map, so the three later threads must find it running. A start that failed for another reason
// would be counted in neither counter, and the sum would fall short of 4.
TEST_F(ProcessManagerTest, ConcurrentStartsOfOneActionLetExactlyOneThrough) {
  UseFakeGo("exec sleep 1000");
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      const Status s = manager_.Start(kProject, project_.path(), "go-run");
      if (s) {
        ++started;
      } else if (s.error().Message() == "action is already running") {
        ++refused;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(refused.load(), 3);
}

TEST_F(ProcessManagerTest, ForcedStopEndsTheEntryWithAnError) {
  UseFakeGo("echo up; exec sleep 1000");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  ASSERT_TRUE(WaitUntil([&] { return !manager_.Status(kProject, "go-run").Log.empty(); }));

  // Stop sets StopRequested before it kills, so the flag is already there when the waiter records
  // the exit.
  ASSERT_TRUE(manager_.Stop(kProject, "go-run").has_value());
  const ProcessStatus status = AwaitEnded();
  EXPECT_FALSE(status.Running);
  EXPECT_EQ(status.PID, 0);
  EXPECT_FALSE(status.StoppedAt.IsZero());
  // Not earlier, rather than later, since the two times may be equal.
  EXPECT_FALSE(status.StoppedAt < status.StartedAt);
  EXPECT_EQ(status.Error, "signal: killed");
  EXPECT_TRUE(status.StopRequested);  // an end the user asked for, not a failure
  EXPECT_EQ(status.Log, "up\n");      // the log stays until the next start

  // The ended entry stays in the map, but Stop accepts only a running one, so it fails just as it
  // does for an action never started.
  const Status again = manager_.Stop(kProject, "go-run");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "action is not running");
}

TEST_F(ProcessManagerTest, ExitByItselfIsRecorded) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The exit code decides the error: 0 leaves it empty, 1 gives "exit status 1". The text on
  // stderr goes to the log and not into the error.
  const Case cases[] = {
      {"echo done", ""},
      {"echo 'listen tcp :8080: bind: address already in use' >&2; exit 1", "exit status 1"},
  };
  for (const Case& c : cases) {
    UseFakeGo(c.script);
    ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value()) << c.script;
    // The script may be done before Start returns. The exit is still not lost, because the waiter
    // needs the manager lock, which Start gives up only after the entry is in the map.
    const ProcessStatus status = AwaitEnded();
    EXPECT_EQ(status.PID, 0) << c.script;
    EXPECT_FALSE(status.StoppedAt.IsZero()) << c.script;
    EXPECT_EQ(status.Error, c.error) << c.script;
    EXPECT_FALSE(status.StopRequested) << c.script;  // a crash stays a failure
  }
}

// Status adds no entry for an unknown key; it fills the project ID and the kind into an empty
// status, and so Stop still finds nothing to end.
TEST_F(ProcessManagerTest, NeverStartedActionHasAZeroStatus) {
  const ProcessStatus status = manager_.Status(kProject, "go-run");
  EXPECT_EQ(status.ProjectID, kProject);
  EXPECT_EQ(status.Kind, "go-run");
  EXPECT_FALSE(status.Running);
  EXPECT_EQ(status.PID, 0);
  EXPECT_TRUE(status.StartedAt.IsZero());
  EXPECT_TRUE(status.StoppedAt.IsZero());
  EXPECT_EQ(status.Log, "");

  const Status stopped = manager_.Stop(kProject, "go-run");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "action is not running");
}

// The numbers take 18 + 270 + 3600 + 45000 + 300006 = 348894 bytes with their newlines, so the
// oldest 217822 are dropped. The kept part holds 21845 whole six-byte lines and two bytes more: it
// begins with "5\n", the tail of 38155, followed by 38156.
TEST_F(ProcessManagerTest, LogKeepsExactlyTheLast131072Bytes) {
  UseFakeGo("seq 1 60000");
  std::string all;
  for (int i = 1; i <= 60000; ++i) all += std::to_string(i) + "\n";
  ASSERT_GT(all.size(), kMaxProcessLog);

  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  // The waiter records the exit only after Wait() has drained the output, so the log is complete
  // once Running is false.
  const ProcessStatus status = AwaitEnded();
  EXPECT_EQ(status.Error, "");
  ASSERT_EQ(status.Log.size(), kMaxProcessLog);
  EXPECT_EQ(status.Log, all.substr(all.size() - kMaxProcessLog));
}

TEST_F(ProcessManagerTest, RestartGivesAFreshLogAndStartTime) {
  UseFakeGo("echo first run");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  const ProcessStatus first = AwaitEnded();
  ASSERT_EQ(first.Log, "first run\n");

  // The first run has ended, so the same key may be started again; the new entry brings its own
  // log and an empty status.
  UseFakeGo("echo second run; exec sleep 1000");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  ProcessStatus second = manager_.Status(kProject, "go-run");
  EXPECT_TRUE(second.Running);
  EXPECT_TRUE(second.StoppedAt.IsZero());
  EXPECT_EQ(second.Error, "");
  EXPECT_TRUE(first.StartedAt < second.StartedAt);
  // The new child may not have printed yet, so only the absence of old output can be checked here;
  // the new text is awaited below.
  EXPECT_EQ(second.Log.find("first"), std::string::npos) << second.Log;
  ASSERT_TRUE(WaitUntil([&] { return manager_.Status(kProject, "go-run").Log == "second run\n"; }));
}

TEST_F(ProcessManagerTest, StopLeavesNoProcessOfTheTreeBehind) {
  UseFakeGo(kServeWithChild);
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  const pid_t go_pid = manager_.Status(kProject, "go-run").PID;
  // The script renames the finished file into place, so the process ID is never read half written.
  const pid_t child = ReadPidFile(project_.Path("child.pid"));
  ASSERT_GT(child, 0);
  ASSERT_FALSE(ProcessDead(child));

  ASSERT_TRUE(manager_.Stop(kProject, "go-run").has_value());
  EXPECT_EQ(AwaitEnded().Error, "signal: killed");
  // `go` has been waited for by the time Running turns false, so it is checked at once. The
  // background sleep is not the manager's direct child, so its end has to be polled for.
  EXPECT_TRUE(ProcessDead(go_pid));
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(child); })) << "child " << child << " outlived the stop";
}

TEST_F(ProcessManagerTest, StopAllEndsEveryTree) {
  UseFakeGo(kServeWithChild);
  TempDir other_project;
  const std::string other_id(40, 'f');
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  ASSERT_TRUE(manager_.Start(other_id, other_project.path(), "go-run").has_value());
  // Each script writes child.pid to its own working directory, which is why the two actions need
  // separate projects. The IDs are read before StopAll, while both scripts are sure to be running.
  const pid_t children[] = {ReadPidFile(project_.Path("child.pid")),
                            ReadPidFile(other_project.Path("child.pid"))};

  manager_.StopAll();
  EXPECT_EQ(AwaitEnded(kProject).Error, "signal: killed");
  EXPECT_EQ(AwaitEnded(other_id).Error, "signal: killed");
  for (pid_t child : children) {
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessDead(child); })) << "child " << child << " outlived StopAll";
  }
}

TEST_F(ProcessManagerTest, LastHandleGoingStopsEverything) {
  UseFakeGo(kServeWithChild);
  pid_t go_pid = 0;
  pid_t child = 0;
  {
    // A manager local to this block is used, so that its shared state is destroyed at the closing
    // brace, once both handles are gone.
    ProcessManager manager = NewProcessManager();
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): copies share one state
    ProcessManager copy = manager;
    ASSERT_TRUE(copy.Start(kProject, project_.path(), "go-run").has_value());
    go_pid = manager.Status(kProject, "go-run").PID;
    child = ReadPidFile(project_.Path("child.pid"));
  }
  ASSERT_GT(child, 0);
  // No polling is needed: the state's destructor joins the waiter, which returns only after `go`
  // has ended.
  EXPECT_TRUE(ProcessDead(go_pid));
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(child); }));
}

// Processes that leave the tree of `go` (a session of their own, or a parent that has
// gone) still belong to the action: Stop, StopAll and the end of `go` itself end them.
TEST_F(ProcessManagerTest, DescendantsThatLeftTheTreeEndWithTheAction) {
  // Starts a grandchild in a session of its own that writes its pid to grandchild.pid.
  const std::string escape =
      "setsid sh -c 'echo $$ > grandchild.pid.tmp && mv grandchild.pid.tmp grandchild.pid && "
      "exec sleep 1000' </dev/null >/dev/null 2>&1 &\n";
  struct Case {
    const char* name;
    std::string go;  // the fake go's body
    bool stop;       // Stop the action; otherwise it ends by itself
  };
  // In the setsid cases the grandchild has a process group of its own, so a signal to the group of
  // `go` does not reach it. Where the output is kept open, the grandchild still holds it after
  // `go` has gone, and the exit must be recorded all the same. The loops on grandchild.pid keep
  // `go` alive until the ID has been written.
  const Case cases[] = {
      {"setsid grandchild, go runs on, Stop", escape + "echo ready; wait\n", true},
      {"group member, go has exited (output kept open)",
       "sh -c 'echo $$ > grandchild.pid.tmp && mv grandchild.pid.tmp grandchild.pid && exec sleep 1000' &\n"
       "while [ ! -f grandchild.pid ]; do sleep 0.01; done\nexit 0\n",
       false},
      {"group member, go has exited (output elsewhere)",
       "sh -c 'echo $$ > grandchild.pid.tmp && mv grandchild.pid.tmp grandchild.pid && exec sleep 1000' "
       "</dev/null >/dev/null 2>&1 &\nwhile [ ! -f grandchild.pid ]; do sleep 0.01; done\nexit 0\n",
       false},
      // go lives long enough for its descendants to be looked at, then exits: the
      // grandchild, handed to orvane by then, is still known as the action's.
      {"setsid grandchild, go has exited", escape + "sleep 2.5; exit 0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that a grandchild.pid left by the case before cannot be
    // read by mistake.
    TempDir project;
    UseFakeGo(c.go);
    ASSERT_TRUE(manager_.Start(kProject, project.path(), "go-run").has_value());
    const pid_t grandchild = ReadPidFile(project.Path("grandchild.pid"));
    ASSERT_GT(grandchild, 0);
    if (c.stop) {
      ASSERT_TRUE(manager_.Stop(kProject, "go-run").has_value());
      EXPECT_EQ(AwaitEnded().Error, "signal: killed");
    } else {
      EXPECT_EQ(AwaitEnded().Error, "");
    }
    EXPECT_TRUE(WaitUntil([&] { return ProcessDead(grandchild); }))
        << "grandchild " << grandchild << " outlived the action";
    ::kill(grandchild, SIGKILL);  // whatever the outcome, leave nothing behind
  }
}

// The same escape as above, but ended by the manager's destruction instead of Stop. The destructor
// joins only the waiter of `go`, so the grandchild's end is polled for.
TEST_F(ProcessManagerTest, ShutdownEndsDescendantsInASessionOfTheirOwn) {
  UseFakeGo(
      "setsid sh -c 'echo $$ > grandchild.pid.tmp && mv grandchild.pid.tmp grandchild.pid && "
      "exec sleep 1000' </dev/null >/dev/null 2>&1 &\necho ready; wait\n");
  pid_t grandchild = 0;
  {
    ProcessManager manager = NewProcessManager();
    ASSERT_TRUE(manager.Start(kProject, project_.path(), "go-run").has_value());
    grandchild = ReadPidFile(project_.Path("grandchild.pid"));
  }
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(grandchild); })) << "grandchild outlived the shutdown";
  ::kill(grandchild, SIGKILL);
}

// Status takes the log lock inside the manager lock while the output reader takes the log lock
// alone; a reversed order somewhere could hang the joins below. The output is 70 + 720 + 8100 +
// 20000 = 28890 bytes, under the log's limit, so nothing is dropped.
TEST_F(ProcessManagerTest, StatusPollsWhileOutputFlows) {
  UseFakeGo("i=0; while [ $i -lt 3000 ]; do echo line $i; i=$((i+1)); done");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  std::vector<std::thread> pollers;
  pollers.reserve(3);
  for (int i = 0; i < 3; ++i) {
    pollers.emplace_back([&] {
      while (manager_.Status(kProject, "go-run").Running) std::this_thread::sleep_for(1ms);
    });
  }
  for (std::thread& t : pollers) t.join();
  const ProcessStatus status = AwaitEnded();
  EXPECT_EQ(status.Error, "");
  EXPECT_TRUE(status.Log.ends_with("line 2999\n"));
}

TEST_F(ProcessManagerTest, ErrorPaths) {
  UseFakeGo("exec sleep 1000");
  project_.WriteFile("a-file", "x");
  struct Case {
    const char* name;
    std::string dir;
    std::string kind;
    const char* message;
  };
  // The kind is checked before the directory, and as a whole string, so "go-run ." does not pass
  // for "go-run".
  const Case cases[] = {
      {"one-shot kind", project_.path(), "go-test", R"(action "go-test" cannot be started as a service)"},
      {"unknown kind", project_.path(), "go-serve", R"(action "go-serve" cannot be started as a service)"},
      {"kind with extra text", project_.path(), "go-run .",
       R"(action "go-run ." cannot be started as a service)"},
      {"directory deleted", project_.Path("deleted"), "go-run", "project directory is unavailable"},
      {"not a directory", project_.Path("a-file"), "go-run", "project directory is unavailable"},
      {"empty directory name", "", "go-run", "project directory is unavailable"},
  };
  for (const Case& c : cases) {
    const Status started = manager_.Start(kProject, c.dir, c.kind);
    ASSERT_FALSE(started.has_value()) << c.name;
    EXPECT_EQ(started.error().Message(), c.message) << c.name;
    // A zero start time shows that the refused start left no entry behind. The last three cases
    // share one key, so an entry left by one would show in the next.
    EXPECT_TRUE(manager_.Status(kProject, c.kind).StartedAt.IsZero()) << c.name;
  }
}

TEST_F(ProcessManagerTest, FailedStartKeepsTheOlderEntry) {
  UseFakeGo("echo old run");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  const ProcessStatus old = AwaitEnded();

  TempDir empty_bin;
  path_ = std::make_unique<ScopedEnv>("PATH", empty_bin.path());
  const Status started = manager_.Start(kProject, project_.path(), "go-run");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(), R"(start go-run: exec: "go": executable file not found in $PATH)");

  // Start replaces the map entry only after the child and its waiter thread exist, so a failed
  // start leaves the old times and log as they were.
  const ProcessStatus now = manager_.Status(kProject, "go-run");
  EXPECT_EQ(now.StartedAt, old.StartedAt);
  EXPECT_EQ(now.StoppedAt, old.StoppedAt);
  EXPECT_EQ(now.Log, "old run\n");
}

// A default-constructed handle has no state, and each method tests for that first. StopAll reports
// nothing, so here it only has to return.
TEST(MissingProcessManagerTest, RefusesStartAndStopAndReportsNothing) {
  const ProcessManager missing;
  EXPECT_FALSE(missing);
  TempDir project;
  const Status started = missing.Start(kProject, project.path(), "go-run");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(), "process manager is unavailable");
  const Status stopped = missing.Stop(kProject, "go-run");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "process manager is unavailable");

  const ProcessStatus status = missing.Status(kProject, "go-run");
  EXPECT_EQ(status.ProjectID, kProject);
  EXPECT_EQ(status.Kind, "go-run");
  EXPECT_TRUE(status.StartedAt.IsZero());
  missing.StopAll();
}

TEST(ProcessKeyTest, JoinsIdAndKindWithOneNulByte) {
  const std::string key = internal::processKey("abc", "go-run");
  EXPECT_EQ(key.size(), 10u);
  // The length is given because the literal holds a NUL, at which the one-argument constructor
  // would stop; 3 + 1 + 6 = 10 bytes.
  EXPECT_EQ(key, std::string("abc\0go-run", 10));
  // Without the separator both pairs would join to "abcgo-run" and share one entry.
  EXPECT_NE(internal::processKey("ab", "cgo-run"), internal::processKey("abc", "go-run"));
}

TEST(BoundedLogTest, KeepsTheNewestBytes) {
  internal::boundedLog log(8);
  EXPECT_EQ(log.String(), "");
  EXPECT_EQ(log.Write("abc"), 3u);
  EXPECT_EQ(log.Write("defgh"), 5u);
  EXPECT_EQ(log.String(), "abcdefgh");  // exactly max stays whole
  // 8 + 2 = 10 bytes, two over the limit, so "ab" is cut from the front.
  EXPECT_EQ(log.Write("ij"), 2u);
  EXPECT_EQ(log.String(), "cdefghij");
  // Data of at least the limit replaces the whole content with its own last 8 bytes, yet the
  // result counts all 10 as taken.
  EXPECT_EQ(log.Write("0123456789"), 10u);
  EXPECT_EQ(log.String(), "23456789");
  EXPECT_EQ(log.Write(""), 0u);
  EXPECT_EQ(log.String(), "23456789");
}

}  // namespace
}  // namespace orvane::operations
