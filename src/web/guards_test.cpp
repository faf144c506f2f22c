#include "web/guards.h"

#include <gtest/gtest.h>

#include "web/test_util.h"

namespace orvane::web {
namespace {

using testing::RawRequest;

struct GuardCase {
  std::string name;
  std::string method;
  std::string origin;
  std::string referer;
  bool allowed;
};

TEST(CsrfGuardTest, ComparesOriginOrRefererHostWithHostHeader) {
  const GuardCase cases[] = {
      {"no origin and no referer", "POST", "", "", true},
      {"same host and port", "POST", "http://127.0.0.1:8799", "", true},
      {"scheme is not compared", "POST", "https://127.0.0.1:8799", "", true},
      {"other letter case", "POST", "http://LOCALHOST:8799", "", true},
      {"null origin", "POST", "null", "", false},
      {"other port", "POST", "http://127.0.0.1:9000", "", false},
      {"other host", "POST", "http://evil.example", "", false},
      {"unparsable origin", "POST", "http://ho st", "", false},
      {"referer when origin is absent", "POST", "", "http://127.0.0.1:8799/projects/x?y=1", true},
      {"foreign referer", "POST", "", "http://evil.example/", false},
      {"origin wins over referer", "POST", "http://127.0.0.1:8799", "http://evil.example/", true},
      {"foreign origin wins over good referer", "POST", "http://evil.example", "http://127.0.0.1:8799/", false},
      {"GET is never checked", "GET", "http://evil.example", "", true},
      {"method compared exactly", "post", "http://evil.example", "", true},
  };
  for (const auto& c : cases) {
    std::string host = c.name == "other letter case" ? "localhost:8799" : "127.0.0.1:8799";
    httplib::Request raw = RawRequest(c.method, "/projects/favorite", {{"Host", host}});
    if (!c.origin.empty()) raw.headers.emplace("Origin", c.origin);
    if (!c.referer.empty()) raw.headers.emplace("Referer", c.referer);
    Request request(raw, nullptr, Context::Background());
    EXPECT_EQ(csrfGuardAllows(request), c.allowed) << c.name;
  }
}

TEST(HostAllowedTest, AcceptsAddressLiteralsLocalhostNamesAndTheListenHost) {
  struct Case {
    std::string host;
    std::string listen_host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8799", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"192.168.1.20:8799", "0.0.0.0", true},
      {"[::1]:8799", "127.0.0.1", true},
      {"[::1]", "", true},
      {"localhost:8799", "127.0.0.1", true},
      {"LOCALHOST", "127.0.0.1", true},
      {"app.localhost:8799", "127.0.0.1", true},
      {"localhost.:8799", "127.0.0.1", true},
      {"devbox.lan:8799", "devbox.lan", true},
      {"DevBox.LAN:8799", "devbox.lan", true},
      {"evil.example:8799", "127.0.0.1", false},
      {"127.0.0.1.evil.example", "127.0.0.1", false},
      {"localhost.evil.example", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":8799", "", false},
      {"[evil]:8799", "127.0.0.1", false},
      {"127.0.0.1:http", "127.0.0.1", false},
      {"1.2.3", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, c.listen_host), c.allowed) << c.host << " / " << c.listen_host;
  }
}

}  // namespace
}  // namespace orvane::web
