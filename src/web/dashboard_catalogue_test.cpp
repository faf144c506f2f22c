/*
 * Checks the derived dashboard data against real folders in a temporary directory. The first two
 * tests follow changes through the store and the disk: they ask the cache again after each change
 * and compare the pointers it returns as well as the selected projects. The last one builds random
 * catalogues and compares selectProjects with a plain reference that works on the records
 * directly. Time is passed in as a value, so no test has to wait for a folder look to age.
 */
#include "web/dashboard_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "http/url.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace orvane::web::internal {
namespace {

using Clock = dashboardCatalogueCache::Clock;

// Gives each test its own store in a temporary directory, with helpers that make project records
// and reduce a selection to strings that are easy to compare.
class DashboardCatalogueTest : public ::testing::Test {
 protected:
  // The assertion on `opened` must come before it is dereferenced, since a failed open holds an
  // error and no store.
  void SetUp() override {
    auto opened = storage::Store::Open(tmp_.Path("orvane.db"));
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    store_ = *opened;
  }
  void TearDown() override { (void)store_.Close(); }

  // A project whose folder exists, with README and TODO file.
  project::Project Folder(const std::string& name) {
    project::Project p;
    p.Path = tmp_.MakeDir("workspace/" + name);
    p.ID = project::IDFromPath(p.Path);
    p.Name = name;
    p.RootName = "work";
    p.State = "active";
    p.ReadmePath = p.Path + "/README.md";
    p.TodoPath = p.Path + "/TODO.md";
    return p;
  }

