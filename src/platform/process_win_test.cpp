/*
 * Tests Run, LookPath, StartDetached and ManagedChild against real Windows processes. All tests
 * but the batch file one build a FakeProgram from a short script or as a recorder, start it
 * through the code under test and check what came back. Where a fake leaves a process ID in a file
 * beside itself, waitForPid reads it and processEnds checks that the process is gone, which shows
 * that ending a program also ends what it started.
 */
#include "platform/process.h"

#include <windows.h>
// <windows.h> names SearchPathW so; FakeProgram::SearchPath is meant here.
#undef SearchPath

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "fake_program.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::platform {
namespace {

using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;
using namespace std::chrono_literals;

// True when the process has ended within the bound; a generous bound, not a timing.
bool processEnds(DWORD pid, std::chrono::milliseconds bound = 20s) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return true;  // already gone
  const DWORD waited = WaitForSingleObject(h, static_cast<DWORD>(bound.count()));
  DWORD code = 0;
  // A wait that times out or fails leaves the exit code to decide: a process still running reads
  // STILL_ACTIVE, so the result is false.
  const bool ended = waited == WAIT_OBJECT_0 || (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE);
  CloseHandle(h);
  return ended;
}

// The process ID a fake wrote into a file beside itself, once it is there.
DWORD waitForPid(const std::string& file) {
  // 2000 tries 10 ms apart give the file at least 20 seconds; after that 0 tells the caller that
  // no ID came.
  for (int i = 0; i < 2000; ++i) {
    auto text = fs::ReadFile(file);
    // The file can exist before its text does, and std::stoul throws on an empty string, so an
    // empty file counts as not there yet.
    if (text && !text->empty()) return static_cast<DWORD>(std::stoul(*text));
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(Process, CombinedOutputKeepsTheOrderOfWriting) {
  FakeProgram fake("talker", "echo one\nechoerr two\necho three");
  RunResult r = platform::Run({.argv = {fake.path()}});
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, ArgumentsArriveUnchangedThroughTheCommandLine) {
  FakeProgram fake("echoargs", "args");
  // Windows passes arguments as one command line. The last entry has a space and so needs quotes,
  // and its final backslash would then escape the closing quote unless doubled; the empty one
  // vanishes unless passed as a pair of quotes.
  const std::vector<std::string> args = {
      "plain",         "with space", "",
      "quote\"inside", "trailing\\", "back\\\\slash \"q\"",
      "Ümläut ß",      "tab\there",  "C:\\Program Files\\x\\",
  };
  std::vector<std::string> argv = {fake.path()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = platform::Run({.argv = argv});
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(r.output, expected);
}

TEST(Process, ExitStatusAndStartErrors) {
  FakeProgram fake("failing", "echo failing\nexit 3");
  RunResult failed = platform::Run({.argv = {fake.path()}});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.status.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(failed.status.error().Message(), "exit status 3");
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.output, "failing\n");

  RunResult missing = platform::Run({.argv = {"orvane-no-such-program"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.status.error().Is(ErrorKind::StartError));
  EXPECT_EQ(missing.status.error().Message(),
            "exec: \"orvane-no-such-program\": executable file not found in %PATH%");

  TempDir tmp;
  const std::string gone = tmp.Path("gone");
  // The program exists, so the missing folder alone must make the start fail, and the message
  // names the folder.
  RunResult no_dir = platform::Run({.argv = {fake.path()}, .dir = gone});
  ASSERT_FALSE(no_dir.ok());
  EXPECT_TRUE(no_dir.status.error().Is(ErrorKind::StartError));
  EXPECT_EQ(no_dir.status.error().Message(), "chdir " + gone + ": No such file or directory");
}

TEST(Process, LookPathTriesTheExecutableExtensionsInPathOrder) {
  FakeProgram first("tool", "echo first");
  FakeProgram second("tool", "echo second");
  // Both folders hold a program called tool, so only their order in PATH decides which one is
  // found.
  ScopedEnv path("PATH", first.dir() + ";" + second.dir());
  auto found = LookPath("tool");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ(*found, first.path());
  RunResult r = platform::Run({.argv = {"tool"}});
  EXPECT_EQ(r.output, "first\n");
  // A name with a folder is taken as it is, the extension still added.
  EXPECT_EQ(LookPath(second.dir() + "\\tool").value(), second.path());
}

TEST(Process, WorkingDirectoryAndEnvironment) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("Projekt Äpfel");
  FakeProgram fake("where", "cwd\nenv ORVANE_PROBE\nenv ORVANE_GONE");
  ScopedEnv gone("ORVANE_GONE", "still here");
  RunResult r =
      platform::Run({.argv = {fake.path()}, .dir = dir, .env = {"ORVANE_PROBE=wert ö", "ORVANE_GONE"}});
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  // The third line is blank: an entry without an equals sign takes the variable away, so the value
  // set above does not reach the program.
  EXPECT_EQ(r.output, dir + "\nwert ö\n\n");
}

TEST(Process, DeadlineEndsTheChildAndEverythingItStarted) {
  FakeProgram fake("hang", "child 60\nsleep 60000");
  const auto start = std::chrono::steady_clock::now();
  // Long enough for the fake to have started its child before the deadline, even under
  // Wine on a busy machine, where a program takes seconds to start.
  RunResult r = platform::Run({.argv = {fake.path()}, .timeout = 5s});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status.error().Is(ErrorKind::ExitError));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // not the minute of the sleep
  // The ID file outlives the programs, so it can be read after Run has returned; without an ID the
  // last check would prove nothing.
  const DWORD child = waitForPid(fake.dir() + "\\child.pid");
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(processEnds(child));
}

TEST(Process, CancelledContextEndsTheRun) {
  FakeProgram fake("hang", "sleep 60000");
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  RunResult r = platform::Run({.argv = {fake.path()}, .ctx = ctx});
  // Joined before the assertion, which returns from the test on failure; destroying a thread that
  // is still joinable ends the whole test program.
  canceller.join();
  ASSERT_FALSE(r.ok());
}

TEST(Process, StartDetachedReleasesTheProgram) {
  FakeProgram fake = FakeProgram::Recording("editor");
  TempDir tmp;
  ASSERT_TRUE(StartDetached({fake.path(), "C:\\Projekte\\mit Leerzeichen", ""}, tmp.path()).has_value());
  ASSERT_TRUE(fake.WaitForCalls(1, 20s));
  EXPECT_EQ(fake.Calls()[0], (std::vector<std::string>{"C:\\Projekte\\mit Leerzeichen", ""}));

  auto missing = StartDetached({"orvane-no-such-editor"}, tmp.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrorKind::StartError));
}

TEST(Process, BatchFilesRefuseArgumentsCmdWouldInterpret) {
  TempDir tmp;
  const std::string script = tmp.WriteFile("open.cmd", "@echo %1\r\n");
  // cmd expands percent signs, a quote ends a quoted argument, and a line break ends the command.
  for (const char* arg : {"50%", "a\"b", "line\nbreak"}) {
    auto started = StartDetached({script, arg}, tmp.path());
    ASSERT_FALSE(started.has_value()) << arg;
    EXPECT_TRUE(started.error().Is(ErrorKind::StartError));
    EXPECT_NE(started.error().Message().find("cannot be passed safely to a batch file"), std::string::npos);
  }
}

TEST(ManagedChild, StreamsOutputAndKillGroupEndsTheWholeTree) {
  FakeProgram fake("service", "echo started\nchild 60\npidfile self.pid\nsleep 60000");
  std::mutex mu;
  std::string output;
  auto child = ManagedChild::Start({fake.path()}, "", [&](std::string_view data) {
    std::lock_guard<std::mutex> lock(mu);
    output.append(data);
  });
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  const DWORD grandchild = waitForPid(fake.dir() + "\\child.pid");
  // The script makes this file just before its sleep, so once it is there the greeting has been
  // printed and the child started; a kill before that could leave the output empty.
  const DWORD self = waitForPid(fake.dir() + "\\self.pid");
  ASSERT_NE(grandchild, 0u);
  EXPECT_EQ(static_cast<DWORD>((*child)->Pid()), self);

  std::thread waiter;
  Status waited;
  // Wait runs on its own thread so that KillGroup can be called meanwhile; waited is read only
  // after the join, when the write to it is complete.
  waiter = std::thread([&] { waited = (*child)->Wait(); });
  Status killed = (*child)->KillGroup();
  EXPECT_TRUE(killed.has_value()) << killed.error().Message();
  waiter.join();
  EXPECT_FALSE(waited.has_value());
  EXPECT_TRUE(processEnds(grandchild));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(output, "started\n");
  // Ended already: killing again is no failure.
  EXPECT_TRUE((*child)->KillGroup().has_value());
}

TEST(ManagedChild, CleanExitIsSuccess) {
  FakeProgram fake("quick", "echo done");
  std::string output;
  // The text is compared once Wait has returned, so Wait must not return before the last output
  // was handed over.
  auto child = ManagedChild::Start({fake.path()}, "", [&](std::string_view data) { output.append(data); });
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE((*child)->Wait().has_value());
  EXPECT_EQ(output, "done\n");
}

}  // namespace
}  // namespace orvane::platform
