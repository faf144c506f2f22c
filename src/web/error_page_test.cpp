// A page that cannot be built is shown inside the page frame: the error's own text,
// what the user can do (the configuration file, the roots it lists that are missing,
// a missing database) and a way back, with the status unchanged. A fragment that htmx
// asks for keeps the plain-text answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

using orvane::web::testing::Has;

class ErrorPageTest : public ServerFixture {
 protected:
  // Serves the same configuration again without a database, as an empty database
  // path in the configuration file does, with a second root that does not exist.
  void ServeWithoutDatabaseAndWithAMissingRoot(const std::string& name = "gone") {
    http_.reset();
    server_->Close();
    missing_ = tmp_.Path(name);
    cfg_.Roots = {{"work", root_}, {"archiv", missing_}};
    cfg_.Database.Path.clear();
    cfg_.File = tmp_.Path("config.yaml");
    server_ = NewServer(storage::Store(), cfg_);
    http_ = std::make_unique<testing::LoopbackServer>(server_->Handler(), server_->BodyLimit());
    client_ = http_->Client();
  }
  std::string missing_;
};

TEST_F(ErrorPageTest, WithoutDatabaseAMissingRootIsNamedOnEveryPage) {
  ServeWithoutDatabaseAndWithAMissingRoot();
  for (const char* target : {"/", "/?view=list&page=2", "/operations", "/projects/abc"}) {
    Answer answer = Get(target);
    EXPECT_EQ(answer.status, 500) << target;
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8") << target;
    const std::string& body = answer.body;
    // The scan's own error, which names the folder it could not open.
    EXPECT_TRUE(Has(body, "<code>open ")) << body;
    EXPECT_TRUE(Has(body, "Fehlende Projektordner")) << target;
    EXPECT_TRUE(Has(body, "<strong>archiv</strong> <code>" + missing_ + "</code>")) << body;
    // The root that is there is not listed as missing.
    EXPECT_FALSE(Has(body, "<strong>work</strong>")) << target;
    EXPECT_TRUE(Has(body, "ohne Datenbank")) << target;
    EXPECT_TRUE(Has(body, "Konfigurationsdatei: <code>" + cfg_.File + "</code>")) << target;
    EXPECT_TRUE(Has(body, "<a class=\"button-link\" href=\"/\">← Alle Projekte</a>")) << target;
    EXPECT_TRUE(Has(body, "<link rel=\"stylesheet\"")) << target;
  }
  // Trying again asks for the same page, its query included.
  EXPECT_TRUE(Has(Get("/?view=list&page=2").body, "href=\"/?view=list&amp;page=2\">Erneut versuchen</a>"));
  // A form that failed is not offered to be sent again.
  Answer posted = Post("/projects/rescan", "");
  EXPECT_EQ(posted.status, 500);
  EXPECT_TRUE(Has(posted.body, "Fehlende Projektordner"));
  EXPECT_FALSE(Has(posted.body, "Erneut versuchen"));
}

TEST_F(ErrorPageTest, FragmentsForHtmxKeepThePlainText) {
  ServeWithoutDatabaseAndWithAMissingRoot();
  Answer answer = Get("/operations/health", {{"HX-Request", "true"}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
  EXPECT_TRUE(answer.body.starts_with("open ")) << answer.body;
  EXPECT_FALSE(Has(answer.body, "<"));
}

// With a database the catalogue stays readable when a root goes missing; a failing
// store still gets the page, without setup advice that does not apply.
TEST_F(ErrorPageTest, AFailingStoreShowsItsTextAndNoSetupThatIsFine) {
  ASSERT_TRUE(store_.Close().has_value());
  Answer answer = Get("/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_TRUE(Has(answer.body, "database is closed")) << answer.body;
  EXPECT_FALSE(Has(answer.body, "Fehlende Projektordner"));
  EXPECT_FALSE(Has(answer.body, "ohne Datenbank"));
}

// The error's text is the program's or the system's, and may hold anything a folder
// name holds: it is escaped like every other value.
TEST_F(ErrorPageTest, TheErrorTextIsEscaped) {
  // No "/" in the name: on Windows it would be a separator, and come back as "\".
  ServeWithoutDatabaseAndWithAMissingRoot("<b>fett&");
  const std::string body = Get("/").body;
  EXPECT_FALSE(Has(body, "<b>fett")) << body;
  EXPECT_TRUE(Has(body, "&lt;b&gt;fett&amp;")) << body;
}

}  // namespace
}  // namespace orvane::web::internal
