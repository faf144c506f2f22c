// The `serve` command, run as the real executable: listening line, serving, interrupt
// and exit status, and the listen error on a busy address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "cli/binary_test_util.h"
#include "fake_program.h"
#include "platform/fs.h"
#include "temp_dir.h"

extern char** environ;

namespace orvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback socket bound to a free port; closed again unless kept listening.
class PortHolder {
 public:
  PortHolder() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~PortHolder() { Release(); }
  void Listen() { listen(fd_, 1); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// `orvane serve` running in the background with its output in files.
class ServeProcess {
 public:
  ServeProcess(const std::string& config, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::string binary = OrvaneBinary();
    std::vector<char*> argv = {binary.data(), const_cast<char*>("serve"), const_cast<char*>("--config"),
                               const_cast<char*>(config.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~ServeProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Interrupt() { kill(pid_, SIGINT); }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit status, or -1 when the process has not ended within the wait.
  int Wait(std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

class ServeCommandTest : public ::testing::Test {
 protected:
  std::string WriteConfig(int port) {
    tmp_.WriteFile("workspace/api/go.mod", "module api\n");
    return tmp_.WriteFile("config.yaml", "server:\n  listen: \"127.0.0.1:" + std::to_string(port) +
                                             "\"\ndatabase:\n  path: \"" + tmp_.Path("orvane.db") +
                                             "\"\nroots:\n  - name: work\n    path: \"" + tmp_.Path("workspace") +
                                             "\"\n");
  }
  std::string Read(const std::string& name) { return fs::ReadFile(tmp_.Path(name)).value_or(""); }

  orvane::testing::TempDir tmp_;
};

TEST_F(ServeCommandTest, ServesUntilInterruptedAndEndsWithStatusZero) {
  PortHolder holder;
  int port = holder.Port();
  holder.Release();
  std::string config = WriteConfig(port);
  ServeProcess serve(config, tmp_.Path("out"), tmp_.Path("err"));

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 200000);
  httplib::Result got = client.Get("/");
  for (int i = 0; i < 300 && !got; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = client.Get("/");
  }
  ASSERT_TRUE(got) << Read("err");
  EXPECT_EQ(got->status, 200);
  EXPECT_NE(got->body.find(">api</a>"), std::string::npos);

  auto interrupted = Clock::now();
  serve.Interrupt();
  EXPECT_EQ(serve.Wait(std::chrono::seconds(8)), 0) << Read("err");
  EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(6));
  EXPECT_EQ(Read("out"), "Orvane listening on http://127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(Read("err"), "");
}

// A stop signal during a rescan: the rescan is cancelled at once, its git children
// end with it, the store is closed, and the server exits with status 0 well within
// the grace time that ordinary requests get.
TEST_F(ServeCommandTest, StopSignalsDuringARescanEndGitAndTheServer) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    orvane::testing::TempDir pids;
    // A git that never answers: it leaves its PID and sleeps.
    orvane::testing::FakeProgram git("git", "echo $$ >> '" + pids.Path("pids") + "'\nexec sleep 60");
    orvane::testing::ScopedEnv path("PATH", git.SearchPath());

    PortHolder holder;
    int port = holder.Port();
    holder.Release();
    std::string config = WriteConfig(port);
    // A folder that looks like a repository, so the rescan asks git about it.
    tmp_.MakeDir("workspace/api/.git");
    ServeProcess serve(config, tmp_.Path("out"), tmp_.Path("err"));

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
      serve.Signal(SIGKILL);
      rescan.join();
      FAIL() << "git never started: " << Read("err");
    }
    pid_t git_pid = std::stoi(pid_text);

    auto signalled = Clock::now();
    serve.Signal(sig);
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

TEST_F(ServeCommandTest, BusyAddressPrintsTheListeningLineThenTheListenError) {
  PortHolder holder;
  holder.Listen();
  std::string config = WriteConfig(holder.Port());
  std::string address = "127.0.0.1:" + std::to_string(holder.Port());
  Outcome outcome = RunOrvane({"serve", "--config", config});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.out, "Orvane listening on http://" + address + "\n");
  EXPECT_EQ(outcome.err, "listen tcp " + address + ": bind: address already in use\n");
}

TEST_F(ServeCommandTest, MissingConfigurationFailsBeforeListening) {
  Outcome outcome = RunOrvane({"serve", "--config", tmp_.Path("missing.yaml")});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("read config"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace orvane::cli
