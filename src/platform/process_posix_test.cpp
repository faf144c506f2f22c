/*
 * Runs real child processes, mostly small shell scripts, and checks what Run, LookPath,
 * StartDetached and ManagedChild report about them. Run tests go through one call and inspect the
 * returned status, exit code and output, while detached children, which give no handle back, leave
 * files behind that the tests poll. The helpers at the top read /proc to tell a dead process from
 * a reaped one, so these tests need a mounted Linux-style /proc. Long sleeps in the scripts are
 * paired with much shorter time bounds, so a passing bound shows that the child was ended or left
 * behind rather than waited out. Changes to this process's signal state are undone within the test
 * that makes them.
 */
#include "platform/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "fake_program.h"
#include "temp_dir.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using orvane::testing::FakeProgram;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;
using Clock = std::chrono::steady_clock;

// Runs the script through sh -c and returns what Run made of it. A zero timeout sets no limit, so
// a test that passes 0s with a context is ended by that context alone.
RunResult Sh(const std::string& script, Clock::duration timeout = 0s, Context ctx = Context::Background()) {
  RunOptions options;
  options.argv = {"sh", "-c", script};
  options.timeout = timeout;
  options.ctx = std::move(ctx);
  return platform::Run(options);
}

// True once the process is gone or only a zombie waiting for someone else's wait.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The stat line reads like "42 (name) Z 1 ...", and the name may itself hold blanks or
  // parentheses. Searching for the last ')' finds the true end of the name, and the state letter
  // stands two characters further on. An empty read finds no ')' and counts as still running, so a
  // polling caller looks again.
  const size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

