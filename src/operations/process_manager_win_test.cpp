// The process manager on Windows: `go run .` (a fake go.exe) started as a service, its
// output in the log, and Stop ending the whole tree through taskkill.
#include "operations/process_manager.h"

#include <windows.h>
// <windows.h> names SearchPathW so; FakeProgram::SearchPath is meant here.
#undef SearchPath

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fake_program.h"
#include "platform/fs.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace orvane::operations {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WaitUntil;

constexpr std::string_view kProject = "0123456789abcdef0123456789abcdef01234567";

// A process that cannot be opened counts as ended. Otherwise the handle is waited on for up to 20
// seconds, as it becomes signaled when the process exits; a timeout gives false. SYNCHRONIZE is
// the access right this wait needs.
bool processEnded(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;
  const bool ended = WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// As manager_ is declared last, it is destroyed first and ends its children before the fake
// program and the project directory are destroyed.
class ProcessManagerOnWindows : public ::testing::Test {
 protected:
  void UseFakeGo(std::string_view body) {
    go_ = std::make_unique<FakeProgram>("go", body);
    path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  }

  TempDir project_;
  std::unique_ptr<FakeProgram> go_;
  std::unique_ptr<ScopedEnv> path_;
  ProcessManager manager_ = NewProcessManager();
};

TEST_F(ProcessManagerOnWindows, GoRunRunsInTheProjectAndStopEndsItsWholeTree) {
  // The body is a list of commands for the fake go.exe, not shell text. "listening" is echoed
  // last, so once the log ends with it, the directory and the arguments are in the log too.
  UseFakeGo("cwd\nargs\nchild 120\necho listening\nsleep 120000");
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  ASSERT_TRUE(WaitUntil([&] { return manager_.Status(kProject, "go-run").Log.ends_with("listening\n"); }))
      << manager_.Status(kProject, "go-run").Log;
  ProcessStatus status = manager_.Status(kProject, "go-run");
  EXPECT_TRUE(status.Running);
  EXPECT_GT(status.PID, 0);
  EXPECT_EQ(status.Log, project_.path() + "\nrun\n.\nlistening\n");

  // The fake keeps child.pid in its own directory, not in the project. It is read before Stop,
  // while the tree is still running.
  auto child_pid = fs::ReadFile(go_->dir() + "\\child.pid");
  ASSERT_TRUE(child_pid.has_value());
  const DWORD child = static_cast<DWORD>(std::stoul(*child_pid));

  const Status again = manager_.Start(kProject, project_.path(), "go-run");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "action is already running");

  ASSERT_TRUE(manager_.Stop(kProject, "go-run").has_value());
  ASSERT_TRUE(WaitUntil([&] { return !manager_.Status(kProject, "go-run").Running; }));
  status = manager_.Status(kProject, "go-run");
  EXPECT_EQ(status.PID, 0);
  EXPECT_FALSE(status.StoppedAt.IsZero());
  // Only the presence of an error is checked, not its wording.
  EXPECT_NE(status.Error, "");  // a forced end
  EXPECT_TRUE(processEnded(child));

  const Status stopped = manager_.Stop(kProject, "go-run");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "action is not running");
}

TEST_F(ProcessManagerOnWindows, MissingGoIsAStartError) {
  // PATH is narrowed to the project directory, where no `go` has been placed, so the lookup fails
  // before any process exists. The cause names %PATH%, the Windows spelling.
  ScopedEnv path("PATH", project_.path());
  const Status started = manager_.Start(kProject, project_.path(), "go-run");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(), "start go-run: exec: \"go\": executable file not found in %PATH%");
}

TEST_F(ProcessManagerOnWindows, StopAllEndsEveryService) {
  UseFakeGo("echo up\nsleep 120000");
  TempDir other;
  const std::string other_id(40, 'a');
  ASSERT_TRUE(manager_.Start(kProject, project_.path(), "go-run").has_value());
  ASSERT_TRUE(manager_.Start(other_id, other.path(), "go-run").has_value());
  manager_.StopAll();
  // StopAll leaves the statuses to the waiters, so both are polled. An ended entry stays ended
  // without a new Start, so the two ends may come in either order.
  EXPECT_TRUE(WaitUntil([&] {
    return !manager_.Status(kProject, "go-run").Running && !manager_.Status(other_id, "go-run").Running;
  }));
}

}  // namespace
}  // namespace orvane::operations
