/*
 * Exercises the dashboard's filtering, sorting, warnings, collection grouping and page-number
 * parsing as plain function calls, with neither a server nor a store. Filter cases go through
 * Kept, which parses a query string and applies matches to each project, so results stay in input
 * order. Sort and grouping cases work on pointers into a vector owned by the test, which has to
 * outlive them. Only the warnings test sets up folders on disk.
 */
#include <gtest/gtest.h>

#include "http/url.h"
#include "temp_dir.h"
#include "web/dashboard.h"

namespace orvane::web::internal {
namespace {

project::Project Named(std::string name, std::string state = "active") {
  project::Project p;
  // The ID is built before the name is moved away; in the other order it would read a moved-from
  // string.
  p.ID = "id-" + name;
  p.Name = std::move(name);
  p.State = std::move(state);
  return p;
}

std::vector<std::string> Names(const projectRefs& projects) {
  std::vector<std::string> names;
  for (const project::Project* p : projects) names.push_back(p->Name);
  return names;
}

// The result points into the caller's vector, so that vector must outlive the refs and must not
// grow or be reordered while they are in use.
projectRefs Refs(const std::vector<project::Project>& projects) {
  projectRefs refs;
  for (const auto& p : projects) refs.push_back(&p);
  return refs;
}

// The names of the projects that the dashboard keeps for a query string, as the page
// filters its catalogue.
std::vector<std::string> Kept(const std::vector<project::Project>& all, std::string_view query) {
  const dashboardQuery parsed = dashboardQuery::parse(http::ParseQuery(query).values);
  projectRefs kept;
  // Iterates by reference: a copy per round would leave the kept pointers dangling.
  for (const auto& p : all) {
    if (parsed.matches(p)) kept.push_back(&p);
  }
  return Names(kept);
}

TEST(DashboardFilterTest, SearchesNameLabelsPortsToolingButNotNotes) {
  project::Project api = Named("api");
  api.Labels = {"backend"};
  api.Ports = {8080, 5432};
  api.MiseTools = {"go@1.22"};
  project::Project web = Named("Web");
  web.Notes = "secret plans";
  web.Git.Branch = "feature/login";
  web.ComposeFiles = {"compose.yaml"};
  std::vector<project::Project> all = {api, web};

  // Ports are searched as text, and the second one counts as well as the first.
  EXPECT_EQ(Kept(all, "q=5432"), std::vector<std::string>{"api"});
  // Decodes to "  Backend ", is trimmed and lower-cased to "backend", and so finds the label.
  EXPECT_EQ(Kept(all, "q=%20%20Backend%20"), std::vector<std::string>{"api"});
  EXPECT_EQ(Kept(all, "q=GO%401"), std::vector<std::string>{"api"});
  EXPECT_EQ(Kept(all, "q=feature%2F"), std::vector<std::string>{"Web"});
  EXPECT_EQ(Kept(all, "q=compose.y"), std::vector<std::string>{"Web"});
  EXPECT_TRUE(Kept(all, "q=secret").empty());
  // Three spaces trim to an empty needle, which filters nothing.
  EXPECT_EQ(Kept(all, "q=%20%20%20").size(), 2u);
}

TEST(DashboardFilterTest, StateIgnoresLetterCaseOfTheFilter) {
  std::vector<project::Project> all = {Named("a"), Named("b", "archived"), Named("c", "paused")};
  EXPECT_EQ(Kept(all, "state=ARCHIVED"), std::vector<std::string>{"b"});
  // Only the exact word "all" lifts the filter; "All" is compared as the state "all", which no
  // project has.
  EXPECT_TRUE(Kept(all, "state=All").empty());
  EXPECT_EQ(Kept(all, ""), (std::vector<std::string>{"a", "c"}));
  project::Project shouting = Named("d", "Archived");
  EXPECT_EQ(Kept({shouting}, "").size(), 1u);  // only exactly "archived" is hidden
}

TEST(DashboardFilterTest, FavoritesKeepsFavouritesOnly) {
  project::Project fav = Named("fav");
  fav.Favorite = true;
  EXPECT_EQ(Kept({Named("plain"), fav}, "favorites=1"), std::vector<std::string>{"fav"});
}

Time At(int64_t seconds) { return Time::FromUnix(seconds); }

TEST(SortProjectRefsTest, SortsByEachKeyStably) {
  project::Project b = Named("beta", "paused");
  b.Git.LastCommitAt = At(200);
  b.LastOpenedAt = At(50);
  project::Project a = Named("Alpha", "paused");
  a.Git.LastCommitAt = At(100);
  project::Project c = Named("charlie", "active");
  c.Git.LastCommitAt = At(200);
  c.LastOpenedAt = At(70);
  project::Project d = Named("delta", "active");  // no commit, never opened
  std::vector<project::Project> listed = {b, a, c, d};

  // Each key starts again from the listed order beta, Alpha, charlie, delta, so no case profits
  // from the sorting of the one before.
  auto sorted = [&](std::string_view key) {
    projectRefs refs = Refs(listed);
    sortProjectRefs(refs, key);
    return Names(refs);
  };
  EXPECT_EQ(sorted(""), (std::vector<std::string>{"Alpha", "beta", "charlie", "delta"}));
  // Keys are case-sensitive: "Commit" is unknown and falls back to the order by name.
  EXPECT_EQ(sorted("Commit"), (std::vector<std::string>{"Alpha", "beta", "charlie", "delta"}));
  // Newest first: beta and charlie tie at 200, Alpha follows with 100, and delta without a commit
  // comes last.
  EXPECT_EQ(sorted("commit"), (std::vector<std::string>{"beta", "charlie", "Alpha", "delta"}));
  EXPECT_EQ(sorted("opened"), (std::vector<std::string>{"charlie", "beta", "Alpha", "delta"}));
  // Ties come out by name and not as listed: both paused projects end as Alpha, beta although beta
  // was listed first.
  EXPECT_EQ(sorted("state"), (std::vector<std::string>{"charlie", "delta", "Alpha", "beta"}));
}

TEST(DashboardWarningsTest, MissingPathGivesOnlyTheCriticalWarning) {
  orvane::testing::TempDir tmp;
  project::Project gone = Named("gone");
  gone.Path = tmp.Path("does-not-exist");
  auto warnings = dashboardWarnings(gone);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Message, "Projektpfad nicht erreichbar");
  EXPECT_EQ(warnings[0].Level, "critical");
  EXPECT_EQ(warnings[0].Priority, 0);
  EXPECT_EQ(warnings[0].ProjectID, "id-gone");