// Accepts a zombie as ended, which suits grandchildren: once their parent is dead, the moment they
// are reaped is up to whichever process adopts them. The process is looked at before the clock, so
// even a zero limit gets one look.
bool EventuallyEnded(pid_t pid, Clock::duration within = 3s) {
  const auto until = Clock::now() + within;
  while (!ProcessEnded(pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// True once /proc no longer lists the process at all (it has been reaped).
bool EventuallyReaped(pid_t pid, Clock::duration within = 3s) {
  // Stricter than EventuallyEnded: a zombie keeps its /proc directory until its parent waits for
  // it, so success here means that somebody did.
  const auto until = Clock::now() + within;
  while (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string ProcStatusField(const std::string& proc_status, const std::string& key) {
  std::istringstream in(proc_status);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a key that is merely the beginning of a longer field name
    // does not hit that line.
    if (line.rfind(key + ":", 0) == 0) {
      std::string value = line.substr(key.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  // A visible marker instead of an empty string, so a failed comparison shows that the field was
  // absent and not blank.
  return "<missing>";
}

// --- Run: output and exit -------------------------------------------------------------

TEST(Run, CapturesStdoutAndStderrInWriteOrder) {
  // The order between the two streams survives only if both lead into the same pipe. With a pipe
  // for each, the reader could not tell whether out1 or err1 came first.
  RunResult r = Sh("for i in 1 2 3 4 5; do echo out$i; echo err$i >&2; done");
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  EXPECT_EQ(r.output, "out1\nerr1\nout2\nerr2\nout3\nerr3\nout4\nerr4\nout5\nerr5\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Run, CapturesLargeOutputWhole) {
  // Far more than a pipe holds by default on Linux (64 KiB), so the child blocks unless its output
  // is drained while it runs. The bytes are all NUL, so the full size also shows that nothing
  // treats the output as a C string.
  RunResult r = Sh("head -c 3000000 /dev/zero");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output.size(), 3000000u);
}

TEST(Run, NonZeroExitIsAnExitErrorAndKeepsTheOutput) {
  RunResult r = Sh("echo partial; echo oops >&2; exit 3");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "exit status 3");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "partial\noops\n");
}

TEST(Run, DeathBySignalIsReportedLikeGo) {
  // $$ is the shell's own PID, so the child dies by a signal and has no exit code to give; -1
  // stands in for it.
  RunResult r = Sh("kill -TERM $$");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "signal: terminated");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(r.exit_code, -1);
}

TEST(Run, PassesArgumentsVerbatimWithoutAShell) {
  RunOptions options;
  // The format holds a backslash and an n, which printf itself turns into a newline. It reuses the
  // format for each remaining argument, so the five arguments give five bracketed lines, and a
  // split or expanded argument would show up at once.
  options.argv = {"printf", "[%s]\\n", "a b", "$HOME", "*", "-x", "it's \"quoted\""};
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "[a b]\n[$HOME]\n[*]\n[-x]\n[it's \"quoted\"]\n");
}

TEST(Run, RunsInTheWorkingDirectoryEvenWithBlanksInItsName) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("with blank");
  RunOptions options;
  // With -P the path is printed with symbolic links resolved. The expected value goes through
  // realpath for the same reason, as the temporary folder may lie behind a link.
  options.argv = {"pwd", "-P"};
  options.dir = dir;
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok());
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_EQ(r.output, std::string(real) + "\n");
}

TEST(Run, StandardInputIsEmpty) {
  const auto start = Clock::now();
  // cat returns at once only if its input is at end of file. If it were left reading a terminal or
  // an open pipe, the 5s timeout would turn the hang into a failure.
  RunResult r = Sh("cat; echo done", 5s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Run, InheritsTheEnvironmentPlusOverrides) {
  ScopedEnv inherited("ORVANE_PROCESS_TEST_INHERITED", "from parent");
  RunOptions options;
  options.argv = {"sh", "-c", "echo \"$ORVANE_PROCESS_TEST_INHERITED|$ORVANE_PROCESS_TEST_EXTRA\""};
  options.env = {"ORVANE_PROCESS_TEST_EXTRA=extra"};
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "from parent|extra\n");

  // Assigning env drops the earlier override, and overrides do not carry over between runs, so the
  // second variable expands to nothing and the bar ends the line.
  options.env = {"ORVANE_PROCESS_TEST_INHERITED=replaced"};
  EXPECT_EQ(platform::Run(options).output, "replaced|\n");
}

TEST(Run, ANameWithoutValueRemovesTheVariable) {
  ScopedEnv inherited("ORVANE_PROCESS_TEST_INHERITED", "from parent");
  RunOptions options;
  // The form ${NAME-unset}, without a colon, gives "unset" only when the variable does not exist.
  // A variable that was merely set to nothing would print nothing and fail the comparison.
  options.argv = {"sh", "-c", "echo \"${ORVANE_PROCESS_TEST_INHERITED-unset}|$ORVANE_PROCESS_TEST_EXTRA\""};
  options.env = {"ORVANE_PROCESS_TEST_INHERITED", "ORVANE_PROCESS_TEST_EXTRA=extra"};
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "unset|extra\n");
}

TEST(LookPath, FindsProgramsAsAChildWould) {
  FakeProgram fake("orvane-fake-tool", "exit 0");
  ScopedEnv path("PATH", fake.PathWithFake());
  EXPECT_EQ(LookPath("orvane-fake-tool").value(), fake.path());
  // A name with a slash is taken as a path and comes back unchanged; the PATH search is for bare
  // names.
  EXPECT_EQ(LookPath("/bin/sh").value(), "/bin/sh");
  EXPECT_EQ(LookPath("orvane-no-such-tool").error().Message(),
            "exec: \"orvane-no-such-tool\": executable file not found in $PATH");
}

TEST(Run, LooksTheProgramUpInPath) {
  FakeProgram fake("orvane-fake-tool", "echo fake \"$@\"");
  ScopedEnv path("PATH", fake.PathWithFake());
  RunOptions options;
  options.argv = {"orvane-fake-tool", "one", "two"};
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  EXPECT_EQ(r.output, "fake one two\n");
}

