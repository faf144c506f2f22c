#include "operations/action_run.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/quote.h"
#include "fake_program.h"
#include "operations/action_table.h"
#include "temp_dir.h"

namespace orvane::operations {
namespace {

using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ActionTableTest, KnowsExactlyTheThreeKinds) {
  struct Case {
    std::string kind;
    bool valid;
    bool long_running;
  };
  const Case cases[] = {
      {"go-test", true, false},
      {"go-build", true, false},
      {"go-run", true, true},
      {"Go-Test", false, false},
      {"go-run ", false, false},
      {"go-test; rm -rf /", false, false},
      {"go-test ./... -exec evil", false, false},
      {std::string("go-run\0x", 8), false, false},
      {"go", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const Status valid = ValidateAction(c.kind);
    EXPECT_EQ(valid.has_value(), c.valid) << c.kind;
    if (!c.valid) {
      EXPECT_EQ(valid.error().Message(), "unsupported action kind " + Quote(c.kind));
    }
    EXPECT_EQ(IsLongRunningAction(c.kind), c.long_running) << c.kind;
  }
}

TEST(ActionTableTest, CommandLinesAreFixed) {
  EXPECT_EQ(internal::actionArgv(*internal::findActionCommand("go-test")),
            (std::vector<std::string>{"go", "test", "./..."}));
  EXPECT_EQ(internal::actionArgv(*internal::findActionCommand("go-build")),
            (std::vector<std::string>{"go", "build", "./..."}));
  EXPECT_EQ(internal::actionArgv(*internal::findActionCommand("go-run")),
            (std::vector<std::string>{"go", "run", "."}));
}

// Each test puts its own fake `go` first on PATH.
class RunActionTest : public ::testing::Test {
 protected:
  void UseFakeGo(std::string_view body) {
    go_ = std::make_unique<FakeProgram>("go", body);
    path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  }

  TempDir project_;
  std::unique_ptr<FakeProgram> go_;
  std::unique_ptr<ScopedEnv> path_;
};

TEST_F(RunActionTest, RunsTheTableCommandInTheProjectDirectory) {
  UseFakeGo("pwd -P > called; printf '%s\\n' \"$@\" >> called; echo ok");
  for (const auto& [kind, args] :
       {std::pair{"go-test", "test\n./...\n"}, std::pair{"go-build", "build\n./...\n"}}) {
    ActionRun run = RunAction(Context::Background(), project_.path(), kind);
    ASSERT_TRUE(run.status.has_value()) << kind << ": " << run.status.error().Message();
    EXPECT_EQ(run.output, "ok\n");
    EXPECT_EQ(readFile(project_.Path("called")),
              std::filesystem::canonical(project_.path()).string() + "\n" + args);
  }
}

TEST_F(RunActionTest, KeepsStandardOutputAndErrorInArrivalOrder) {
  UseFakeGo("echo one; echo two >&2; echo three");
  ActionRun run = RunAction(Context::Background(), project_.path(), "go-test");
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(run.output, "one\ntwo\nthree\n");
}

TEST_F(RunActionTest, KeepsOnlyTheLast65536BytesOfOutput) {
  // An "A", then 65536 "b": the tail drops exactly the "A".
  UseFakeGo("printf A; head -c 65536 /dev/zero | tr '\\0' b");
  ActionRun run = RunAction(Context::Background(), project_.path(), "go-build");
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(run.output, std::string(65536, 'b'));
}

TEST_F(RunActionTest, OutputOfExactlyTheLimitStaysWhole) {
  UseFakeGo("printf A; head -c 65535 /dev/zero | tr '\\0' b; exit 2");
  ActionRun run = RunAction(Context::Background(), project_.path(), "go-test");
  ASSERT_FALSE(run.status.has_value());
  EXPECT_EQ(run.status.error().Message(), "go-test: exit status 2");
  EXPECT_EQ(run.output, "A" + std::string(65535, 'b'));
}

TEST_F(RunActionTest, TwoRunsOfOneKindGoSideBySide) {
  // Each run announces itself and waits (at most ten seconds) until it sees the other.
  UseFakeGo(
      "touch started.$$\n"
      "i=0\n"
      "while [ $(ls started.* | wc -l) -lt 2 ]; do\n"
      "  i=$((i+1)); [ $i -gt 200 ] && { echo alone; exit 1; }\n"
      "  sleep 0.05\n"
      "done\n"
      "echo together\n");
  ActionRun first;
  ActionRun second;
  std::thread other([&] { first = RunAction(Context::Background(), project_.path(), "go-test"); });
  second = RunAction(Context::Background(), project_.path(), "go-test");
  other.join();
  EXPECT_EQ(first.output, "together\n");
  EXPECT_EQ(second.output, "together\n");
}

TEST_F(RunActionTest, ErrorPaths) {
  UseFakeGo("echo compiling; echo 'main.go:3: undefined: x' >&2; exit 1");
  ActionRun failed = RunAction(Context::Background(), project_.path(), "go-build");
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().Message(), "go-build: exit status 1");
  EXPECT_TRUE(failed.status.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(failed.output, "compiling\nmain.go:3: undefined: x\n");

  ActionRun unsupported = RunAction(Context::Background(), project_.path(), "go-vet");
  ASSERT_FALSE(unsupported.status.has_value());
  EXPECT_EQ(unsupported.status.error().Message(), R"(unsupported action kind "go-vet")");
  EXPECT_EQ(unsupported.output, "");

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  ActionRun not_run = RunAction(cancelled, project_.path(), "go-test");
  ASSERT_FALSE(not_run.status.has_value());
  EXPECT_EQ(not_run.status.error().Message(), "go-test: context canceled");

  ActionRun no_dir = RunAction(Context::Background(), project_.Path("gone"), "go-test");
  ASSERT_FALSE(no_dir.status.has_value());
  EXPECT_EQ(no_dir.status.error().Message(),
            "go-test: chdir " + project_.Path("gone") + ": No such file or directory");
}

TEST_F(RunActionTest, MissingGoFailsToStartWithoutOutput) {
  TempDir empty_bin;
  ScopedEnv path("PATH", empty_bin.path());
  ActionRun run = RunAction(Context::Background(), project_.path(), "go-test");
  ASSERT_FALSE(run.status.has_value());
  EXPECT_EQ(run.status.error().Message(), R"(go-test: exec: "go": executable file not found in $PATH)");
  EXPECT_TRUE(run.status.error().Is(ErrorKind::StartError));
  EXPECT_EQ(run.output, "");
}

TEST_F(RunActionTest, RunPastItsLimitIsKilledWithItsOutputSoFar) {
  UseFakeGo("echo 'ok   shop/cart'; sleep 30 & echo $! > sleeper.pid; wait");
  ActionRun run =
      runActionWithLimit(Context::Background(), project_.path(), "go-test", std::chrono::milliseconds(300));
  ASSERT_FALSE(run.status.has_value());
  EXPECT_EQ(run.status.error().Message(), "go-test: signal: killed");
  EXPECT_EQ(run.output, "ok   shop/cart\n");

  // The kill reaches what the command started, too.
  pid_t sleeper = 0;
  std::ifstream(project_.Path("sleeper.pid")) >> sleeper;
  ASSERT_GT(sleeper, 0);
  auto dead = [&] {  // gone, or a zombie left for the system to reap
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string line;
    return !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dead() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(dead()) << "the sleeper still runs";
}

// However much a run prints, only the tail is held while it runs: 64 MiB of output
// leave the last 65536 bytes and the count of the dropped ones.
TEST_F(RunActionTest, AFloodOfOutputKeepsOnlyTheTailAndCountsTheRest) {
  UseFakeGo("head -c 67108864 /dev/zero | tr '\\0' x; printf END; exit 3");
  ActionRun run = RunAction(Context::Background(), project_.path(), "go-test");
  ASSERT_FALSE(run.status.has_value());
  ASSERT_EQ(run.output.size(), kMaxActionOutput);
  EXPECT_EQ(run.output.substr(kMaxActionOutput - 4), "xEND");
  EXPECT_EQ(run.output_dropped, uint64_t{67108864} + 3 - kMaxActionOutput);
}

}  // namespace
}  // namespace orvane::operations
