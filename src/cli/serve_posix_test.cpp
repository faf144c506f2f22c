// The `serve` command's stop on SIGTERM and SIGINT in the middle of a rescan, with a
// /bin/sh fake git whose process the test watches.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <httplib.h>

#include "background_program.h"
#include "cli/binary_test_util.h"
#include "cli/serve_test_fixture.h"
#include "fake_program.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A stop signal during a rescan: the rescan is cancelled at once, its git children
// end with it, the store is closed, and the server exits with status 0 well within
// the grace time that ordinary requests get.
TEST_F(ServeCommandTest, StopSignalsDuringARescanEndGitAndTheServer) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    orvane::testing::TempDir pids;
    // A git that never answers: it leaves its PID and sleeps.
    orvane::testing::FakeProgram git("git", "echo $$ >> '" + pids.Path("pids") + "'\nexec sleep 60");
    orvane::testing::ScopedEnv path("PATH", git.PathWithFake());

    PortHolder holder;
    int port = holder.Port();
    holder.Release();
    std::string config = WriteConfig(port);
    // A folder that looks like a repository, so the rescan asks git about it.
    tmp_.MakeDir("workspace/api/.git");
    orvane::testing::BackgroundProgram serve({OrvaneBinary(), "serve", "--config", config}, tmp_.Path("out"),
                                             tmp_.Path("err"));
    ASSERT_TRUE(serve.Started());

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    httplib::Result up = client.Get("/nowhere");
    for (int i = 0; i < 300 && !up; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      up = client.Get("/nowhere");
    }
    ASSERT_TRUE(up) << Read("err");

    std::thread rescan([port] {
      httplib::Client asking("127.0.0.1", port);
      asking.set_read_timeout(30, 0);
      (void)asking.Post("/projects/rescan", "", "application/x-www-form-urlencoded");
    });
    std::string pid_text;
    for (int i = 0; i < 400 && pid_text.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      pid_text = fs::ReadFile(pids.Path("pids")).value_or("");
    }
    if (pid_text.empty()) {
      kill(serve.Pid(), SIGKILL);
      rescan.join();
      FAIL() << "git never started: " << Read("err");
    }
    pid_t git_pid = std::stoi(pid_text);

    auto signalled = Clock::now();
    kill(serve.Pid(), sig);
    EXPECT_EQ(serve.Wait(std::chrono::seconds(10)), 0) << Read("err");
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(5));
    rescan.join();

    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
      gone = kill(git_pid, 0) != 0 && errno == ESRCH;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "git " << git_pid << " outlived the server";
    // The last connection's close checkpoints and removes the write-ahead log.
    EXPECT_FALSE(fs::Stat(tmp_.Path("orvane.db-wal")).has_value()) << "the store was not closed";
  }
}

}  // namespace
}  // namespace orvane::cli
