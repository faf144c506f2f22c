// What keeps the server safe and light under hostile or numerous requests: rescans
// shared by many requests, requests smuggled behind refused ones, framing and scripts;
// against a real server, a real store and real (or counted) git.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "fake_program.h"
#include "git_repo.h"
#include "http/test_util.h"
#include "platform/fs.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::FakeProgram;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using testing::ServerFixture;

class SafetyTest : public ServerFixture {};

// Every request for a project ID that is not stored costs a rescan. Fifty of them at
// once share rescans: one runs, the rest wait for the one that starts after it, so
// git inspects each repository at most twice.
TEST_F(SafetyTest, ConcurrentRequestsForUnknownIdsShareTheirRescans) {
  GitIsolation isolation;
  for (const char* name : {"one", "two", "three"}) {
    GitRepo repo = GitRepo::Init(root_ + "/" + name);
    repo.CommitFile("README.md", "# x\n", "first");
  }
  // git, slowed down so that every request arrives while the first rescan runs, and
  // counted: each call leaves "<folder> <first argument after the options>".
  FakeProgram git("git",
                  "printf '%s\\n' \"$PWD $*\" >> \"$(dirname \"$0\")/.calls\"\n"
                  "sleep 0.5\nexec /usr/bin/git \"$@\"");
  ScopedEnv path("PATH", git.PathWithFake());

  std::vector<std::thread> clients;
  clients.reserve(50);
  std::atomic<int> answered{0};
  for (int i = 0; i < 50; ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", http_->Port());
      client.set_read_timeout(60, 0);
      std::string unknown(40, static_cast<char>('a' + i % 6));
      auto got = client.Post("/projects/favorite", "id=" + unknown + "&favorite=1",
                             "application/x-www-form-urlencoded");
      if (got && got->status == 303 &&
          got->get_header_value("Location").find("project not found") != std::string::npos) {
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 50);

  std::string calls = fs::ReadFile(git.calls_path()).value_or("");
  std::map<std::string, int> status_runs;
  size_t at = 0;
  while (at < calls.size()) {
    size_t end = calls.find('\n', at);
    std::string line = calls.substr(at, end - at);
    at = end == std::string::npos ? calls.size() : end + 1;
    if (line.find(" status ") != std::string::npos) ++status_runs[line.substr(0, line.find(' '))];
  }
  EXPECT_EQ(status_runs.size(), 3u) << calls;
  for (const auto& [dir, runs] : status_runs) EXPECT_LE(runs, 2) << dir;
  // The projects were stored once all that was done.
  EXPECT_EQ(Stored().size(), 3u);
}

// A cross-site form whose address is longer than the head limit carries a complete
// second request in its body. The server refuses the first and closes: the second is
// never read, so the collection it asks for does not appear.
TEST_F(SafetyTest, RequestsSmuggledBehindARefusedOneChangeNothing) {
  const std::string smuggled =
      "POST /collections/create HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
      "name=Hacked";
  const std::string heads[] = {
      "POST /?" + std::string(20000, 'a') +
          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
          "Content-Length: " +
          std::to_string(smuggled.size()) + "\r\n\r\n",
      "GARBAGE / HTTP/1.1 x\r\nHost: 127.0.0.1\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(smuggled.size()) +
          "\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: " +
          std::to_string(smuggled.size()) + "\r\n\r\n",
  };
  for (const auto& head : heads) {
    http::testing::RawConnection conn(http_->Port());
    conn.Send(head + smuggled);
    bool closed = false;
    std::string answer = conn.ReadUntilClosed(std::chrono::seconds(8), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("303"), std::string::npos) << answer;
  }
  EXPECT_TRUE(Collections().empty());
}

TEST_F(SafetyTest, PagesForbidFramingAndRunOnlyTheirOwnScripts) {
  Store({MakeProject("alpha")});
  auto got = client_->Get("/");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_header_value("X-Frame-Options"), "DENY");
  std::string policy = got->get_header_value("Content-Security-Policy");
  for (const char* part :
       {"frame-ancestors 'none'", "script-src 'self'", "object-src 'none'", "base-uri 'none'"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }
  EXPECT_EQ(got->body.find("<script>"), std::string::npos) << "inline script in the page";
  EXPECT_EQ(got->body.find(" onclick="), std::string::npos);
}

}  // namespace
}  // namespace orvane::web::internal
