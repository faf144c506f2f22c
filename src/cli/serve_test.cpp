// The `serve` command, run as the real executable: listening line, serving, interrupt
// and exit status, and the listen error on a busy address.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "background_program.h"
#include "cli/binary_test_util.h"
#include "cli/serve_test_fixture.h"

namespace orvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(ServeCommandTest, ServesUntilInterruptedAndEndsWithStatusZero) {
  PortHolder holder;
  int port = holder.Port();
  // The child has to bind this very port, so the holder lets go of it before the start.
  holder.Release();
  std::string config = WriteConfig(port);
  orvane::testing::BackgroundProgram serve({OrvaneBinary(), "serve", "--config", config}, tmp_.Path("out"),
                                           tmp_.Path("err"));
  ASSERT_TRUE(serve.Started());

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 200000);
  httplib::Result got = client.Get("/");
  // The server needs a moment to come up, and a failed request gives an empty result. The pauses
  // add up to 300 times 50 ms, so 15 seconds at most.
  for (int i = 0; i < 300 && !got; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = client.Get("/");
  }
  ASSERT_TRUE(got) << Read("err");
  EXPECT_EQ(got->status, 200);
  // The link comes from workspace/api/go.mod, which WriteConfig creates.
  EXPECT_NE(got->body.find(">api</a>"), std::string::npos);

  auto interrupted = Clock::now();
  serve.Interrupt();
  EXPECT_EQ(serve.Wait(std::chrono::seconds(8)), 0) << Read("err");
  // With no request in progress the stop should not use up its grace time; the 8 seconds above
  // only keep a hanging server from blocking the test.
  EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(6));
  EXPECT_EQ(Read("out"), "Orvane listening on http://127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(Read("err"), "");
}

// The command prints its line before it tries to bind, so standard output holds it even though
// serving never starts.
TEST_F(ServeCommandTest, BusyAddressPrintsTheListeningLineThenTheListenError) {
  PortHolder holder;
  // The holder lives to the end of the test, so the address stays taken while the command runs.
  holder.Listen();
  std::string config = WriteConfig(holder.Port());
  std::string address = "127.0.0.1:" + std::to_string(holder.Port());
  Outcome outcome = RunOrvane({"serve", "--config", config});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.out, "Orvane listening on http://" + address + "\n");
  EXPECT_EQ(outcome.err, "listen tcp " + address + ": bind: address already in use\n");
}

// The configuration is loaded before anything is printed, hence the empty standard output.
TEST_F(ServeCommandTest, MissingConfigurationFailsBeforeListening) {
  Outcome outcome = RunOrvane({"serve", "--config", tmp_.Path("missing.yaml")});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("read config"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace orvane::cli
