/*
 * Checks the probes against real listeners on loopback ports, which record the request lines they
 * receive, so a test can assert both the rows and what was or was not sent. The fixture creates
 * project folders with a manifest on disk, and CollectPorts loads those itself, so these tests
 * cover the path from YAML to finished row. The URL and listen address helpers are tested on their
 * own with tables of cases. Ports are taken from the running listeners, and the expected values
 * are built from them.
 */
#include "operations/ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http_listener.h"
#include "operations/http_probe.h"
#include "operations/loopback_url.h"
#include "temp_dir.h"

namespace orvane::operations {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::LoopbackListener;
using testing::TempDir;

TEST(LoopbackURLTest, AcceptsOnlyTheThreeLoopbackHostsOverHTTP) {
  struct Case {
    std::string url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"https://localhost", true},
      {"HTTP://LOCALHOST:3000/x", true},
      {"http://[::1]:8080/health", true},
      {"http://[::1]", true},
      {"http://user@127.0.0.1:80/", true},
      {"http://127.0.0.2:8080/", false},
      {"http://127.1/", false},
      {"http://localhost.example.com/", false},
      {"http://example.com/", false},
      {"http://127.0.0.1@example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8080", false},
      {"localhost:8080", false},
      {"//127.0.0.1/", false},
      {"http:127.0.0.1", false},
      {"http://127.0.0.1:80a/", false},
      {"http://[::1/", false},
      {"http://local host/", false},
      {"http://127.0.0.1/\n", false},
      {"http://%31%32%37.0.0.1/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::isLoopbackURL(c.url), c.loopback) << c.url;
}

TEST(LoopbackURLTest, ResolvesRedirectLocationsAgainstTheAnsweringURL) {
  // Several path segments and a query, so the cases below can tell which parts of the base
  // survive.
  const auto base = internal::parseURL("http://127.0.0.1:8080/api/v1/health?x=1");
  ASSERT_TRUE(base.has_value());
  struct Case {
    std::string location;
    std::string resolved;
  };
  // From the full URL down to the last segment, each location replaces less of the base.
  // "//example.com/x" keeps only the scheme, "?y=2" keeps the path but swaps the query, and "live"
  // replaces just "health" and drops "x=1".
  const Case cases[] = {
      {"http://localhost:9000/ok", "http://localhost:9000/ok"},
      {"//example.com/x", "http://example.com/x"},
      {"/ready", "http://127.0.0.1:8080/ready"},
      {"?y=2", "http://127.0.0.1:8080/api/v1/health?y=2"},
      {"live", "http://127.0.0.1:8080/api/v1/live"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(internal::resolveReference(*base, c.location), c.resolved) << c.location;
  EXPECT_EQ(internal::resolveReference(*base, ""), std::nullopt);
  // A line break in a location would end the request line early and let the rest pass as a header,
  // so such a location resolves to nothing.
  EXPECT_EQ(internal::resolveReference(*base, "/x\r\nHost: evil"), std::nullopt);
}

// Projects in temporary folders, with a manifest written from its services block.
class CollectPortsTest : public ::testing::Test {
 protected:
  // The name also serves as the folder and, after "id-", as the ID. Without services_yaml no
  // manifest file is written. The ports are set directly on the project, so nothing has to be
  // detected from files.
  project::Project Project(const std::string& name, const std::string& services_yaml = "",
                           std::vector<int> ports = {}) {
    project::Project p;
    p.ID = "id-" + name;
    p.Name = name;
    p.Path = dir_.MakeDir(name);
    p.Ports = std::move(ports);
    if (!services_yaml.empty()) dir_.WriteFile(name + "/.orvane/project.yaml", "services:\n" + services_yaml);
    return p;
  }

  // A service entry of a manifest.
  static std::string Service(const std::string& name, int port, const std::string& url,
                             const std::string& health_path = "") {
    // The entries are already indented as list items, so several can be concatenated under one
    // "services:" key. URL and path stand in double quotes, where YAML interprets backslash
    // escapes; an empty one leaves its key out.
    std::string yaml = "  - name: " + name + "\n    port: " + std::to_string(port) + "\n";
    if (!url.empty()) yaml += "    url: \"" + url + "\"\n";
    if (!health_path.empty()) yaml += "    health_path: \"" + health_path + "\"\n";
    return yaml;
  }

  // A port on 127.0.0.1 where nothing listens (bound, never listening, so it refuses).
  int ClosedPort() {
    // The listener is kept in closed_ so that its port stays taken until the test ends; if it were
    // released, another listener could get the same number and answer.
    closed_.push_back(std::make_unique<LoopbackListener>());
    return closed_.back()->port();
  }

  // The handler holds its own copy of the status, since it runs long after this call has returned.
  static LoopbackListener::Handler Always(std::string status) {
    return [status](const std::string&) { return Answer(status); };
  }

  TempDir dir_;
  std::vector<std::unique_ptr<LoopbackListener>> closed_;
};

TEST_F(CollectPortsTest, DetectedPortsAreProbedWhenTheManifestDeclaresNoService) {
  LoopbackListener up(Always("200 OK"));
  const int down = ClosedPort();
  const auto rows = CollectPorts(Context::Background(), {Project("shop", "", {up.port(), down})});

  // The port that refuses still gets its row, after the one that answers, as in the project's
  // list.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (PortStatus{"id-shop", "shop", "Detected", up.port(), up.url(), true, true, "200 OK"}));
  EXPECT_EQ(rows[1], (PortStatus{"id-shop", "shop", "Detected", down,
                                 "http://127.0.0.1:" + std::to_string(down), false, false, ""}));
  // The TCP probe sends no request line, so the health request is the only entry. An empty health
  // path asks for "/".
  EXPECT_EQ(up.requests(), std::vector<std::string>{"GET / HTTP/1.1"});
}

TEST_F(CollectPortsTest, DeclaredServicesReplaceDetectedPortsAndJoinThePathWithOneSlash) {
  LoopbackListener api(Always("204 No Content"));
  // Port 5432 is detected but not declared, so it must not show up as a second row.
  const auto rows = CollectPorts(
      Context::Background(),
      {Project("shop", Service("api", api.port(), api.url() + "//", "/healthz?deep=1"), {api.port(), 5432})});

  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "api");
  // The slashes are trimmed for the request only; the row keeps the URL as declared.
  EXPECT_EQ(rows[0].URL, api.url() + "//");
  EXPECT_TRUE(rows[0].Healthy);
  EXPECT_EQ(rows[0].Detail, "204 No Content");
  EXPECT_EQ(api.requests(), std::vector<std::string>{"GET /healthz?deep=1 HTTP/1.1"});
}

TEST_F(CollectPortsTest, PortsOutsideTheRangeGiveNoRow) {
  LoopbackListener api(Always("200 OK"));
  // "zero" and "big" carry the URL of a live listener, so a request would be recorded if their
  // rows were not dropped before probing.
  const auto rows =
      CollectPorts(Context::Background(),
                   {Project("shop", Service("zero", 0, api.url()) + Service("big", 70000, api.url()) +
                                        Service("negative", -1, "") + Service("ok", api.port(), ""))});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "ok");
  EXPECT_TRUE(rows[0].Reachable);
  EXPECT_FALSE(rows[0].Healthy);  // no URL: no HTTP probe, no detail
  EXPECT_EQ(rows[0].Detail, "");
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(CollectPortsTest, StatusCodesFrom200To399AreHealthyAndEveryStatusLineIsShown) {
  struct Case {
    std::string status;
    bool healthy;
  };
  // 399 and 400 sit on either side of the upper limit. An unhealthy answer still shows its status
  // line.
  const Case cases[] = {{"200 OK", true},         {"204 No Content", true},
                        {"399 Whatever", true},   {"400 Bad Request", false},
                        {"404 Not Found", false}, {"500 Internal Server Error", false},
                        {"302 Found", true}};  // a redirect without Location is the answer itself
  for (const Case& c : cases) {
    LoopbackListener service(Always(c.status));
    const auto rows = CollectPorts(Context::Background(), {Project("p", "", {service.port()})});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Healthy, c.healthy) << c.status;
    EXPECT_EQ(rows[0].Detail, c.status);
  }
}

TEST_F(CollectPortsTest, ExternalURLIsBlockedWithoutARequestWhetherOrNotThePortAnswers) {
  LoopbackListener port_in_use(Always("200 OK"));
  const int free_port = ClosedPort();
  // The first two URLs fail on the host, the third on the scheme although its host is 127.0.0.1.
  const auto rows = CollectPorts(
      Context::Background(),
      {Project("shop", Service("remote", port_in_use.port(),
                               "http://example.com:" + std::to_string(port_in_use.port())) +
                           Service("lan", free_port, "http://127.0.0.2:" + std::to_string(free_port)) +
                           Service("ftp", port_in_use.port(), "ftp://127.0.0.1/"))});

  ASSERT_EQ(rows.size(), 3u);
  // Reachable is true although the URL names another host, because the TCP probe goes to the port
  // on 127.0.0.1.
  EXPECT_EQ(rows[0], (PortStatus{"id-shop", "shop", "remote", port_in_use.port(), "", true, false,
                                 "Externe URL blockiert"}));
  // Nothing listens on this port, yet the row says blocked: the URL is judged before reachability.
  EXPECT_EQ(rows[1],
            (PortStatus{"id-shop", "shop", "lan", free_port, "", false, false, "Externe URL blockiert"}));
  EXPECT_EQ(rows[2].Detail, "Externe URL blockiert");
  EXPECT_TRUE(port_in_use.requests().empty());
}

TEST_F(CollectPortsTest, RedirectsAreFollowedOnlyWhileTheyStayOnLoopback) {
  // Declared before the service whose handler refers to it, so that it is destroyed after it.
  LoopbackListener target(Always("200 OK"));
  LoopbackListener service([&](const std::string& line) {
    if (line == "GET /local HTTP/1.1") return Answer("302 Found", "Location: " + target.url() + "/ready\r\n");
    if (line == "GET /relative HTTP/1.1") return Answer("307 Temporary Redirect", "Location: /final\r\n");
    if (line == "GET /final HTTP/1.1") return Answer("418 I'm a teapot");
    if (line == "GET /loop HTTP/1.1") return Answer("301 Moved Permanently", "Location: /loop\r\n");
    // 192.0.2.1 is reserved for documentation: nothing must ever try to reach it.
    return Answer("302 Found", "Location: http://192.0.2.1:" + std::to_string(target.port()) + "/\r\n");
  });
  const std::string svc = std::to_string(service.port());
  const auto rows =
      CollectPorts(Context::Background(),
                   {Project("p", Service("local", service.port(), service.url(), "/local") +
                                     Service("relative", service.port(), service.url(), "/relative") +
                                     Service("away", service.port(), service.url(), "/away") +
                                     Service("loop", service.port(), service.url(), "/loop"))});

  ASSERT_EQ(rows.size(), 4u);
  // "local" takes two requests: /local answers 302, then the target's /ready answers 200, and that
  // last answer is the one shown.
  EXPECT_TRUE(rows[0].Healthy);
  EXPECT_EQ(rows[0].Detail, "200 OK");
  // "relative" resolves to /final on the same service; its 418 is a real answer, so there is a
  // detail but no health.
  EXPECT_FALSE(rows[1].Healthy);
  EXPECT_EQ(rows[1].Detail, "418 I'm a teapot");
  // The service's own URL is loopback and stays in the row; only the redirect is refused, which
  // counts as no answer.
  EXPECT_EQ(rows[2], (PortStatus{"id-p", "p", "away", service.port(), service.url(), true, false, ""}));
  EXPECT_FALSE(rows[3].Healthy);
  // A redirect that leads back to itself ends without an answer rather than showing the 301.
  EXPECT_EQ(rows[3].Detail, "");
  EXPECT_EQ(target.requests(), std::vector<std::string>{"GET /ready HTTP/1.1"});
}

// A manifest's URL and health path are outside text: whatever they hold, the row gets
// an empty detail and no request is sent anywhere.
TEST_F(CollectPortsTest, URLsThatCannotFormARequestGiveAnEmptyDetail) {
  LoopbackListener service(Always("200 OK"));
  const std::string base = service.url();
  struct Case {
    std::string url;
    std::string health_path;
  };
  const Case cases[] = {
      {base, "/he alth"},
      {base, "/x\\ty"},  // a YAML escape: a tab in the path
      {base, "@example.com/x"},
      {"http://127.0.0.1:99999", "/health"},
      {"http://127.0.0.1:0", ""},
      // "%" must start an escape of two hex digits.
      {base, "/%zz"},
      {base, "/health%2"},
      {base, "/health%"},
      {base, "/health?x=%g1"},
  };
  for (const Case& c : cases) {
    const auto rows = CollectPorts(Context::Background(),
                                   {Project("p", Service("svc", service.port(), c.url, c.health_path))});
    ASSERT_EQ(rows.size(), 1u) << c.url << c.health_path;
    EXPECT_TRUE(rows[0].Reachable);
    EXPECT_FALSE(rows[0].Healthy) << c.url << c.health_path;
    EXPECT_EQ(rows[0].Detail, "") << c.url << c.health_path;
    // The URL is kept, so these rows passed the loopback check and failed only when the request
    // was to be made.
    EXPECT_EQ(rows[0].URL, c.url);
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CollectPortsTest, WellFormedEscapesAndNonASCIIPathsAreRequested) {
  LoopbackListener service(Always("200 OK"));
  const auto rows =
      CollectPorts(Context::Background(),
                   {Project("p", Service("escaped", service.port(), service.url(), "/a%2Fb%e4?q=%41") +
                                     Service("umlaut", service.port(), service.url(), "/ä"))});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Healthy);
  EXPECT_TRUE(rows[1].Healthy);
  std::vector<std::string> requests = service.requests();  // probed concurrently: in any order
  std::sort(requests.begin(), requests.end());
  // "%" sorts before "a", so the umlaut request comes first.
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /%C3%A4 HTTP/1.1", "GET /a%2Fb%e4?q=%41 HTTP/1.1"}));
}

// orvane's own address is never requested, directly or by a redirect: a page that
// probes itself would probe again on every answer.
TEST_F(CollectPortsTest, NoHealthRequestGoesToTheServersOwnAddress) {
  LoopbackListener self(Always("200 OK"));
  LoopbackListener redirecting([&](const std::string&) {
    return Answer("302 Found", "Location: http://localhost:" + std::to_string(self.port()) + "/\r\n");
  });
  const std::string own = std::to_string(self.port());
  const auto rows = CollectPorts(
      Context::Background(),
      {Project("p", Service("direct", self.port(), self.url()) +
                        Service("by-name", self.port(), "http://localhost:" + own + "/operations/health") +
                        Service("redirected", redirecting.port(), redirecting.url()))},
      "127.0.0.1:" + own);
  ASSERT_EQ(rows.size(), 3u);
  for (const PortStatus& row : rows) {
    // Only the health request is withheld; the TCP probe of the own port is still made.
    EXPECT_TRUE(row.Reachable) << row.Name;
    EXPECT_FALSE(row.Healthy) << row.Name;
    EXPECT_EQ(row.Detail, "") << row.Name;
  }
  EXPECT_TRUE(self.requests().empty());
  // The redirecting service itself is asked once; its redirect is then not followed.
  EXPECT_EQ(redirecting.requests().size(), 1u);
}

TEST(OwnLoopbackPortTest, IsThePortOfAListenAddressThatLoopbackURLsReach) {
  struct Case {
    std::string listen;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:8799", 8799}, {"localhost:8799", 8799}, {"LOCALHOST:80", 80}, {"[::1]:8799", 8799},
      {":8799", 8799},          {"0.0.0.0:8799", 8799},   {"[::]:8799", 8799},  {"192.168.1.5:8799", 0},
      {"127.0.0.1", 0},         {"127.0.0.1:0", 0},       {"127.0.0.1:x", 0},   {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::ownLoopbackPort(c.listen), c.port) << c.listen;
}

TEST_F(CollectPortsTest, UnparsableURLIsTreatedAsExternal) {
  const int port = ClosedPort();
  // The bracket is never closed, so no host can be read from the URL. Nothing listens on the port
  // either, yet the detail names the URL as the reason.
  const auto rows = CollectPorts(Context::Background(), {Project("p", Service("svc", port, "http://[::1"))});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Detail, "Externe URL blockiert");
  EXPECT_EQ(rows[0].URL, "");
}

TEST_F(CollectPortsTest, MalformedAndSilentAnswersAreNoAnswer) {
  LoopbackListener garbage([](const std::string&) { return LoopbackListener::Reply{"hello\r\n\r\n"}; });
  // A status code has three digits, so "2000" must not be read as 200 with something left over.
  LoopbackListener bad_code(
      [](const std::string&) { return LoopbackListener::Reply{"HTTP/1.1 2000 OK\r\n\r\n"}; });
  // Three seconds is well past kHTTPProbeLimit of 800 ms, so the probe gives up first. The
  // connection was accepted, so the port still counts as reachable.
  LoopbackListener silent([](const std::string&) { return Answer("200 OK", "", 3s); });
  // A 100 answer is only provisional: the probe has to read on to the 200 behind it in the same
  // reply.
  LoopbackListener interim([](const std::string&) {
    return LoopbackListener::Reply{
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
  });
  const auto rows =
      CollectPorts(Context::Background(),
                   {Project("p", "", {garbage.port(), bad_code.port(), silent.port(), interim.port()})});
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(rows[i].Reachable) << i;
    EXPECT_FALSE(rows[i].Healthy) << i;
    EXPECT_EQ(rows[i].Detail, "") << i;
  }
  EXPECT_TRUE(rows[3].Healthy);
  EXPECT_EQ(rows[3].Detail, "200 OK");
}

TEST_F(CollectPortsTest, AnEndedContextEndsTheHealthRequestsButNotTheTCPProbes) {
  LoopbackListener service(Always("200 OK"));
  const Context ctx = Context::Background().WithCancel();
  // Cancelled before the call, so no health request can get its answer in first. The TCP probe
  // takes no context and still runs.
  ctx.Cancel();
  const auto rows = CollectPorts(ctx, {Project("p", "", {service.port()})});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].Reachable);
  EXPECT_FALSE(rows[0].Healthy);
  EXPECT_EQ(rows[0].Detail, "");
}