TEST(Run, LooksTheProgramUpInThePathGivenInEnv) {
  FakeProgram fake("orvane-fake-tool", "echo fake");
  RunOptions options;
  options.argv = {"orvane-fake-tool"};
  // PATH is changed for the child alone, so the lookup has to consult the overrides and not just
  // this process's own environment.
  options.env = {"PATH=" + fake.PathWithFake()};
  RunResult r = platform::Run(options);
  ASSERT_TRUE(r.ok()) << r.status.error().Message();
  EXPECT_EQ(r.output, "fake\n");
}

// --- Run: start failures ----------------------------------------------------------------

TEST(RunErrors, MissingProgramIsAStartErrorWorthyOfGo) {
  RunOptions options;
  options.argv = {"orvane-no-such-program", "x"};
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(),
            "exec: \"orvane-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::StartError));
  EXPECT_EQ(r.output, "");
}

TEST(RunErrors, ProgramOutsideAnEmptyPathIsNotFound) {
  ScopedEnv path("PATH", "");
  RunOptions options;
  options.argv = {"sh", "-c", "true"};
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "exec: \"sh\": executable file not found in $PATH");
}

TEST(RunErrors, FileWithoutExecutePermissionIsAStartError) {
  TempDir tmp;
  const std::string script = tmp.WriteFile("not-executable", "#!/bin/sh\necho no\n");
  ASSERT_EQ(chmod(script.c_str(), 0644), 0);
  RunOptions options;
  // The script is named by its full path, so no PATH search can pass over it and the refusal comes
  // from exec itself. That is why the message begins with "fork/exec" and carries the system's
  // error text.
  options.argv = {script};
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status.error().Is(ErrorKind::StartError));
  // Even root may not execute a file without any x bit.
  EXPECT_EQ(r.status.error().Message(), "fork/exec " + script + ": Permission denied");
}

TEST(RunErrors, NonExecutableFileOnPathIsSkipped) {
  TempDir tmp;
  const std::string script = tmp.WriteFile("orvane-plain-file", "#!/bin/sh\necho no\n");
  ASSERT_EQ(chmod(script.c_str(), 0644), 0);
  // The same kind of file as in the test before, now reached by a bare name: the search passes
  // over it, so the result is "not found" and not "Permission denied".
  ScopedEnv path("PATH", tmp.path());
  RunOptions options;
  options.argv = {"orvane-plain-file"};
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "exec: \"orvane-plain-file\": executable file not found in $PATH");
}

TEST(RunErrors, MissingWorkingDirectoryIsAStartError) {
  TempDir tmp;
  RunOptions options;
  // The program itself would succeed, so the failure can only come from changing the directory,
  // and the message names that step and the path.
  options.argv = {"true"};
  options.dir = tmp.Path("gone");
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "chdir " + tmp.Path("gone") + ": No such file or directory");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::StartError));
}

TEST(RunErrors, WorkingDirectoryThatIsAFileIsAStartError) {
  TempDir tmp;
  const std::string file = tmp.WriteFile("file", "x");
  RunOptions options;
  options.argv = {"true"};
  options.dir = file;
  RunResult r = platform::Run(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "chdir " + file + ": Not a directory");
}

TEST(RunErrors, EmptyArgumentVectorIsAStartError) {
  RunResult r = platform::Run(RunOptions{});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status.error().Is(ErrorKind::StartError));
  EXPECT_EQ(r.status.error().Message(), "exec: no command");
}

TEST(RunErrors, AlreadyCancelledContextStartsNothing) {
  TempDir tmp;
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  // The script would create a file, so the file's absence below proves that no child ran. The
  // error is the context's own here; a cancellation during the run shows up as the kill signal
  // instead.
  RunResult r = Sh("touch '" + tmp.Path("ran") + "'", 0s, ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "context canceled");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::Canceled));
  EXPECT_NE(access(tmp.Path("ran").c_str(), F_OK), 0);
}

// --- Run: deadline and cancellation -------------------------------------------------------

TEST(RunDeadline, KillsTheChildAtTheTimeout) {
  const auto start = Clock::now();
  RunResult r = Sh("echo before; sleep 30", 200ms);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().Message(), "signal: killed");
  EXPECT_TRUE(r.status.error().Is(ErrorKind::ExitError));
  // What the child wrote before the kill is kept, although the run as a whole failed.
  EXPECT_EQ(r.output, "before\n");
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 5s);
}

