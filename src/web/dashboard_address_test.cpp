#include <gtest/gtest.h>

#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::ServerFixture;

class DashboardAddressTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    project_ = MakeProject("api");
    Store({project_});
  }
  // The target of the project page's "← Alle Projekte", with the given cookie header.
  std::string BackLink(const std::string& cookie) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    std::string body = Get("/projects/" + project_.ID, headers).body;
    const std::string end = "\">← Alle Projekte</a>";
    size_t at = body.find(end);
    if (at == std::string::npos) return "(none)";
    size_t start = body.rfind("href=\"", at) + 6;
    return body.substr(start, at - start);
  }
  project::Project project_;
};

// The test client hands out header values percent-decoded once; the cookie itself
// carries the address query-escaped.
TEST_F(DashboardAddressTest, TheDashboardRemembersTheViewWithoutItsMessage) {
  EXPECT_EQ(Get("/").set_cookie, "orvane_dashboard=/; Path=/; SameSite=Strict; HttpOnly");
  EXPECT_EQ(Get("/?page=2&q=a%20b&view=list&flash_kind=success&flash=x").set_cookie,
            "orvane_dashboard=/?page=2&q=a%20b&view=list; Path=/; SameSite=Strict; HttpOnly");
  EXPECT_EQ(Get("/projects?sort=commit").set_cookie,
            "orvane_dashboard=/projects?sort=commit; Path=/; SameSite=Strict; HttpOnly");
  // Other pages leave it alone.
  EXPECT_EQ(Get("/projects/" + project_.ID).set_cookie, "");
  EXPECT_EQ(Get("/nowhere").set_cookie, "");
}

TEST_F(DashboardAddressTest, TheProjectPageLeadsBackToTheRememberedView) {
  // As the browser sends back what "/?page=2&q=a%20b&view=list" set.
  const std::string cookie = "orvane_dashboard=%2F%3Fpage%3D2%26q%3Da%2520b%26view%3Dlist";
  EXPECT_EQ(BackLink(cookie), "/?page=2&amp;q=a%20b&amp;view=list");
  EXPECT_EQ(BackLink("other=1; " + cookie + "; more=2"), "/?page=2&amp;q=a%20b&amp;view=list");
  EXPECT_EQ(BackLink(""), "/");
}

TEST_F(DashboardAddressTest, ACookieThatDoesNotNameADashboardViewLeadsToTheStart) {
  // Programs on other ports of this host share its cookies: only a dashboard view of
  // plain URL characters is taken.
  const char* values[] = {
      "https%3A%2F%2Fevil.example%2F",  // another site
      "%2F%2Fevil.example",             // another host, scheme-relative
      "%2Fprojects%2Fabc",              // not the dashboard
      "%2F%3Fq%3D%22%3E%3Cscript%3E",   // characters no link of the dashboard holds
      "%2F%3Fq%3Dx%23top",              // a fragment
      "%2",                             // not decodable
      "",
  };
  for (const char* value : values) {
    EXPECT_EQ(BackLink(std::string("orvane_dashboard=") + value), "/") << value;
  }
}

}  // namespace
}  // namespace orvane::web::internal