// Many slow services are probed at once, and the rows still come in the order of the
// projects and of their services.
TEST_F(CollectPortsTest, ConcurrentProbesKeepTheSequentialOrder) {
  // Held by pointer, so growing the vector leaves the running listeners where they are.
  std::vector<std::unique_ptr<LoopbackListener>> services;
  std::vector<project::Project> projects;
  for (int i = 0; i < 12; ++i) {
    // Each status is unique, such as "203 S3" for the fourth service, so a detail shows which
    // listener filled the row.
    const std::string status = std::to_string(200 + i) + " S" + std::to_string(i);
    // Later services answer sooner, so completion order is the reverse of row order.
    services.push_back(std::make_unique<LoopbackListener>([status, i](const std::string&) {
      // The delays run from 240 ms for the first service down to 20 ms for the last, all within
      // the HTTP limit. Twelve probes also stay below kMaxConcurrentProbes, so all of them can be
      // in flight together.
      return Answer(status, "", std::chrono::milliseconds(20 * (12 - i)));
    }));
  }
  // Four projects of three services each, named p0, p3, p6 and p9 after their first service.
  for (int i = 0; i < 12; i += 3) {
    std::string yaml;
    for (int j = i; j < i + 3; ++j)
      yaml += Service("s" + std::to_string(j), services[j]->port(), services[j]->url());
    projects.push_back(Project("p" + std::to_string(i), yaml));
  }
  const auto rows = CollectPorts(Context::Background(), projects);
  ASSERT_EQ(rows.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    // Integer division rounds down to the project's first service: row 7 gives 7 / 3 * 3 = 6, so
    // "p6".
    EXPECT_EQ(rows[i].ProjectName, "p" + std::to_string(i / 3 * 3));
    EXPECT_EQ(rows[i].Name, "s" + std::to_string(i));
    EXPECT_EQ(rows[i].Detail, std::to_string(200 + i) + " S" + std::to_string(i));
  }
}

TEST_F(CollectPortsTest, ProjectsWithoutServicesOrPortsGiveNoRows) {
  EXPECT_TRUE(CollectPorts(Context::Background(), {}).empty());
  // This project has a folder but neither a manifest nor a port, so both sources of services are
  // empty.
  EXPECT_TRUE(CollectPorts(Context::Background(), {Project("empty")}).empty());
}

}  // namespace
}  // namespace orvane::operations