TEST(RunDeadline, HonoursTheContextDeadline) {
  const auto start = Clock::now();
  RunResult r = Sh("sleep 30", 0s, Context::Background().WithTimeout(150ms));
  EXPECT_EQ(r.status.error().Message(), "signal: killed");
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(RunDeadline, KillsTheWholeProcessGroup) {
  // The grandchild keeps the pipe open; the run ends only because it dies too.
  const auto start = Clock::now();
  // The shell prints the PID of its background sleep and then waits, so both are alive when the
  // timeout strikes. stoi stops at the newline after the number.
  RunResult r = Sh("sleep 30 & echo $!; wait", 300ms);
  EXPECT_EQ(r.status.error().Message(), "signal: killed");
  EXPECT_LT(Clock::now() - start, 5s);
  const pid_t grandchild = static_cast<pid_t>(std::stoi(r.output));
  EXPECT_TRUE(EventuallyEnded(grandchild));
}

TEST(RunDeadline, DoesNotHangOnAnEscapedGrandchildHoldingThePipe) {
  TempDir tmp;
  const std::string pid_file = tmp.Path("escaped.pid");
  const auto start = Clock::now();
  // setsid puts the grandchild into a session (and group) of its own, out of reach of
  // the group kill; it holds the output pipe for 5 seconds.
  RunResult r = Sh("setsid sh -c 'echo $$ > " + pid_file + "; exec sleep 5' & sleep 30", 300ms);
  EXPECT_EQ(r.status.error().Message(), "signal: killed");
  // The bound equals the time the escaped sleep holds the pipe, so a run that waited for the end
  // of the output would miss it.
  EXPECT_LT(Clock::now() - start, 5s);
  std::ifstream in(pid_file);
  pid_t escaped = 0;
  // Cleans up the sleeper that the group kill could not reach. exec keeps the PID that the shell
  // wrote to the file. The check for a positive number matters because kill with 0 would signal
  // the test's own process group.
  if (in >> escaped && escaped > 0) kill(escaped, SIGKILL);
}

TEST(RunDeadline, CancellationKillsTheChild) {
  Context ctx = Context::Background().WithCancel();
  // The context is captured by value, yet cancelling the copy ends the run: copies share one
  // cancellation state.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(150ms);
    ctx.Cancel();
  });
  const auto start = Clock::now();
  RunResult r = Sh("sleep 30", 0s, ctx);
  canceller.join();
  EXPECT_EQ(r.status.error().Message(), "signal: killed");
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(RunDeadline, ExitedChildWhoseHelperKeepsThePipeIsAwaitedOnlyBriefly) {
  TempDir tmp;
  const std::string pid_file = tmp.Path("escaped.pid");
  const auto start = Clock::now();
  RunResult r = Sh("setsid sh -c 'echo $$ > " + pid_file + "; exec sleep 10' & echo done");
  const auto took = Clock::now() - start;
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "done\n");
  // The shell exits at once, but its helper holds the pipe for 10 seconds. Run gives the output
  // kWaitDelay to end after the exit and then returns the child's own result, so the status is
  // still success. The extra 4s leave room for a slow machine.
  EXPECT_LT(took, kWaitDelay + 4s);
  std::ifstream in(pid_file);
  pid_t escaped = 0;
  if (in >> escaped && escaped > 0) kill(escaped, SIGKILL);
}

// --- Process hygiene ----------------------------------------------------------------------

TEST(Hygiene, ChildSeesNoneOfTheParentsOtherDescriptors) {
  // Neither descriptor is close-on-exec, as the HTTP library's sockets are not.
  const int file_fd = open("/dev/null", O_RDONLY);
  // A descriptor below 3 would be hidden among the standard ones the child is expected to have,
  // and the test would prove nothing.
  ASSERT_GE(file_fd, 3);
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 3);
  // Zero initialisation leaves the port at 0, so the system picks a free one and parallel test
  // runs do not collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(sock, 1), 0);

  // [ -e ] only stats, so the shell opens nothing while it looks.
  RunResult r = Sh("n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done");
  close(file_fd);
  close(sock);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "0\n1\n2\n");
}

