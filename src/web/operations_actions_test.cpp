/*
 * Drives the snapshot, scanner rule and dependency forms through the server's routes and then
 * looks into the store to see what was kept. Post and Get return an Answer whose status, body and
 * redirect location are compared, flash text included. The fixture stores three projects before a
 * test runs, and the tests build their forms from the IDs of these projects. Refused forms are
 * followed by a look at the store, since a correct message alone would not show that nothing was
 * written.
 */
#include "web/operations_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

// Sets up the server fixture first, then three projects that the tests can name by ID.
class OperationsActionsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    alpha_ = MakeProject("alpha");
    beta_ = MakeProject("beta");
    gamma_ = MakeProject("gamma");
    // Stored out of name order on purpose: a listing in the order of storing would give gamma
    // first and fail the check on the snapshot of all projects.
    Store({gamma_, alpha_, beta_});
  }
  // These helpers read the store directly, past the web layer, so the assertions see what was
  // stored and not what a page shows.
  std::vector<project::Snapshot> Snapshots() { return store_.ListSnapshots(Context::Background()).value(); }
  std::vector<project::ScannerRule> Rules() { return store_.ListScannerRules(Context::Background()).value(); }
  std::vector<project::Dependency> Dependencies() {
    return store_.ListDependencies(Context::Background()).value();
  }

  project::Project alpha_, beta_, gamma_;
};

TEST_F(OperationsActionsTest, OtherMethodsAreRefusedAndChangeNothing) {
  for (const char* route :
       {"/operations/snapshots/create", "/operations/scanner/set", "/operations/scanner/delete",
        "/operations/dependencies/set", "/operations/dependencies/delete"}) {
    // The query carries a value for all the fields these routes read, so the refusal comes from
    // the method and not from a missing field.
    Answer answer = Get(std::string(route) + "?name=x&path=/srv/x&kind=ignore&project_id=a&depends_on=b");
    EXPECT_EQ(answer.status, 405) << route;
    EXPECT_EQ(answer.body, "method not allowed\n") << route;
  }
  // Deleting needs something to delete: with a snapshot in place, the GET below names an ID that
  // exists. It is answered with 400 where the other routes give 405, and the snapshot must
  // survive.
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "bleibt", {}).has_value());
  Answer remove = Get("/operations/snapshots/delete?id=" + std::to_string(Snapshots()[0].ID));
  EXPECT_EQ(remove.status, 400);
  EXPECT_EQ(remove.body, "invalid request\n");
  EXPECT_EQ(Snapshots().size(), 1u);
  EXPECT_TRUE(Rules().empty());
  EXPECT_TRUE(Dependencies().empty());
}

TEST_F(OperationsActionsTest, ASnapshotHoldsTheNamedProjectsOrElseAll) {
  Answer all = Post("/operations/snapshots/create", "name=Alles");
  EXPECT_EQ(all.status, 303);
  EXPECT_EQ(all.location, "/operations?flash_kind=success&flash=Workspace-Snapshot gespeichert");
  // The name arrives with a space on both sides and is stored as "Zwei".
  Answer two = Post("/operations/snapshots/create",
                    "name=%20Zwei%20&project_id=" + gamma_.ID + "&project_id=" + alpha_.ID);
  EXPECT_EQ(two.location, "/operations?flash_kind=success&flash=Workspace-Snapshot gespeichert");

  const auto snapshots = Snapshots();  // newest first
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].Name, "Zwei");
  // The members keep the order of the form, gamma before alpha, and are not sorted by name.
  EXPECT_EQ(snapshots[0].ProjectIDs, (std::vector<std::string>{gamma_.ID, alpha_.ID}));
  EXPECT_EQ(snapshots[1].Name, "Alles");
  // In the order the projects are listed (by name).
  EXPECT_EQ(snapshots[1].ProjectIDs, (std::vector<std::string>{alpha_.ID, beta_.ID, gamma_.ID}));
}

TEST_F(OperationsActionsTest, SnapshotNamesAreCheckedByTheStore) {
  // 81 characters are one too many, and the second name decodes to two spaces, which leaves
  // nothing after trimming.
  for (const std::string& name : {std::string(81, 'x'), std::string("%20%20")}) {
    Answer refused = Post("/operations/snapshots/create", "name=" + name);
    EXPECT_EQ(refused.location, "/operations?flash_kind=error&flash=invalid snapshot name") << name;
  }
  // The longest name that is accepted has 80 characters. It is also the one snapshot left at the
  // end, so the two refused names stored nothing.
  EXPECT_EQ(Post("/operations/snapshots/create", "name=" + std::string(80, 'x')).location,
            "/operations?flash_kind=success&flash=Workspace-Snapshot gespeichert");
  EXPECT_EQ(Snapshots().size(), 1u);
}

