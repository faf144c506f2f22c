/*
 * Calls the three guards directly on requests built by hand, with no server running. Each test
 * walks a table whose rows hold the header values and the expected verdict, and a failing row
 * prints its name or its values. The rows are chosen so that single rules can be told apart, which
 * is why some combinations look unusual.
 */
#include "web/guards.h"

#include <gtest/gtest.h>

#include "web/test_util.h"

namespace orvane::web::internal {
namespace {

using testing::RawRequest;

// An empty origin or referer means that the header is not sent at all. The name is more than a
// label, as one row's Host depends on it.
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
      {"foreign origin wins over good referer", "POST", "http://evil.example", "http://127.0.0.1:8799/",
       false},
      {"GET is never checked", "GET", "http://evil.example", "", true},
      {"method compared exactly", "post", "http://evil.example", "", true},
      {"user information in origin", "POST", "http://evil@127.0.0.1:8799", "", false},
      {"user and password in referer", "POST", "", "http://a:b@127.0.0.1:8799/", false},
  };
  for (const auto& c : cases) {
    std::string host = c.name == "other letter case" ? "localhost:8799" : "127.0.0.1:8799";
    http::Request raw = RawRequest(c.method, "/projects/favorite", {{"Host", host}});
    if (!c.origin.empty()) raw.headers.Add("Origin", c.origin);
    if (!c.referer.empty()) raw.headers.Add("Referer", c.referer);
    PageRequest request(raw);
    EXPECT_EQ(csrfGuard(request), c.allowed) << c.name;
  }
}

TEST(CsrfGuardTest, RefusesPostsTheBrowserMarksAsComingFromAnotherSite) {
  struct Case {
    std::string fetch_site;
    std::string origin;
    bool allowed;
  };
  // The browser's mark and the address check both have to pass. A "cross-site" POST is refused
  // although its Origin matches, and "same-origin" does not excuse an Origin with another host.
  // "none" without an Origin passes, since there is nothing to compare.
  const Case cases[] = {
      {"cross-site", "", false},
      {"same-site", "", false},
      {"Cross-Site", "", false},
      {"cross-site", "http://127.0.0.1:8799", false},
      {"same-origin", "http://127.0.0.1:8799", true},
      {"none", "", true},
      {"same-origin", "http://evil.example", false},
  };
  for (const auto& c : cases) {
    http::Request raw = RawRequest("POST", "/collections/create",
                                   {{"Host", "127.0.0.1:8799"}, {"Sec-Fetch-Site", c.fetch_site}});
    if (!c.origin.empty()) raw.headers.Add("Origin", c.origin);
    PageRequest request(raw);
    EXPECT_EQ(csrfGuard(request), c.allowed) << c.fetch_site << " " << c.origin;
  }
  // Other methods are never refused, whatever the browser says.
  http::Request get = RawRequest("GET", "/", {{"Host", "127.0.0.1:8799"}, {"Sec-Fetch-Site", "cross-site"}});
  PageRequest get_request(get);
  // csrfGuard returns at the method check, before it reads a header; cross-site GETs are for
  // fetchGuard to judge.
  EXPECT_TRUE(csrfGuard(get_request));
}

TEST(FetchGuardTest, RefusesCrossSiteRequestsThatAreNoNavigation) {
  struct Case {
    std::string site;
    std::string mode;
    std::string dest;
    bool allowed;
  };
  // Some rows isolate one rule. "navigate" with "object" is refused by the destination alone, and
  // so is "image" without a mode, while "websocket" already fails on its mode. The "same-origin"
  // rows pass whatever the other two headers say, because the site is looked at first. The row in
  // mixed case needs the lowercasing.
  const Case cases[] = {
      // What a browser sends when the user opens the page, from anywhere.
      {"cross-site", "navigate", "document", true},
      {"none", "navigate", "document", true},
      {"same-origin", "cors", "empty", true},
      {"same-origin", "no-cors", "script", true},
      {"cross-site", "navigate", "iframe", true},
      // A client that sends none of the headers (curl, an old browser).
      {"", "", "", true},
      // Another page making the browser fetch: <img>, <script>, <object>, fetch().
      {"cross-site", "no-cors", "image", false},
      {"cross-site", "no-cors", "script", false},
      {"cross-site", "no-cors", "object", false},
      {"cross-site", "no-cors", "embed", false},
      {"cross-site", "cors", "empty", false},
      {"same-site", "no-cors", "style", false},
      {"Cross-Site", "No-Cors", "Image", false},
      {"cross-site", "", "image", false},
      {"cross-site", "navigate", "object", false},
      {"cross-site", "websocket", "websocket", false},
  };
  for (const auto& c : cases) {
    http::Request raw = RawRequest("GET", "/", {{"Host", "127.0.0.1:8799"}});
    // An empty field leaves its header out, so the row of empty strings is a request with no
    // Sec-Fetch header.
    if (!c.site.empty()) raw.headers.Add("Sec-Fetch-Site", c.site);
    if (!c.mode.empty()) raw.headers.Add("Sec-Fetch-Mode", c.mode);
    if (!c.dest.empty()) raw.headers.Add("Sec-Fetch-Dest", c.dest);
    PageRequest request(raw);
    EXPECT_EQ(fetchGuard(request), c.allowed) << c.site << " " << c.mode << " " << c.dest;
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
    // Prints both values on failure, because the same Host can be right for one listen host and
    // wrong for another.
    EXPECT_EQ(hostAllowed(c.host, c.listen_host), c.allowed) << c.host << " / " << c.listen_host;
  }
}

}  // namespace
}  // namespace orvane::web::internal
