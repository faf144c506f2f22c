/*
 * Runs the rescan over real folders, git repositories and rule rows made under a temporary root,
 * then compares the returned records with the stored rows, the log and the progress figures. A
 * test usually lays out projects, builds a service with a chosen worker count, refreshes, and
 * reads the store back. The observer passed to Refresh doubles as a hook into the middle of a
 * rescan, for reading progress or committing a rival edit. PATH and the contents of the store are
 * state that outlives a single refresh, so the order of setup steps matters in several tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/service_test_fixture.h"
#include "base/time.h"
#include "fake_program.h"

namespace orvane::app {
namespace {

using testing::GitRepo;

TEST_F(ServiceTest, RefreshBuildsOneRecordPerProjectFromFilesAndGit) {
  GitRepo repo = GitRepo::Init(ProjectPath("api"));
  repo.Write("go.mod", "module api\n");
  repo.Write("README.md", "# API\n\nPORT=8080\n");
  repo.Write(".mise.toml", "[tools]\ngo = \"1.22\"\n");
  repo.Write("docker-compose.yml", "services:\n  db:\n    ports:\n      - \"5432:5432\"\n");
  const std::string hash = repo.Commit("Start the API");
  repo.Write("TODO.md", "# TODO\n");  // untracked: dirty

  // A repository without a commit: the status part of the inspection is filled in, but there is no
  // commit to copy, so copyGit leaves the commit fields at their zero values.
  GitRepo::Init(ProjectPath("empty-repo")).Write("Cargo.toml", "[package]\n");
  MakeProject("web");

  auto records = MakeService().Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(Names(*records), (std::vector<std::string>{"api", "empty-repo", "web"}));

  const project::Project& api = (*records)[0];
  EXPECT_EQ(api.ID, project::IDFromPath(ProjectPath("api")));
  EXPECT_EQ(api.RootName, "Work");
  EXPECT_EQ(api.Path, ProjectPath("api"));
  EXPECT_EQ(api.PrimaryType, "go");
  EXPECT_EQ(api.Markers,
            (std::vector<std::string>{".git", "go.mod", "docker-compose.yml", ".mise.toml", "README.md"}));
  EXPECT_EQ(api.State, "active");
  EXPECT_FALSE(api.LastScannedAt.IsZero());
  EXPECT_EQ(api.MiseTools, (std::vector<std::string>{"go 1.22"}));
  EXPECT_EQ(api.ComposeFiles, (std::vector<std::string>{"docker-compose.yml"}));
  // Ports are gathered from more than one file: 5432 stands in docker-compose.yml, 8080 in the
  // PORT= line of README.md.
  EXPECT_EQ(api.Ports, (std::vector<int>{5432, 8080}));
  EXPECT_TRUE(api.Git.IsRepo);
  EXPECT_EQ(api.Git.Branch, "main");
  EXPECT_TRUE(api.Git.Dirty);
  EXPECT_EQ(api.Git.LastCommitHash, hash);
  EXPECT_EQ(api.Git.LastCommitSubject, "Start the API");
  EXPECT_EQ(FormatRFC3339(api.Git.LastCommitAt), testing::FixtureCommitDate(0));  // own offset kept
  EXPECT_EQ(api.TodoPath, ProjectPath("api") + "/TODO.md");
  EXPECT_EQ(api.ReadmePath, ProjectPath("api") + "/README.md");

  const project::Project& empty = (*records)[1];
  EXPECT_TRUE(empty.Git.IsRepo);
  EXPECT_EQ(empty.Git.Branch, "main");
  EXPECT_TRUE(empty.Git.LastCommitHash.empty());
  EXPECT_TRUE(empty.Git.LastCommitAt.IsZero());

  const project::Project& web = (*records)[2];
  EXPECT_EQ(web.Git, project::GitInfo{});
  EXPECT_EQ(web.TodoPath, "");
  EXPECT_EQ(web.ReadmePath, "");

  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
  // What was returned is what was stored (which keeps times to whole seconds).
  for (auto& p : *records) p.LastModified = p.LastModified.UtcSeconds();
  // LastScannedAt needs no rounding here because the rescan cuts its clock reading to whole
  // seconds before building; LastModified is copied from the candidate as it is.
  EXPECT_EQ(Stored(), *records);
}

// The one-worker run is the reference for the others. Builds may finish in any order with more
// workers, yet the list, and the order in which the observer sees it, must not change.
TEST_F(ServiceTest, ConcurrentInspectionGivesTheSameRecordsAndObservationsAsOneAtATime) {
  // Enough projects of every kind that the pool's workers overtake one another.
  for (int i = 0; i < 24; ++i) {
    const std::string name = "p" + std::to_string(100 + i);
    switch (i % 4) {
      case 0: {
        GitRepo repo = GitRepo::Init(ProjectPath("group/" + name));
        repo.CommitFile("README.md", "# " + name + "\n", "first of " + name);
        // Of the six repositories with a commit, i = 0, 8 and 16 get an untracked file and count
        // as dirty; i = 4, 12 and 20 do not, so a summary attached to the wrong record would show.
        if (i % 8 == 0) repo.Write("dirty.txt", "x");
        break;
      }
      case 1:
        GitRepo::Init(ProjectPath("group/" + name)).Write("pyproject.toml", "");
        break;
      case 2:
        MakeProject("group/" + name, "package.json");
        break;
      default:
        MakeProject(name, ".mise.toml");
    }
  }

  // The observer appends to a plain vector without a lock, which relies on records being handed
  // over one at a time, in record order, whatever the worker count.
  auto run = [&](size_t workers) {
    std::vector<project::Project> observed;
    auto records =
        MakeService(workers).Refresh(ctx_, [&](const project::Project& p) { observed.push_back(p); });
    EXPECT_TRUE(records) << records.error().Message();
    for (auto* list : {&*records, &observed}) {
      for (auto& p : *list) p.LastScannedAt = Time{};  // the only field that depends on the clock
    }
    EXPECT_EQ(observed, *records);
    return *records;
  };
  const auto sequential = run(1);
  ASSERT_EQ(sequential.size(), 24u);
  // These later runs find the first run's rows in the store, so their builds are given a stored
  // commit and stored user fields, which the first run did not have. Equality therefore also shows
  // that reusing a known commit gives the same record as reading it afresh.
  EXPECT_EQ(run(8), sequential);
  EXPECT_EQ(run(0), sequential);
}

TEST_F(ServiceTest, WithoutGitEveryProjectIsSkippedInRecordOrderAndStoredWithoutGitSummary) {
  GitRepo::Init(ProjectPath("a")).CommitFile("go.mod", "module a\n", "first");
  MakeProject("b");
  MakeProject("c", "Cargo.toml");
  testing::TempDir empty_path;
  // The repository above has to be committed before this line, since git cannot be found once PATH
  // names an empty folder.
  testing::ScopedEnv path("PATH", empty_path.path());

  // With three workers the builds can fail in any order. Their lines wait inside each BuiltRecord
  // and are logged at handover, so the log reads a, b, c both times. The second pass expects three
  // lines again, not six, so TakeLog must give only what was logged since its last call.
  for (size_t workers : {1u, 3u}) {
    auto records = MakeService(workers).Refresh(ctx_);
    ASSERT_TRUE(records) << records.error().Message();
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c"}) {
      // gitNotFound recognises a missing git by the words "executable file not found" in this same
      // message, so a change to the runner's wording has to reach that check as well as this text.
      expected.push_back("orvane: git inspect skipped for " + ProjectPath(name) +
                         ": git status: exec: \"git\": executable file not found in $PATH\n");
    }
    EXPECT_EQ(TakeLog(), expected) << "workers " << workers;
    for (const auto& p : Stored()) EXPECT_EQ(p.Git, project::GitInfo{}) << p.Name;
  }
}

TEST_F(ServiceTest, ProgressCountsRecordsInOrderAndRemembersAMissingGit) {
  GitRepo::Init(ProjectPath("a")).CommitFile("go.mod", "module a\n", "first");
  MakeProject("b");
  MakeProject("c", "Cargo.toml");
  const Service service = MakeService(2);
  EXPECT_FALSE(service.Progress().running);

  std::vector<RescanProgress> seen;
  // Progress is read from inside the observer, so it has to answer while Refresh has not yet
  // returned.
  auto records = service.Refresh(ctx_, [&](const project::Project&) { seen.push_back(service.Progress()); });
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].running);
    // The tracker advances just before the observer is called, so the first record already sees 1
    // of 3. It counts records handed over, not builds finished, which is why a second worker
    // running ahead does not disturb the numbers.
    EXPECT_EQ(seen[i].done, i + 1);
    EXPECT_EQ(seen[i].total, 3u);
  }
  // The end of a rescan clears running but leaves the counts, so the last result stays readable.
  RescanProgress after = service.Progress();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.done, 3u);
  EXPECT_FALSE(after.git_missing);

  {
    testing::TempDir empty_path;
    testing::ScopedEnv path("PATH", empty_path.path());
    ASSERT_TRUE(service.Refresh(ctx_));
  }
  // The flag is collected while records are handed over and passed on when the rescan ends, so it
  // can be read after a refresh that itself succeeded.
  EXPECT_TRUE(service.Progress().git_missing);
  (void)TakeLog();

  // A failed rescan ends the progress too.
  auto canceled = Context::Background().WithCancel();
  canceled.Cancel();
  EXPECT_FALSE(service.Refresh(canceled));
  EXPECT_FALSE(service.Progress().running);
}

TEST_F(ServiceTest, UserFieldsSurviveARefreshAndAMovedProjectStartsAfresh) {
  MakeProject("keep");
  MakeProject("move-me");
  Service service = MakeService();
  ASSERT_TRUE(service.Refresh(ctx_));
  const std::string keep = project::IDFromPath(ProjectPath("keep"));
  const std::string moved = project::IDFromPath(ProjectPath("move-me"));
  for (const std::string& id : {keep, moved}) {
    ASSERT_TRUE(service.SetFavorite(ctx_, id, true));
    ASSERT_TRUE(service.SetState(ctx_, id, "archived"));
    ASSERT_TRUE(store_.SetProjectMetadata(ctx_, id, "desc", "notes", "Alpha, beta"));
    ASSERT_TRUE(store_.TouchProjectOpened(ctx_, id));
  }
  // Read before the next refresh because LastOpenedAt comes from the clock: the test can only
  // compare it with the earlier row, not with a written value.
  const project::Project before = StoredAt("keep");

  // ID and stored fields are both looked up by path, so for the rescan this rename is one project
  // gone and an unrelated one found.
  std::filesystem::rename(ProjectPath("move-me"), ProjectPath("moved"));
  auto records = service.Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();

  const project::Project after = StoredAt("keep");
  EXPECT_TRUE(after.Favorite);
  EXPECT_EQ(after.State, "archived");
  EXPECT_EQ(after.Description, "desc");
  EXPECT_EQ(after.Notes, "notes");
  EXPECT_EQ(after.Labels, (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(after.LastOpenedAt, before.LastOpenedAt);
  EXPECT_FALSE(after.LastOpenedAt.IsZero());

  const project::Project fresh = StoredAt("moved");
  EXPECT_EQ(fresh.State, "active");
  EXPECT_FALSE(fresh.Favorite);
  EXPECT_EQ(fresh.Description, "");
  EXPECT_TRUE(fresh.Labels.empty());
  EXPECT_TRUE(fresh.LastOpenedAt.IsZero());
  auto old = store_.GetProject(ctx_, moved);
  // Two separate answers: the lookup itself worked, and it found no row.
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->has_value());  // pruned
}

TEST_F(ServiceTest, ARootWrittenDifferentlyGivesNewProjects) {
  MakeProject("app");
  ASSERT_TRUE(MakeService().Refresh(ctx_));
  // Set so that a loss is visible: if the linked path were matched to the old row, the new record
  // would be a favorite too.
  ASSERT_TRUE(store_.SetFavorite(ctx_, project::IDFromPath(ProjectPath("app")), true));

  // The same folder reached through a link is another path, so another project.
  std::filesystem::create_directory_symlink(root_, tmp_.Path("alias"));
  Service through_alias = NewService({config::RootConfig{"Work", tmp_.Path("alias")}}, scanner::New(2, {}),
                                     git::Client{}, launcher::New({}), store_, {});
  auto records = through_alias.Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].ID, project::IDFromPath(tmp_.Path("alias") + "/app"));
  EXPECT_FALSE((*records)[0].Favorite);
  // Still one row, not two: storing a rescan drops projects that are absent from its list, so the
  // row under the real path is gone, favorite mark included.
  EXPECT_EQ(Stored().size(), 1u);
}

// A user edit committed while a rescan runs (after the rescan read the stored records,
// before it stores its own) is not overwritten by what the rescan read.
TEST_F(ServiceTest, EditsCommittedDuringARescanSurviveIt) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    GitRepo::Init(ProjectPath(name)).CommitFile("package.json", "{}", "first");
  }
  for (size_t workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    Service service = MakeService(workers);
    // Creates the rows first, as the edits below address projects by ID and need something to
    // change.
    ASSERT_TRUE(service.Refresh(ctx_));
    const std::string a = project::IDFromPath(ProjectPath("a"));
    const std::string e = project::IDFromPath(ProjectPath("e"));
    // The first pass leaves this project favorite and paused. Without the reset, the second pass
    // would start from the values it is meant to see arrive, and the check on the returned record
    // would fail.
    ASSERT_TRUE(store_.SetFavorite(ctx_, a, false));
    ASSERT_TRUE(store_.SetState(ctx_, a, "active"));

    // Another writer with its own connection edits while the rescan is paused on its
    // first record, long after the rescan listed the stored projects.
    auto other = storage::Store::Open(db_path_);
    ASSERT_TRUE(other);
    bool edited = false;
    auto records = service.Refresh(ctx_, [&](const project::Project&) {
      if (edited) return;
      edited = true;
      // A failing ASSERT leaves only this lambda, not the test; the comparisons with the stored
      // rows further down still catch an edit that did not happen.
      ASSERT_TRUE(other->SetFavorite(ctx_, a, true));
      ASSERT_TRUE(other->SetState(ctx_, a, "paused"));
      // The notes carry the worker count, n1 and then n4, so the second pass cannot succeed on
      // text left behind by the first.
      ASSERT_TRUE(other->SetProjectMetadata(ctx_, e, "written meanwhile", "n" + std::to_string(workers),
                                            "late, label"));
    });
    ASSERT_TRUE(records) << records.error().Message();
    ASSERT_TRUE(edited);
    EXPECT_FALSE((*records)[0].Favorite);  // the rescan itself had read the old values

    // After such an edit the store and the returned list disagree; the user's latest values are in
    // the store.
    const project::Project stored_a = StoredAt("a");
    EXPECT_TRUE(stored_a.Favorite);
    EXPECT_EQ(stored_a.State, "paused");
    const project::Project stored_e = StoredAt("e");
    EXPECT_EQ(stored_e.Description, "written meanwhile");
    EXPECT_EQ(stored_e.Notes, "n" + std::to_string(workers));
    // The text "late, label" comes back split at the comma and in alphabetical order.
    EXPECT_EQ(stored_e.Labels, (std::vector<std::string>{"label", "late"}));
    EXPECT_TRUE(stored_e.Git.IsRepo);  // the scanned fields are the rescan's
    (void)other->Close();
  }
}

// An empty scan is a success and is stored like any other, which removes the old rows. A scan that
// fails must leave them alone; AScanFailureStoresNothing covers that side.
TEST_F(ServiceTest, ARefreshThatFindsNothingEmptiesTheStore) {
  MakeProject("only");
  ASSERT_TRUE(MakeService().Refresh(ctx_));
  ASSERT_EQ(Stored().size(), 1u);
  std::filesystem::remove_all(ProjectPath("only"));
  auto records = MakeService().Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  EXPECT_TRUE(records->empty());
  EXPECT_TRUE(Stored().empty());
}

// ---- Scanner rules ----

TEST_F(ServiceTest, ManualRulesAddOnlyExistingDirectoriesTheScannerMissed) {
  MakeProject("found");
  const std::string extra = tmp_.MakeDir("elsewhere/extra");
  const std::string file = tmp_.WriteFile("elsewhere/file.txt", "x");
  // Of these four rules only the first adds a project. The scanner has already found the second
  // path, the third does not exist, and the fourth is a file rather than a directory.
  ASSERT_TRUE(store_.SetScannerRule(ctx_, extra, "manual"));
  ASSERT_TRUE(store_.SetScannerRule(ctx_, ProjectPath("found"), "manual"));
  ASSERT_TRUE(store_.SetScannerRule(ctx_, tmp_.Path("elsewhere/missing"), "manual"));
  ASSERT_TRUE(store_.SetScannerRule(ctx_, file, "manual"));

  Service service = MakeService();
  auto preview = service.PreviewScan(ctx_);
  ASSERT_TRUE(preview) << preview.error().Message();
  ASSERT_EQ(preview->size(), 2u);
  EXPECT_EQ((*preview)[0].Path, ProjectPath("found"));
  EXPECT_EQ((*preview)[1].Path, extra);
  // A manual candidate gets a fixed root name and type, its name from the path and its time from
  // the folder itself. No marker search is made for it, hence the empty list.
  EXPECT_EQ((*preview)[1].RootName, "Manual");
  EXPECT_EQ((*preview)[1].PrimaryType, "manual");
  EXPECT_EQ((*preview)[1].Name, "extra");
  EXPECT_TRUE((*preview)[1].Markers.empty());
  EXPECT_FALSE((*preview)[1].LastModified.IsZero());
  EXPECT_TRUE(Stored().empty());  // a preview writes nothing

  auto records = service.Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  EXPECT_EQ(Names(*records), (std::vector<std::string>{"found", "extra"}));  // manual ones last
  EXPECT_EQ((*records)[1].RootName, "Manual");
  EXPECT_TRUE((*records)[1].Markers.empty());
}

TEST_F(ServiceTest, AnIgnoreRuleRemovesExactlyTheProjectAtItsPath) {
  // A documentation folder is a project and the walk goes on below it.
  tmp_.WriteFile("ws/docs/README.md", "# Docs\n");
  MakeProject("docs/inner");
  MakeProject("other");
  Service service = MakeService();
  ASSERT_TRUE(service.Refresh(ctx_));
  ASSERT_EQ(Stored().size(), 3u);

  // Written with a trailing and a doubled separator: both sides are cleaned.
  ASSERT_TRUE(store_.SetScannerRule(ctx_, root_ + "//docs/", "ignore"));
  // Rules are read from the store on each rescan, so the same service picks up the new one without
  // being rebuilt.
  auto records = service.Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  std::vector<std::string> paths;
  for (const auto& p : *records) paths.push_back(p.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{ProjectPath("docs/inner"), ProjectPath("other")}));
  EXPECT_EQ(Stored().size(), 2u);
}

// ---- Without a store ----

TEST_F(ServiceTest, WithoutAStoreListRescansEveryTimeAndChangesAreRefused) {
  // A default-constructed store counts as unavailable, so the scan result is used as it is, with
  // no rules applied.
  Service service = MakeService(0, storage::Store{});
  MakeProject("one");
  auto first = service.List(ctx_);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(Names(*first), (std::vector<std::string>{"one"}));

  MakeProject("two");
  auto second = service.List(ctx_);
  ASSERT_TRUE(second);
  EXPECT_EQ(Names(*second), (std::vector<std::string>{"one", "two"}));

  auto preview = service.PreviewScan(ctx_);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), 2u);

  const std::string id = project::IDFromPath(ProjectPath("one"));
  auto found = service.Get(ctx_, id);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->Name, "one");

  // With nowhere to keep a change, the call reports an error instead of appearing to succeed.
  auto favorite = service.SetFavorite(ctx_, id, true);
  ASSERT_FALSE(favorite);
  EXPECT_EQ(favorite.error().Message(), "storage unavailable");
  auto state = service.SetState(ctx_, id, "paused");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().Message(), "storage unavailable");
}

// ---- Error paths ----

TEST_F(ServiceTest, AScanFailureStoresNothing) {
  MakeProject("app");
  Service service = MakeService();
  ASSERT_TRUE(service.Refresh(ctx_));
  // With the root gone the scan fails before the store is read or written, so a folder that is
  // briefly missing does not cost the user the stored list.
  std::filesystem::rename(root_, tmp_.Path("gone"));

  auto records = service.Refresh(ctx_);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), "open " + root_ + ": No such file or directory");
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"app"}));

  // PreviewScan and the rescan share applyRules, so the scanner's error reaches both callers with
  // the same text.
  auto preview = service.PreviewScan(ctx_);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().Message(), records.error().Message());
}

TEST_F(ServiceTest, ACanceledRefreshStoresNothing) {
  MakeProject("app");
  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  auto records = MakeService().Refresh(canceled);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), "context canceled");
  // Storing is the last step of a rescan and is reached only if no record was skipped for
  // cancellation, so no partial list is written.
  EXPECT_TRUE(Stored().empty());
}

TEST_F(ServiceTest, AClosedStoreFailsTheRefresh) {
  MakeProject("app");
  auto other = storage::Store::Open(db_path_);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->Close());
  // A closed store is an error, unlike an absent one, without which the rescan simply goes on. A
  // second handle is closed here so that the fixture's own store stays open.
  auto records = MakeService(0, *other).Refresh(ctx_);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), "database is closed");
}

}  // namespace
}  // namespace orvane::app