  void Store(const std::vector<project::Project>& projects) {
    auto stored = store_.UpsertProjects(ctx_, projects);
    ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
  // caller gets a null pointer.
  std::shared_ptr<const storage::Catalogue> Current() {
    auto current = store_.SharedCatalogue(ctx_);
    EXPECT_TRUE(current.has_value());
    return current ? *current : nullptr;
  }

  static dashboardQuery Query(std::string_view text) {
    return dashboardQuery::parse(http::ParseQuery(text).values);
  }

  // Positions mean something only in the catalogue the selection was made from, so `c` must be
  // that one.
  static std::vector<std::string> Names(const dashboardSelection& s, const storage::Catalogue& c) {
    std::vector<std::string> names;
    names.reserve(s.page.size());
    for (uint32_t at : s.page) names.push_back(c.projects[at].Name);
    return names;
  }

  static std::vector<std::string> Messages(const dashboardSelection& s) {
    std::vector<std::string> messages;
    messages.reserve(s.warnings.size());
    for (const dashboardWarning& w : s.warnings) messages.push_back(w.ProjectName + ": " + w.Message);
    return messages;
  }

  // Declared before the store, so the directory outlives it; members are destroyed in reverse
  // order.
  orvane::testing::TempDir tmp_;
  storage::Store store_;
  const Context ctx_ = Context::Background();
};

// Expects one index for as long as the catalogue is unchanged, and a new one, with every changed
// value in it, after writes to the store.
TEST_F(DashboardCatalogueTest, AChangeToTheCatalogueShowsInTheDerivedValuesAtOnce) {
  project::Project alpha = Folder("alpha");
  project::Project beta = Folder("beta");
  beta.Git.IsRepo = true;
  Store({alpha, beta});

  dashboardCatalogueCache cache;
  auto first = cache.Index(Current());
  // Requests that read the same catalogue share what was derived from it.
  EXPECT_EQ(cache.Index(Current()), first);
  // The same `now` is used throughout, so a new folder look in this test comes from the new index
  // and not from age.
  const Clock::time_point now = Clock::now();
  auto before = selectProjects(*cache.Folders(first, now), Query(""), nullptr);
  EXPECT_EQ(before.total, 2);
  EXPECT_EQ(before.repo_count, 1);
  EXPECT_EQ(before.dirty_count, 0);
  EXPECT_EQ(before.warning_count, 0);
  EXPECT_TRUE(before.warnings.empty());

  // Each kind of stored change: a repository turns dirty, a README goes, a state, a
  // favourite, a label, a collection.
  beta.Git.Dirty = true;
  beta.Labels = {"kunde"};
  alpha.ReadmePath.clear();
  Store({alpha, beta});
  ASSERT_TRUE(store_.SetState(ctx_, alpha.ID, "archived").has_value());
  ASSERT_TRUE(store_.SetFavorite(ctx_, beta.ID, true).has_value());
  ASSERT_TRUE(store_.CreateCollection(ctx_, "Kunden").has_value());
  auto collections = store_.ListCollections(ctx_);
  ASSERT_TRUE(collections.has_value() && collections->size() == 1);
  const int64_t collection = (*collections)[0].ID;
  ASSERT_TRUE(store_.AssignProjectCollection(ctx_, beta.ID, collection).has_value());

  auto second = cache.Index(Current());
  // Comparing pointers is sound here because `first` still holds the old index, whose address
  // therefore cannot be used again.
  ASSERT_NE(second, first);
  const storage::Catalogue& c = *second->catalogue;
  // alpha is archived by now, and the empty query further down leaves it out, so state=all is
  // needed to see both projects.
  auto all = selectProjects(*cache.Folders(second, now), Query("state=all"), nullptr);
  EXPECT_EQ(all.total, 2);
  EXPECT_EQ(all.dirty_count, 1);
  EXPECT_EQ(all.warning_count, 2);
  // The dirty repository has priority 1 and the missing README 2, so beta comes first although
  // alpha is first by name.
  EXPECT_EQ(Messages(all),
            (std::vector<std::string>{"beta: Nicht gespeicherte Git-Änderungen", "alpha: README fehlt"}));
  EXPECT_EQ(Names(selectProjects(*cache.Folders(second, now), Query(""), nullptr), c),
            std::vector<std::string>{"beta"});
  // All three conditions must hold at once, and the upper-case search word has to find the
  // lower-case label.
  EXPECT_EQ(
      Names(selectProjects(*cache.Folders(second, now), Query("q=KUNDE&favorites=1&dirty=1"), nullptr), c),
      std::vector<std::string>{"beta"});
  // "active" sorts before "archived", which puts beta first; an order by name would give alpha
  // first and fail here.
  EXPECT_EQ(Names(selectProjects(*cache.Folders(second, now), Query("state=all&sort=state"), nullptr), c),
            (std::vector<std::string>{"beta", "alpha"}));
  // The order in which the store lists the projects is not assumed, so beta's position is looked
  // up; with two projects, 1 - beta_at is the other one.
  const size_t beta_at = beta.Name == c.projects[0].Name ? 0 : 1;
  EXPECT_EQ(second->collection_ids[beta_at], collection);
  EXPECT_EQ(second->collection_ids[1 - beta_at], 0);
}

// Follows one folder as it disappears and returns, while the catalogue, and with it the index,
// stays the same throughout.
TEST_F(DashboardCatalogueTest, AFolderThatGoesShowsWhenTheLookAtAllFoldersIsRenewed) {
  project::Project kept = Folder("kept");
  project::Project going = Folder("going");
  Store({kept, going});
  dashboardCatalogueCache cache;
  auto index = cache.Index(Current());
  const Clock::time_point now = Clock::now();
  auto look = cache.Folders(index, now);
  EXPECT_EQ(selectProjects(*look, Query(""), nullptr).warning_count, 0);

  std::filesystem::remove_all(going.Path);
  // Within its age the look stands for every request...
  EXPECT_EQ(cache.Folders(index, now + std::chrono::milliseconds(500)), look);
  // ...unless a request found it wrong (a folder it shows is not as the look says),
  auto renewed = cache.Folders(index, now + std::chrono::milliseconds(500), look.get());
  // `look` is still held, so the renewed look cannot share its address.
  ASSERT_NE(renewed, look);
  auto selected = selectProjects(*renewed, Query(""), nullptr);
  EXPECT_EQ(selected.warning_count, 1);
  EXPECT_EQ(Messages(selected), std::vector<std::string>{"going: Projektpfad nicht erreichbar"});
  EXPECT_EQ(selectProjects(*renewed, Query("warnings=1"), nullptr).total, 1);
  // ...and once it is old, the next request looks again.
  tmp_.MakeDir("workspace/going");
  // The renewed look was taken at now + 500 ms and this request comes at now + 3 s. The look is
  // 2.5 s old, past the 2 s limit, and is replaced.
  auto later = cache.Folders(index, now + dashboardCatalogueCache::kFolderCheckAge + std::chrono::seconds(1));
  ASSERT_NE(later, renewed);
  EXPECT_EQ(selectProjects(*later, Query(""), nullptr).warning_count, 0);
}

// The dashboard as it works without anything derived: every filter, warning and sort
// applied to the project records of one request.
struct Reference {
  std::vector<std::string> page;
  int64_t total = 0, repos = 0, dirty = 0, warned = 0;
  bool has_next = false;
  std::vector<std::string> warnings;
};

// Selects straight from the records, one step at a time, sharing the matching, warning and sorting
// helpers with the dashboard but none of the index, its flags or its precomputed orders. Agreement
// with selectProjects thus shows that preparing the values changes no result.
Reference referenceSelection(const std::vector<project::Project>& all, const dashboardQuery& q,
                             const std::vector<std::string>* snapshot) {
  Reference r;
  projectRefs kept;
  std::vector<dashboardWarning> gathered;
  for (const project::Project& p : all) {
    if (snapshot != nullptr && std::find(snapshot->begin(), snapshot->end(), p.ID) == snapshot->end())
      continue;
    if (!q.matches(p)) continue;
    // Examines the folder on disk at every call, where selectProjects relies on the look taken
    // earlier.
    auto own = dashboardWarnings(p);
    if (q.WarningsOnly && own.empty()) continue;
    kept.push_back(&p);
    r.repos += p.Git.IsRepo ? 1 : 0;
    r.dirty += p.Git.Dirty ? 1 : 0;
    r.warned += own.empty() ? 0 : 1;
    gathered.insert(gathered.end(), own.begin(), own.end());
  }
  // Warnings arrive in listed order, so the stable sort settles ties as the index does.
  std::stable_sort(gathered.begin(), gathered.end(),
                   [](const dashboardWarning& a, const dashboardWarning& b) {
                     if (a.Priority != b.Priority) return a.Priority < b.Priority;
                     return a.ProjectName < b.ProjectName;
                   });
  for (size_t i = 0; i < gathered.size() && i < kDashboardMaxWarnings; ++i) {
    r.warnings.push_back(gathered[i].ProjectID + " " + gathered[i].Message);
  }
  // Sorts after filtering, while selectProjects filters a list sorted beforehand. Both give the
  // same order because the sorts are stable.
  sortProjectRefs(kept, q.Sort);
  r.total = static_cast<int64_t>(kept.size());
  const int64_t first = (q.Page - 1) * kDashboardPageSize;
  for (int64_t i = first; i < r.total && i < first + kDashboardPageSize; ++i) r.page.push_back(kept[i]->ID);
  r.has_next = first + kDashboardPageSize < r.total;
  return r;
}

// Runs every query on twelve random catalogues, each with and without a snapshot, and expects the
// same selection from both ways.
TEST_F(DashboardCatalogueTest, SelectsWhatTheRecordsThemselvesWouldGiveForAnyQuery) {
  // Random catalogues with names, states, favourites, git states, READMEs, TODO files,
  // labels, commit and opening times that often tie, and some folders that are gone.
  std::mt19937 random(25);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The two spellings of archived differ only in case, as do two of the names below, so that
  // comparing bytes and comparing lower-cased text give different orders.
  const char* states[] = {"active", "paused", "archived", "experimental", "Archived"};
  const char* names[] = {"api", "Api", "web", "Zeta", "äpfel", "tool"};
  const char* queries[] = {"",
                           "state=all",
                           "state=ARCHIVED",
                           "q=api",
                           "q=kunde",
                           "favorites=1",
                           "dirty=1",
                           "warnings=1",
                           "sort=commit",
                           "sort=opened",
                           "sort=state",
                           "sort=Commit",
                           "state=all&sort=commit&page=2",
                           "warnings=1&sort=opened&state=all",
                           "page=3",
                           "q=8080&dirty=1&state=paused",
                           "page=99999999999"};
  for (int round = 0; round < 12; ++round) {
    std::vector<project::Project> projects;
    // Gives 5 to 74 projects, so with 24 a page the later pages are sometimes filled and sometimes
    // empty.
    const int n = 5 + pick(70);
    for (int i = 0; i < n; ++i) {
      std::string name = fmt::format("{}-{}", names[pick(6)], pick(20));
      // Each project gets its own directory and so its own ID, while the names drawn above may
      // repeat.
      project::Project p = Folder(fmt::format("r{}/{}", round, i));
      if (pick(8) == 0) std::filesystem::remove_all(p.Path);
      p.Name = name;
      p.State = states[pick(5)];
      p.Favorite = pick(3) == 0;
      p.Git.IsRepo = pick(2) == 0;
      p.Git.Dirty = pick(3) == 0;
      if (pick(3) == 0) p.ReadmePath.clear();
      if (pick(3) == 0) p.TodoPath.clear();
      if (pick(4) == 0) p.Labels = {"kunde"};
      if (pick(4) == 0) p.Ports = {8080};
      // Only four different times, a minute apart, and about half the projects get none, which
      // forces many ties.
      if (pick(2) == 0) p.Git.LastCommitAt = Time::FromUnix(1'700'000'000 + pick(4) * 60);
      if (pick(2) == 0) p.LastOpenedAt = Time::FromUnix(1'700'000'000 + pick(4) * 60);
      projects.push_back(std::move(p));
    }
    // Filled by hand and not read from the store, so positions in the index are also positions in
    // `projects`.
    auto catalogue = std::make_shared<storage::Catalogue>();
    catalogue->projects = projects;
    dashboardCatalogueCache cache;
    // One look serves all queries of the round. It stays comparable with the reference, which
    // examines the disk anew, because no folder changes after this point.
    auto folders = cache.Folders(cache.Index(catalogue), Clock::now());
    std::vector<std::string> snapshot;
    for (int i = 0; i < n; i += 3) snapshot.push_back(projects[static_cast<size_t>(i)].ID);

    for (const char* text : queries) {
      // The cast gives both list elements one type; a bare nullptr beside &snapshot would not let
      // the list's type be deduced.
      for (const std::vector<std::string>* members :
           {static_cast<std::vector<std::string>*>(nullptr), &snapshot}) {
        const dashboardQuery q = Query(text);
        const Reference want = referenceSelection(projects, q, members);
        const dashboardSelection got = selectProjects(*folders, q, members);
        const std::string where =
            fmt::format("round {} query {} snapshot {}", round, text, members != nullptr);
        std::vector<std::string> page;
        page.reserve(got.page.size());
        // Compares IDs, not names, since a wrong order among projects of equal name would
        // otherwise go unnoticed.
        for (uint32_t at : got.page) page.push_back(projects[at].ID);
        std::vector<std::string> warnings;
        warnings.reserve(got.warnings.size());
        for (const dashboardWarning& w : got.warnings) warnings.push_back(w.ProjectID + " " + w.Message);
        EXPECT_EQ(page, want.page) << where;
        EXPECT_EQ(got.total, want.total) << where;
        EXPECT_EQ(got.repo_count, want.repos) << where;
        EXPECT_EQ(got.dirty_count, want.dirty) << where;
        EXPECT_EQ(got.warning_count, want.warned) << where;
        EXPECT_EQ(got.has_next, want.has_next) << where;
        EXPECT_EQ(warnings, want.warnings) << where;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::web::internal