TEST_F(OperationsActionsTest, DeletingASnapshotNeedsANumberAndReportsNothing) {
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "weg", {alpha_.ID}).has_value());
  const std::string id = std::to_string(Snapshots()[0].ID);
  // The last value begins with the ID of the existing snapshot: a parser that stopped at the "x"
  // would delete it, and the count below would show that.
  for (const std::string& bad : {std::string("abc"), std::string(""), std::string("1.5"), id + "x"}) {
    Answer answer = Post("/operations/snapshots/delete", "id=" + bad);
    EXPECT_EQ(answer.status, 400) << bad;
    EXPECT_EQ(answer.body, "invalid request\n") << bad;
  }
  // A well-formed ID without a snapshot gets the same answer as a successful deletion, and the
  // existing snapshot stays.
  Answer missing = Post("/operations/snapshots/delete", "id=999999");
  EXPECT_EQ(missing.status, 303);
  EXPECT_EQ(missing.location, "/operations");
  EXPECT_EQ(Snapshots().size(), 1u);

  EXPECT_EQ(Post("/operations/snapshots/delete", "id=" + id).location, "/operations");
  EXPECT_TRUE(Snapshots().empty());
}

TEST_F(OperationsActionsTest, ScannerRulesAreSetCheckedAndDeleted) {
  Answer set = Post("/operations/scanner/set", "path=/srv/legacy/&kind=ignore");
  EXPECT_EQ(set.location,
            "/operations?flash_kind=success&flash=Scanner-Regel gespeichert; beim nächsten Rescan aktiv");
  // The posted path ended in a slash; the stored rule does not.
  EXPECT_EQ(Rules(), (std::vector<project::ScannerRule>{{"/srv/legacy", "ignore"}}));

  // The kind is compared by case, so "Ignore" is refused although "ignore" was accepted above.
  for (const char* kind : {"Ignore", "other", ""}) {
    Answer refused = Post("/operations/scanner/set", std::string("path=/srv/x&kind=") + kind);
    EXPECT_EQ(refused.location, "/operations?flash_kind=error&flash=invalid scanner rule") << kind;
  }
  // An empty path passes the handler's check for absolute paths and gets the store's refusal, as
  // the different message shows.
  EXPECT_EQ(Post("/operations/scanner/set", "path=&kind=manual").location,
            "/operations?flash_kind=error&flash=invalid scanner rule");
  // A relative path is refused before anything is stored, whatever the kind.
  for (const char* relative : {"projekte/alt", "./x", "../srv/x", "~/dev/x"}) {
    Answer refused = Post("/operations/scanner/set", std::string("path=") + relative + "&kind=manual");
    EXPECT_EQ(refused.location,
              "/operations?flash_kind=error&flash=Scanner-Regel nicht gespeichert: Bitte einen absoluten "
              "Pfad angeben")
        << relative;
  }
  // After all the refusals the first rule is still the only one.
  EXPECT_EQ(Rules(), (std::vector<project::ScannerRule>{{"/srv/legacy", "ignore"}}));

  // Deleting a path without a rule looks the same to the browser as the real deletion that
  // follows.
  EXPECT_EQ(Post("/operations/scanner/delete", "path=/srv/nothing").location, "/operations");
  EXPECT_EQ(Post("/operations/scanner/delete", "path=/srv/legacy").location, "/operations");
  EXPECT_TRUE(Rules().empty());
}

TEST_F(OperationsActionsTest, DependenciesAreSetWithoutAMessageAndRefusedWithOne) {
  Answer set = Post("/operations/dependencies/set", "project_id=" + alpha_.ID + "&depends_on=" + beta_.ID);
  EXPECT_EQ(set.status, 303);
  EXPECT_EQ(set.location, "/operations");
  // A second time changes nothing.
  EXPECT_EQ(
      Post("/operations/dependencies/set", "project_id=" + alpha_.ID + "&depends_on=" + beta_.ID).location,
      "/operations");
  // The pair was posted twice and is held once.
  EXPECT_EQ(Dependencies(), (std::vector<project::Dependency>{{alpha_.ID, beta_.ID}}));

  // Refused are a project that depends on itself, an empty target and a form without "project_id".
  for (const std::string& form : {"project_id=" + alpha_.ID + "&depends_on=" + alpha_.ID,
                                  "project_id=" + alpha_.ID + "&depends_on=", std::string("depends_on=x")}) {
    EXPECT_EQ(Post("/operations/dependencies/set", form).location,
              "/operations?flash_kind=error&flash=invalid project dependency")
        << form;
  }

  // The direction counts: beta on alpha is not the stored alpha on beta, so this deletes nothing.
  EXPECT_EQ(
      Post("/operations/dependencies/delete", "project_id=" + beta_.ID + "&depends_on=" + alpha_.ID).location,
      "/operations");
  EXPECT_EQ(Dependencies().size(), 1u);
  EXPECT_EQ(
      Post("/operations/dependencies/delete", "project_id=" + alpha_.ID + "&depends_on=" + beta_.ID).location,
      "/operations");
  EXPECT_TRUE(Dependencies().empty());
}

TEST_F(OperationsActionsTest, FormsThatDoNotParseAnswer400) {
  // "zz" is not a pair of hexadecimal digits, so the form cannot be decoded and the answer is an
  // error instead of a redirect.
  Answer bad = Post("/operations/snapshots/create", "name=%zz");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "invalid URL escape \"%zz\"\n");
  // "%01" is a well-formed escape, but it decodes to a control character, and the form is answered
  // with 400 as well.
  EXPECT_EQ(Post("/operations/scanner/set", "path=/srv/%01x&kind=ignore").status, 400);
  EXPECT_TRUE(Snapshots().empty());
  EXPECT_TRUE(Rules().empty());
}

}  // namespace
}  // namespace orvane::web::internal