TEST(Hygiene, ManagedAndDetachedChildrenSeeNoOtherDescriptorsEither) {
  const int file_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(file_fd, 3);
  std::string output;
  // The output is read only after Wait has returned, so this sink needs no lock, unlike the sinks
  // below that are watched while the child runs.
  auto child = ManagedChild::Start(
      {"sh", "-c", "n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done"}, "",
      [&](std::string_view data) { output.append(data); });
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE((*child)->Wait().has_value());
  EXPECT_EQ(output, "0\n1\n2\n");

  TempDir tmp;
  const std::string out_file = tmp.Path("fds");
  // The child writes to a .tmp name and renames it at the end. A rename within one folder is
  // atomic, so once the final name exists the list is complete.
  ASSERT_TRUE(
      StartDetached({"sh", "-c",
                     "exec > " + out_file +
                         ".tmp; "
                         "n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); "
                         "done; mv " +
                         out_file + ".tmp " + out_file},
                    "")
          .has_value());
  const auto until = Clock::now() + 5s;
  while (access(out_file.c_str(), F_OK) != 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  std::ifstream in(out_file);
  std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Descriptor 1 is the redirect to the file; 0 and 2 are /dev/null.
  EXPECT_EQ(listed, "0\n1\n2\n");
  close(file_fd);
}

TEST(Hygiene, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  struct sigaction old_pipe {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Ignored signals and the blocked mask both survive fork and exec, so the child would inherit
  // them unless they are reset. With the usual Linux numbers, SIGPIPE (13) would show as
  // 0000000000001000 in SigIgn and SIGUSR1 (10) as 0000000000000200 in SigBlk.
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

  RunOptions options;
  // cat is started without a shell in between, so /proc/self shows the state exactly as the
  // started program received it.
  options.argv = {"cat", "/proc/self/status"};
  RunResult r = platform::Run(options);

  // Restored before the first assertion on the result, because a failing ASSERT leaves the test at
  // once and later tests would inherit the changed signals.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ProcStatusField(r.output, "SigIgn"), "0000000000000000");
  EXPECT_EQ(ProcStatusField(r.output, "SigBlk"), "0000000000000000");
}

TEST(Hygiene, ChildLeadsAProcessGroupOfItsOwn) {
  RunResult r = Sh("ps -o pgid= -p $$; echo $$");
  ASSERT_TRUE(r.ok());
  std::istringstream in(r.output);
  long pgid = 0, pid = 0;
  in >> pgid >> pid;
  // A group whose ID equals the child's PID is led by the child. A kill aimed at that group
  // reaches what the child started and spares the test process, which the next check confirms is
  // in another group.
  EXPECT_EQ(pgid, pid);
  EXPECT_NE(pgid, static_cast<long>(getpgrp()));
}

// --- StartDetached ------------------------------------------------------------------------

TEST(StartDetached, StartsTheProgramWithItsArgumentsInTheDirectory) {
  FakeProgram editor = FakeProgram::Recording("orvane-fake-editor", "pwd -P >> \"$(dirname \"$0\")/.pwd\"");
  ScopedEnv path("PATH", editor.PathWithFake());
  TempDir project;
  const std::string dir = project.MakeDir("my project");
  const auto start = Clock::now();
  ASSERT_TRUE(StartDetached({"orvane-fake-editor", "--new-window", dir}, dir).has_value());
  EXPECT_LT(Clock::now() - start, 3s);
  // StartDetached may return before the program has done anything, so the recorded call has to be
  // waited for. The folder name with a blank must arrive as a single argument.
  ASSERT_TRUE(editor.WaitForCalls(1));
  EXPECT_EQ(editor.Calls()[0], (std::vector<std::string>{"--new-window", dir}));
}

TEST(StartDetached, DoesNotWaitForTheProgram) {
  TempDir tmp;
  const auto start = Clock::now();
  ASSERT_TRUE(
      StartDetached({"sh", "-c", "echo $$ > " + tmp.Path("pid") + "; exec sleep 30"}, "").has_value());
  EXPECT_LT(Clock::now() - start, 3s);
  const auto until = Clock::now() + 5s;
  pid_t pid = 0;
  while (pid == 0 && Clock::now() < until) {
    std::ifstream in(tmp.Path("pid"));
    // The shell creates the file before it writes the number, so an early read can find it empty.
    // The PID then stays 0 and the loop tries again until the deadline.
    if (!(in >> pid)) pid = 0;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ProcessEnded(pid));
  // In a session of its own, out of reach of a Ctrl+C at orvane's terminal.
  EXPECT_EQ(getsid(pid), pid);
  kill(pid, SIGKILL);
  // Nobody calls a wait for a detached child here, so its disappearance from /proc shows that it
  // is reaped in the background.
  EXPECT_TRUE(EventuallyReaped(pid));
}

TEST(StartDetached, LeavesNoZombieBehind) {
  TempDir tmp;
  ASSERT_TRUE(StartDetached({"sh", "-c",
                             "echo $$ > " + tmp.Path("pid.tmp") + "; mv " + tmp.Path("pid.tmp") + " " +
                                 tmp.Path("pid")},
                            "")
                  .has_value());
  const auto until = Clock::now() + 5s;
  pid_t pid = 0;
  while (pid == 0 && Clock::now() < until) {
    std::ifstream in(tmp.Path("pid"));
    if (!(in >> pid)) pid = 0;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(pid, 0);
  // The child is orvane's own; only orvane's reaping removes it from /proc.
  EXPECT_TRUE(EventuallyReaped(pid));
}

TEST(StartDetached, MissingProgramIsAStartError) {
  // Nothing reports on a detached program later, so a failed start has to come back from this very
  // call.
  Status s = StartDetached({"orvane-no-such-editor", "."}, "");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Is(ErrorKind::StartError));
  EXPECT_EQ(s.error().Message(), "exec: \"orvane-no-such-editor\": executable file not found in $PATH");
}

TEST(StartDetached, MissingDirectoryIsAStartError) {
  TempDir tmp;
  Status s = StartDetached({"true"}, tmp.Path("gone"));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "chdir " + tmp.Path("gone") + ": No such file or directory");
}

// --- ManagedChild -------------------------------------------------------------------------

TEST(ManagedChild, StreamsCombinedOutputToTheSinkAndReportsTheExit) {
  std::string output;
  int pieces = 0;
  auto child = ManagedChild::Start({"sh", "-c", "echo one; echo two >&2; echo three; exit 4"}, "",
                                   [&](std::string_view data) {
                                     output.append(data);
                                     ++pieces;
                                   });
  ASSERT_TRUE(child.has_value());
  EXPECT_GT((*child)->Pid(), 0);
  Status s = (*child)->Wait();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "exit status 4");
  EXPECT_TRUE(s.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(output, "one\ntwo\nthree\n");
  // The sink gets the output in pieces of no fixed size, not line by line, so the number of calls
  // is only known to be at least one.
  EXPECT_GE(pieces, 1);
  // A second Wait answers the same at once.
  EXPECT_EQ((*child)->Wait().error().Message(), "exit status 4");
}

TEST(ManagedChild, CleanExitIsSuccess) {
  auto child = ManagedChild::Start({"true"}, "", nullptr);
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE((*child)->Wait().has_value());
}

TEST(ManagedChild, OutputArrivesWhileTheChildRuns) {
  std::mutex mu;
  std::string output;
  auto child = ManagedChild::Start({"sh", "-c", "echo ready; sleep 30"}, "", [&](std::string_view data) {
    std::lock_guard<std::mutex> lock(mu);
    output.append(data);
  });
  ASSERT_TRUE(child.has_value());
  // Wait blocks until the child ends, so it gets a thread of its own while this one watches the
  // output arrive. KillGroup is then called from here with Wait still in progress, which makes
  // Wait return and lets the join finish.
  std::thread waiter([&] { (void)(*child)->Wait(); });
  const auto until = Clock::now() + 5s;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (output == "ready\n") break;
    }
    ASSERT_LT(Clock::now(), until) << "no output while running";
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE((*child)->KillGroup().has_value());
  waiter.join();
}

