/*
 * Sends HTTP requests to a running server through the fixture and checks status, body, headers
 * and, after posts, the stored state. Tests that need projects seed them with Store, send requests
 * through Get, Post or client_, and read the effect back through Stored or Collections. The last
 * test builds servers directly, since it only looks at a configuration value.
 */
#include "web/server.h"

#include <gtest/gtest.h>

#include "web/assets.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

class ServerTest : public ServerFixture {};

TEST_F(ServerTest, RoutesExactPathsPrefixesAndTheRest) {
  Store({MakeProject("alpha")});
  struct Case {
    std::string target;
    int status;
  };
  // The query takes no part in choosing the route, so "/?q=alpha" reaches the same page as "/".
  // The 405 rows are addresses that exist but do not take GET, whereas the 404 rows match nothing
  // that can be served.
  const Case cases[] = {
      {"/", 200},
      {"/projects", 200},
      {"/?q=alpha", 200},
      {"/nowhere", 404},
      {"/operations/xyz", 404},
      {"/projects/rescan", 405},  // the rescan route, not the project pages
      {"/collections/create", 405},
      {"/assets/none.js", 404},
      {"//", 200},  // cleaned to "/"
      {"/projects/../", 200},
  };
  for (const auto& c : cases) {
    Answer answer = Get(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(answer.body, "404 page not found\n") << c.target;
    }
    if (c.status == 405) {
      EXPECT_EQ(answer.body, "method not allowed\n") << c.target;
    }
  }
}

TEST_F(ServerTest, PagesAreSentAsUtf8Html) {
  Answer answer = Get("/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
  EXPECT_NE(answer.body.find("<title>Orvane · Projekte</title>"), std::string::npos);
}

TEST_F(ServerTest, ServesEmbeddedLibrariesWithLongCaching) {
  auto got = client_->Get(std::string(kHtmxPath));
  // The client's result is empty when no response arrived, so it must be asserted before it is
  // dereferenced.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // The age is one year in seconds: 365 * 86400 = 31536000. With "immutable" a browser does not
  // ask again in that time, so changed content only reaches it under a new path.
  EXPECT_EQ(got->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(got->body, *FindAsset(kHtmxPath));
  auto posted = client_->Post(std::string(kHtmxPath), "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
}

TEST_F(ServerTest, CrossSitePostsAreRejectedBeforeRouting) {
  Store({MakeProject("alpha")});
  std::string id = Stored()[0].ID;
  Answer rejected =
      Post("/projects/favorite", "id=" + id + "&favorite=1", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(rejected.status, 403);
  EXPECT_EQ(rejected.body, "cross-site request rejected\n");
  // The status alone would not prove that the handler was skipped; the unchanged flag does.
  EXPECT_FALSE(Stored()[0].Favorite);

  // The same form with only the Origin changed to the server's own address, so the different
  // outcome can come from nothing else.
  Answer same_site =
      Post("/projects/favorite", "id=" + id + "&favorite=1", {{"Origin", "http://" + http_->Address()}});
  EXPECT_EQ(same_site.status, 303);
  EXPECT_TRUE(Stored()[0].Favorite);

  Answer foreign_get = Get("/", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign_get.status, 200);
}

TEST_F(ServerTest, RequestsForForeignHostNamesAreRejectedForEveryMethod) {
  // The port is the right one, so the refusal rests on the host name alone.
  Answer rebound = Get("/", {{"Host", "evil.example:" + std::to_string(http_->Port())}});
  EXPECT_EQ(rebound.status, 403);
  EXPECT_EQ(rebound.content_type, "text/plain; charset=utf-8");
  Answer rebound_post = Post("/collections/create", "name=x", {{"Host", "evil.example"}});
  EXPECT_EQ(rebound_post.status, 403);
  // No collection was created, so the refusal came before the handler could act on the form.
  EXPECT_TRUE(Collections().empty());

  EXPECT_EQ(Get("/", {{"Host", "localhost:" + std::to_string(http_->Port())}}).status, 200);
  EXPECT_EQ(Get("/", {{"Host", "127.0.0.1"}}).status, 200);
}

// The transport reads at most the body limit of the row that serves the method: the
// editor's save may carry a whole file, the launcher form below the same project not.
TEST_F(ServerTest, BodyLimitIsTheRowsOfTheMethodAndPath) {
  project::Project alpha = MakeProject("alpha");
  Store({alpha});
  const std::string page = "/projects/" + alpha.ID;
  // 300 * 1024 = 307200 bytes: too much for the launcher form, yet within the limit of the
  // editor's save, so one payload tells the two limits apart.
  const std::string large(size_t{300} << 10, 'x');
  EXPECT_EQ(Post(page + "/open", "action=" + large).status, 413);
  Answer saved = Post(page + "/editor", "path=none.txt&content=" + large);
  EXPECT_EQ(saved.status, 303);
  // The save itself fails, but its error arrives as a flash in the redirect. That shows the body
  // was accepted and the handler ran, instead of the transport answering 413.
  EXPECT_NE(saved.location.find("flash_kind=error"), std::string::npos) << saved.location;
}

TEST_F(ServerTest, CrossSiteFetchesThatAreNoNavigationAreRejectedExceptAssets) {
  Store({MakeProject("alpha")});
  // The headers a browser sends when a page on another site embeds the address as an image.
  const httplib::Headers image = {
      {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}};
  const std::string paths[] = {"/", "/operations", "/operations/health", "/projects/" + Stored()[0].ID};
  for (const auto& path : paths) {
    Answer refused = Get(path, image);
    EXPECT_EQ(refused.status, 403) << path;
    EXPECT_EQ(refused.body, "cross-site request rejected\n") << path;
  }
  EXPECT_EQ(Get(std::string(kHtmxPath), image).status, 200);
  // The user following a link from another site still gets the page.
  EXPECT_EQ(
      Get("/",
          {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}})
          .status,
      200);
}

TEST_F(ServerTest, MethodsOtherThanGetHeadAndPostAreNotAllowedOnOpenRoutes) {
  // This test stores no project, so 405 for "/projects/0123" shows that the method is judged
  // before the project is looked up.
  for (const std::string path : {"/", "/projects", "/projects/0123"}) {
    auto options = client_->Options(path);
    ASSERT_TRUE(options) << path;
    EXPECT_EQ(options->status, 405) << path;
    EXPECT_EQ(options->body, "method not allowed\n") << path;
  }
  // A route that answers other methods with 404 keeps doing so.
  auto put = client_->Put("/operations", "", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 404);
}

TEST(NewServerTest, RefreshIntervalBelowOneBecomesTen) {
  for (int configured : {0, -5}) {
    config::Config cfg;
    cfg.Monitoring.RefreshSeconds = configured;
    // An empty source map is a valid template set, and it is enough here because no page is
    // rendered.
    auto templates = Templates::ParseSources({});
    ASSERT_TRUE(templates.has_value());
    auto server = NewServerWithTemplates(storage::Store(), cfg, *templates);
    EXPECT_EQ(server->Config().Monitoring.RefreshSeconds, 10);
  }
  config::Config cfg;
  // A positive value below the default is kept: 3 stays 3 and is not raised to 10.
  cfg.Monitoring.RefreshSeconds = 3;
  EXPECT_EQ(NewServerWithTemplates(storage::Store(), cfg, *Templates::ParseSources({}))
                ->Config()
                .Monitoring.RefreshSeconds,
            3);
}

}  // namespace
}  // namespace orvane::web::internal
