// Another account on the same machine reaches no route of the server: it is refused
// before its request is read, whatever it asks for and however well it imitates the
// browser. The tests run as root and make that account's requests as "nobody".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "unprivileged.h"
#include "web/assets.h"
#include "web/server_fixture.h"

namespace orvane::web::testing {
namespace {

class OtherAccountTest : public ServerFixture {
 protected:
  // The raw answer that "nobody" gets for request, or "" when it could not ask.
  bool RefusedForNobody(const std::string& request) {
    return orvane::testing::RunUnprivileged([&] {
      http::testing::RawConnection conn(http_->Port());
      if (!conn.Connected() || !conn.Send(request)) return false;
      bool closed = false;
      std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
      return closed && answer.starts_with("HTTP/1.1 403 Forbidden\r\n") &&
             answer.ends_with("\r\n\r\nother user\n");
    });
  }

  std::string Head(const std::string& method, const std::string& target, const std::string& body) {
    std::string origin = "http://" + http_->Address();
    return method + " " + target + " HTTP/1.1\r\nHost: " + http_->Address() + "\r\nOrigin: " + origin +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

TEST_F(OtherAccountTest, EveryRouteRefusesAnotherAccountAndServesTheOwnOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  Store({MakeProject("alpha")});
  const std::string id = Stored()[0].ID;
  // Every path of the route table, the project pages below "/projects/" and an asset;
  // each with GET and with a POST that the guards would let through.
  const std::vector<std::string> paths = {"/",
                                          "/projects",
                                          "/projects/rescan",
                                          "/projects/favorite",
                                          "/projects/state",
                                          "/collections/create",
                                          "/collections/delete",
                                          "/collections/assign",
                                          "/collections/update",
                                          "/collections/move",
                                          "/projects/metadata",
                                          "/operations",
                                          "/operations/health",
                                          "/operations/snapshots/create",
                                          "/operations/snapshots/delete",
                                          "/operations/scanner/set",
                                          "/operations/scanner/delete",
                                          "/operations/scanner/preview",
                                          "/operations/dependencies/set",
                                          "/operations/dependencies/delete",
                                          "/operations/actions/run",
                                          "/operations/actions/start",
                                          "/operations/actions/stop",
                                          "/operations/actions/status",
                                          "/operations/actions/table",
                                          "/operations/backup",
                                          "/operations/backup/import",
                                          "/projects/" + id,
                                          "/projects/" + id + "/editor?file=README.md",
                                          "/projects/" + id + "/download?format=zip",
                                          "/projects/" + id + "/todo",
                                          std::string(kHtmxPath),
                                          "/nowhere"};
  const std::string form = "id=" + id + "&favorite=1&name=Mappe&state=paused&return_to=%2F";
  for (const auto& path : paths) {
    EXPECT_TRUE(RefusedForNobody(Head("GET", path, ""))) << "GET " << path;
    EXPECT_TRUE(RefusedForNobody(Head("POST", path, form))) << "POST " << path;
  }
  // Nothing changed.
  EXPECT_FALSE(Stored()[0].Favorite);
  EXPECT_EQ(Stored()[0].State, "active");
  EXPECT_TRUE(Collections().empty());

  // The same requests from the account that runs the server are served.
  Answer favorite =
      Post("/projects/favorite", "id=" + id + "&favorite=1", {{"Origin", "http://" + http_->Address()}});
  EXPECT_EQ(favorite.status, 303);
  EXPECT_TRUE(Stored()[0].Favorite);
  EXPECT_EQ(Get("/").status, 200);
  EXPECT_EQ(Get("/operations").status, 200);
  EXPECT_EQ(Get(std::string(kHtmxPath)).status, 200);
}

}  // namespace
}  // namespace orvane::web::testing