TEST(ManagedChild, KillGroupEndsTheChildAndEverythingItStarted) {
  std::mutex mu;
  std::string output;
  auto child = ManagedChild::Start({"sh", "-c", "sleep 30 & echo $!; wait"}, "", [&](std::string_view data) {
    std::lock_guard<std::mutex> lock(mu);
    output.append(data);
  });
  ASSERT_TRUE(child.has_value());
  Status result;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = (*child)->Wait();
    done = true;
  });
  pid_t grandchild = 0;
  const auto until = Clock::now() + 5s;
  while (grandchild == 0 && Clock::now() < until) {
    {
      std::lock_guard<std::mutex> lock(mu);
      // The number is parsed only once its newline has arrived; a piece that ended early could
      // turn 1234 into 12 and the test would watch the wrong process.
      if (!output.empty() && output.back() == '\n') grandchild = static_cast<pid_t>(std::stoi(output));
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(grandchild, 0);
  // The flag shows that Wait is still blocked before the kill. The result itself is read only
  // after the join, so it needs no lock.
  EXPECT_FALSE(done.load());

  const auto start = Clock::now();
  ASSERT_TRUE((*child)->KillGroup().has_value());
  waiter.join();
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "signal: killed");
  EXPECT_TRUE(EventuallyEnded(grandchild));
}