  project::Project here = Named("here");
  here.Path = tmp.MakeDir("here");
  here.Git.IsRepo = true;
  here.Git.Dirty = true;
  auto all = dashboardWarnings(here);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Message, "Nicht gespeicherte Git-Änderungen");
  EXPECT_EQ(all[0].Level, "warning");
  EXPECT_EQ(all[1].Message, "README fehlt");
  EXPECT_EQ(all[1].Priority, 2);
  EXPECT_EQ(all[2].Message, "TODO fehlt");
  EXPECT_EQ(all[2].Level, "notice");

  here.ReadmePath = "README.md";
  here.TodoPath = "TODO.md";
  here.Git.Dirty = false;
  EXPECT_TRUE(dashboardWarnings(here).empty());
}

TEST(BuildDashboardViewTest, GroupsThePageByCollection) {
  std::vector<project::Collection> collections = {
      {.ID = 1, .Name = "Kunden", .Color = "#ff0000", .SortOrder = 0, .ProjectIDs = {"id-a", "id-b"}},
      {.ID = 2, .Name = "Intern", .Color = "#00ff00", .SortOrder = 1, .ProjectIDs = {"id-b"}},
      {.ID = 3, .Name = "Leer", .Color = "#0000ff", .SortOrder = 2, .ProjectIDs = {"id-elsewhere"}},
  };
  const std::vector<project::Project> page = {Named("a"), Named("b"), Named("c")};
  // Takes pointers into the page, while the collections name their members by ID and may list
  // projects the page does not hold.
  dashboardView view = buildDashboardView(Refs(page), collections);
  ASSERT_EQ(view.Projects.size(), 3u);
  EXPECT_EQ(view.Projects[0].CollectionID, 1);
  EXPECT_EQ(view.Projects[1].CollectionID, 2);  // listed twice: the later collection wins
  EXPECT_EQ(view.Projects[2].CollectionID, 0);
  EXPECT_EQ(view.Projects[2].CollectionOptions.size(), 3u);
  ASSERT_EQ(view.Collections.size(), 3u);
  // Kunden lists id-a and id-b, but b went to Intern, so each of the two panels shows one project
  // and none appears twice.
  EXPECT_EQ(view.Collections[0].Projects.size(), 1u);
  EXPECT_EQ(view.Collections[1].Projects.size(), 1u);
  // Its only member is not on this page; the panel is still kept, empty.
  EXPECT_TRUE(view.Collections[2].Projects.empty());
  ASSERT_EQ(view.Unassigned.size(), 1u);
  EXPECT_EQ(view.Unassigned[0].Name, "c");
}

TEST(ParsePageNumberTest, AnythingButAPositiveNumberIsPageOne) {
  EXPECT_EQ(parsePageNumber("2"), 2);
  EXPECT_EQ(parsePageNumber("0"), 1);
  EXPECT_EQ(parsePageNumber("-3"), 1);
  EXPECT_EQ(parsePageNumber("abc"), 1);
  EXPECT_EQ(parsePageNumber(" 2"), 1);
  EXPECT_EQ(parsePageNumber(""), 1);
  // Twenty digits exceed the 64-bit range, so parsing fails and the fallback applies.
  EXPECT_EQ(parsePageNumber("99999999999999999999"), 1);
}

}  // namespace
}  // namespace orvane::web::internal
