#include "web/live.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using orvane::web::testing::Answer;
using orvane::web::testing::Has;
using orvane::web::testing::ServerFixture;

class LivePagesTest : public ServerFixture {
 protected:
  // The version a page was drawn at, from its setting for live.js.
  static std::string DrawnAt(const std::string& html) {
    std::smatch m;
    static const std::regex setting(R"re(<meta name="orvane-live-version" content="(\d+)">)re");
    return std::regex_search(html, m, setting) ? m[1].str() : "";
  }
};

// The check a page makes every second: a number, never cached, that moves with
// every change to the database and only then.
TEST_F(LivePagesTest, TheVersionMovesWithEveryChangeAndOnlyThen) {
  project::Project p = MakeProject("shop");
  Store({p});
  Answer first = Get(std::string(kLiveVersionPath));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "text/plain; charset=utf-8");
  EXPECT_LT(first.body.size(), 24u);
  EXPECT_EQ(Get(std::string(kLiveVersionPath)).body, first.body);

  ASSERT_TRUE(store_.SetFavorite(Context::Background(), p.ID, true));
  Answer second = Get(std::string(kLiveVersionPath));
  EXPECT_NE(second.body, first.body);
  EXPECT_EQ(Post(std::string(kLiveVersionPath), "").status, 405);
}

// The three pages that follow the catalogue say which version their data was read at,
// and load the script that compares it.
TEST_F(LivePagesTest, PagesCarryTheVersionTheirDataWasReadAt) {
  project::Project p = MakeProject("shop");
  Store({p});
  const std::string now = Get(std::string(kLiveVersionPath)).body;
  for (const std::string& target : std::vector<std::string>{"/", "/operations", "/projects/" + p.ID}) {
    Answer page = Get(target);
    ASSERT_EQ(page.status, 200) << target;
    EXPECT_EQ(DrawnAt(page.body) + "\n", now) << target;
    EXPECT_TRUE(Has(page.body, "/live.js\"")) << target;
  }
}

}  // namespace
}  // namespace orvane::web::internal
