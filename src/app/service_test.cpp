/*
 * Runs the project service against a temporary workspace and a real store, checking when a lookup
 * rescans, which edits are refused and what a launch records. Several tests tell a rescan from a
 * stored answer by adding a folder after the first scan and looking whether it turns up. The
 * fixture's Stored and StoredAt read the database directly, so they show what was written without
 * starting a rescan themselves. One test moves its own clock by hand to cross the one-minute limit
 * without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/service_test_fixture.h"
#include "fake_program.h"

namespace orvane::app {
namespace {

TEST_F(ServiceTest, ListAnswersFromTheStoreOnceSomethingIsStored) {
  MakeProject("one");
  Service service = MakeService();
  auto first = service.List(ctx_);  // nothing stored yet: a rescan
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(Names(*first), (std::vector<std::string>{"one"}));

  MakeProject("two");
  auto second = service.List(ctx_);  // stored now: no rescan
  ASSERT_TRUE(second);
  // "two" is on disk but missing here, which proves that no rescan ran.
  EXPECT_EQ(Names(*second), (std::vector<std::string>{"one"}));
}

TEST_F(ServiceTest, GetFindsStoredProjectsAndRescansForUnknownOnes) {
  MakeProject("one");
  Service service = MakeService();
  // A direct Refresh does not count as a rescan for an unknown ID, so the lookup of "two" below is
  // still allowed one.
  ASSERT_TRUE(service.Refresh(ctx_));

  auto stored = service.Get(ctx_, project::IDFromPath(ProjectPath("one")));
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ((*stored)->Name, "one");

  MakeProject("two");  // not stored: the lookup rescans and finds it
  auto fresh = service.Get(ctx_, project::IDFromPath(ProjectPath("two")));
  ASSERT_TRUE(fresh && fresh->has_value());
  EXPECT_EQ((*fresh)->Name, "two");
  EXPECT_EQ(Stored().size(), 2u);

  // This comes within a minute of the rescan for "two", so it answers nullopt without rescanning;
  // an unknown ID is an empty success, not an error.
  auto missing = service.Get(ctx_, std::string(40, '0'));
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_FALSE(missing->has_value());

  // The identifier compares byte for byte.
  std::string upper = project::IDFromPath(ProjectPath("one"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto other_case = service.Get(ctx_, upper);
  ASSERT_TRUE(other_case);
  EXPECT_FALSE(other_case->has_value());
}

// Lookups of unknown IDs one after the other rescan at most once per minute and per
// change of the catalogue, whichever comes later; until then they find nothing new.
TEST_F(ServiceTest, UnknownIdsRescanAtMostOncePerMinuteAndPerCatalogueChange) {
  MakeProject("one");
  // Shared with the clock lambda, so that moving *now here moves the service's time.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  ServiceOptions options;
  options.log = [](std::string_view) {};
  options.clock = [now] { return *now; };
  Service service = NewService({config::RootConfig{"Work", root_}}, scanner::New(2, {}), git::Client{},
                               launcher::New({}), store_, std::move(options));
  auto found = [&](std::string_view rel) {
    auto got = service.Get(ctx_, project::IDFromPath(ProjectPath(rel)));
    EXPECT_TRUE(got) << got.error().Message();
    return got && got->has_value();
  };

  EXPECT_TRUE(found("one"));  // the first unknown ID rescans
  MakeProject("two");
  // No time has passed, so Begin refuses before it even compares catalogues, and a refusal does
  // not restart the minute.
  EXPECT_FALSE(found("two"));  // too soon, and nothing changed

  *now += std::chrono::seconds(61);
  // 61 seconds satisfy the 60-second interval, yet the store still hands out the catalogue that
  // Finish remembered.
  EXPECT_FALSE(found("two"));  // a minute later, but the catalogue is as that rescan left it

  const std::string one = project::IDFromPath(ProjectPath("one"));
  ASSERT_TRUE(service.SetFavorite(ctx_, one, true));  // a change of the catalogue
  // The edit replaced the catalogue, so this lookup rescans and the minute starts again at 61
  // seconds.
  EXPECT_TRUE(found("two"));
  EXPECT_EQ(Stored().size(), 2u);

  MakeProject("three");
  ASSERT_TRUE(service.SetState(ctx_, one, "paused"));
  *now += std::chrono::seconds(30);
  // The clock stands at 91 seconds, 30 after the last start; the next step makes it 122, which is
  // 61 after.
  EXPECT_FALSE(found("three"));  // changed, but within the minute
  *now += std::chrono::seconds(31);
  EXPECT_TRUE(found("three"));

  // Stored projects are found whatever the rescans do.
  EXPECT_TRUE(found("one"));
}

TEST_F(ServiceTest, SetFavoriteAndSetStateStoreTheChange) {
  MakeProject("one");
  Service service = MakeService();
  ASSERT_TRUE(service.Refresh(ctx_));
  const std::string id = project::IDFromPath(ProjectPath("one"));

  ASSERT_TRUE(service.SetFavorite(ctx_, id, true));
  EXPECT_TRUE(StoredAt("one").Favorite);
  ASSERT_TRUE(service.SetFavorite(ctx_, id, false));
  EXPECT_FALSE(StoredAt("one").Favorite);

  // A new project starts as "active", so with that state last each step changes the row.
  for (const char* state : {"paused", "experimental", "archived", "active"}) {
    ASSERT_TRUE(service.SetState(ctx_, id, state)) << state;
    EXPECT_EQ(StoredAt("one").State, state);
  }
}

TEST_F(ServiceTest, ChangesToUnknownProjectsOrWithBadStatesAreRefused) {
  MakeProject("one");
  Service service = MakeService();
  ASSERT_TRUE(service.Refresh(ctx_));
  const std::string id = project::IDFromPath(ProjectPath("one"));
  const std::string unknown(40, 'f');

  struct Case {
    std::string name;
    Status status;
    std::string message;
  };
  // The calls run in order while the array is built, before any check. A bad state with an unknown
  // ID gives "project not found", which pins the lookup ahead of the state check.
  const Case cases[] = {
      {"favorite of unknown id", service.SetFavorite(ctx_, unknown, true), "project not found"},
      {"valid state of unknown id", service.SetState(ctx_, unknown, "paused"), "project not found"},
      {"bad state of unknown id", service.SetState(ctx_, unknown, "Active"), "project not found"},
      {"capitalised state", service.SetState(ctx_, id, "Active"), "invalid project state"},
      {"state with blanks", service.SetState(ctx_, id, " active"), "invalid project state"},
      {"empty state", service.SetState(ctx_, id, ""), "invalid project state"},
      {"unknown state", service.SetState(ctx_, id, "done"), "invalid project state"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status) << c.name;
    EXPECT_EQ(c.status.error().Message(), c.message) << c.name;
  }
  EXPECT_EQ(StoredAt("one").State, "active");
}

// ---- Launch ----

TEST_F(ServiceTest, LaunchStartsTheEditorInTheProjectAndStampsTheOpenedTime) {
  MakeProject("one");
  testing::FakeProgram editor = testing::FakeProgram::Recording("editor");
  config::LaunchersConfig launchers;
  launchers.VSCode = {true, editor.path() + " --new-window"};
  Service service = MakeService(0, std::nullopt, launchers);
  ASSERT_TRUE(service.Refresh(ctx_));
  const std::string id = project::IDFromPath(ProjectPath("one"));

  ASSERT_TRUE(service.Launch(ctx_, id, "vscode"));
  ASSERT_TRUE(editor.WaitForCalls(1));
  // The configured command is split into program and arguments, and the project path follows as
  // the last argument.
  EXPECT_EQ(editor.Calls()[0], (std::vector<std::string>{"--new-window", ProjectPath("one")}));
  EXPECT_FALSE(StoredAt("one").LastOpenedAt.IsZero());
}

TEST_F(ServiceTest, AFailedLaunchStampsNothing) {
  MakeProject("one");
  config::LaunchersConfig launchers;
  launchers.VSCode = {true, tmp_.Path("no-such-editor")};
  Service service = MakeService(0, std::nullopt, launchers);
  ASSERT_TRUE(service.Refresh(ctx_));
  const std::string id = project::IDFromPath(ProjectPath("one"));

  auto missing_program = service.Launch(ctx_, id, "vscode");
  ASSERT_FALSE(missing_program);
  // rfind from position 0 tests the prefix only; the text after it is not fixed here.
  EXPECT_EQ(missing_program.error().Message().rfind("start vscode: ", 0), 0u)
      << missing_program.error().Message();

  auto bad_action = service.Launch(ctx_, id, "VSCode");
  ASSERT_FALSE(bad_action);
  EXPECT_EQ(bad_action.error().Message(), "unsupported launcher action \"VSCode\"");

  auto unknown = service.Launch(ctx_, std::string(40, 'a'), "vscode");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "project not found");

  // Checked after all three failures, so none of them may stamp the row.
  EXPECT_TRUE(StoredAt("one").LastOpenedAt.IsZero());
}

TEST_F(ServiceTest, LaunchWithoutAStoreSucceedsAndRecordsNothing) {
  MakeProject("one");
  testing::FakeProgram editor = testing::FakeProgram::Recording("editor");
  config::LaunchersConfig launchers;
  launchers.VSCode = {true, editor.path()};
  Service service = MakeService(0, storage::Store{}, launchers);
  // No Refresh is needed first: without a store the lookup itself rescans and finds the project.
  ASSERT_TRUE(service.Launch(ctx_, project::IDFromPath(ProjectPath("one")), "vscode"));
  ASSERT_TRUE(editor.WaitForCalls(1));
  // Stored reads the fixture's own database, not the absent store handed to the service.
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace orvane::app
