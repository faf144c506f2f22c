// A real server for the page and action tests: a store in a temporary SQLite file,
// a workspace folder, the server frame, and an HttpServer on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "project/model.h"
#include "storage/store.h"
#include "temp_dir.h"
#include "web/server.h"
#include "web/test_util.h"

namespace orvane::web::testing {

using namespace orvane::web::internal;

// The parts of a response that tests compare. Status 0 means that no response came; a header the
// server did not send leaves its string empty.
struct Answer {
  int status = 0;
  std::string body;
  std::string location;
  std::string content_type;
  std::string set_cookie;
};

// Gives each test its own folder, database, server and port, since GoogleTest builds a new fixture
// object per test. Tests reach the data by two ways: over HTTP through client_, and directly
// through store_, which works on the server's database. So a test can store projects before a
// request and check afterwards what an action changed, without relying on a page to show it.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.MakeDir("workspace");
    // Supplies the host name for the Host check; the port is not used for listening, because
    // LoopbackServer picks a free one.
    cfg_.Server.Listen = "127.0.0.1:8799";
    cfg_.Database.Path = tmp_.Path("orvane.db");
    cfg_.Roots = {{"work", root_}};
    cfg_.Scanner.MaxDepth = 3;
    auto opened = storage::Store::Open(cfg_.Database.Path);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    store_ = *opened;
    server_ = NewServer(store_, cfg_);
    http_ = std::make_unique<LoopbackServer>(server_->Handler(), server_->BodyLimit());
    client_ = http_->Client();
  }

  void TearDown() override {
    // Requests end first, then the server's work, and the store closes last, because Close still
    // waits for closing events to be written to it.
    http_.reset();
    server_->Close();
    (void)store_.Close();
  }

  // A project record for a directory of the workspace (created unless missing is set).
  project::Project MakeProject(const std::string& name, bool missing = false) {
    project::Project p;
    p.Path = root_ + "/" + name;
    if (!missing) tmp_.MakeDir("workspace/" + name);
    p.ID = project::IDFromPath(p.Path);
    p.Name = name;
    p.RootName = "work";
    p.PrimaryType = "go";
    p.State = "active";
    p.ReadmePath = p.Path + "/README.md";
    p.TodoPath = p.Path + "/TODO.md";
    return p;
  }

  void Store(const std::vector<project::Project>& projects) {
    auto stored = store_.UpsertProjects(Context::Background(), projects);
    ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  }

  std::vector<project::Project> Stored() {
    auto listed = store_.ListProjects(Context::Background());
    // A failed listing marks the test as failed and returns an empty list, so the caller can carry
    // on.
    EXPECT_TRUE(listed.has_value());
    return listed ? *listed : std::vector<project::Project>{};
  }

  std::vector<project::Collection> Collections() {
    auto listed = store_.ListCollections(Context::Background());
    EXPECT_TRUE(listed.has_value());
    return listed ? *listed : std::vector<project::Collection>{};
  }

  Answer Get(const std::string& target, const httplib::Headers& headers = {}) {
    return Convert(client_->Get(target, headers));
  }

  Answer Post(const std::string& target, const std::string& form, const httplib::Headers& headers = {}) {
    // The form is sent as it stands, so the caller encodes it: the value "a&b" has to be written
    // "a%26b".
    return Convert(client_->Post(target, headers, form, "application/x-www-form-urlencoded"));
  }

  static Answer Convert(const httplib::Result& result) {
    Answer answer;
    EXPECT_TRUE(result) << "request failed";
    if (!result) return answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.location = result->get_header_value("Location");
    answer.content_type = result->get_header_value("Content-Type");
    answer.set_cookie = result->get_header_value("Set-Cookie");
    return answer;
  }

  // Declared first and therefore destroyed last, after everything that uses paths inside it.
  orvane::testing::TempDir tmp_;
  std::string root_;
  config::Config cfg_;
  storage::Store store_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<LoopbackServer> http_;
  std::unique_ptr<httplib::Client> client_;
};

// How often needle occurs in haystack.
inline size_t CountOf(const std::string& haystack, const std::string& needle) {
  // Counts without overlap, as each search resumes behind the last hit: "aa" occurs twice in
  // "aaaa", not three times. The needle must not be empty, or the search would not advance.
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace orvane::web::testing