TEST(ManagedChild, KillGroupAfterTheEndIsHarmless) {
  auto child = ManagedChild::Start({"true"}, "", nullptr);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE((*child)->Wait().has_value());
  // The child has already been waited for, and having nothing left to kill counts as success.
  EXPECT_TRUE((*child)->KillGroup().has_value());
}

TEST(ManagedChild, DestroyingAnUnwaitedChildKillsAndReapsIt) {
  pid_t pid = 0;
  const auto start = Clock::now();
  {
    auto child = ManagedChild::Start({"sleep", "30"}, "", nullptr);
    ASSERT_TRUE(child.has_value());
    // The PID is saved because the child object dies with this block. The check after it looks at
    // /proc just once, without polling, so the destructor must have killed and reaped the process
    // before it returned.
    pid = (*child)->Pid();
  }
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
}

TEST(ManagedChild, StartFailuresAreStartErrors) {
  auto missing = ManagedChild::Start({"orvane-no-such-go", "run", "."}, "", nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "exec: \"orvane-no-such-go\": executable file not found in $PATH");
  EXPECT_TRUE(missing.error().Is(ErrorKind::StartError));

  TempDir tmp;
  // A directory error also comes back from Start, so the caller gets no child object to wait for.
  auto no_dir = ManagedChild::Start({"true"}, tmp.Path("gone"), nullptr);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().Message(), "chdir " + tmp.Path("gone") + ": No such file or directory");
}

TEST(ManagedChild, RunsInTheGivenDirectoryWithExtraEnvironment) {
  TempDir tmp;
  std::string output;
  auto child =
      ManagedChild::Start({"sh", "-c", "pwd -P; echo $ORVANE_MANAGED_TEST"}, tmp.path(),
                          [&](std::string_view data) { output.append(data); }, {"ORVANE_MANAGED_TEST=yes"});
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE((*child)->Wait().has_value());
  char real[PATH_MAX];
  ASSERT_NE(realpath(tmp.path().c_str(), real), nullptr);
  // The first line proves the directory and the second the extra variable, which is passed as the
  // optional last argument of Start, after the sink.
  EXPECT_EQ(output, std::string(real) + "\nyes\n");
}

}  // namespace
}  // namespace orvane::platform
