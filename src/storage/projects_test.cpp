/*
 * Checks how project rows are stored, read back, edited and pruned, by calling the store and
 * comparing its answers with the raw tables. Tests fill the catalogue through Upsert, act through
 * store_, and then look at records with List and Get or at column values with Text and Count. Raw
 * reaches the database past the store, to plant odd values, triggers and stray rows. Tests of a
 * rollback take a Dump before the failing call and expect an equal one after it. Since an upsert
 * replaces the whole catalogue, a batch must name the projects that are to stay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "storage/store.h"
#include "storage/test_util.h"

namespace orvane::storage {
namespace {

using testing::kCtx;
using testing::SampleBatch;
using testing::SampleProject;

class ProjectsTest : public testing::StoreTest {
 protected:
  // The assertion returns from this helper only, so a test goes on after a failed upsert and may
  // report follow-up failures. By default the user fields come from the records and overwrite what
  // is stored.
  void Upsert(const std::vector<project::Project>& batch, UserFields mode = UserFields::kFromRecords) {
    auto done = store_.UpsertProjects(kCtx, batch, mode);
    ASSERT_TRUE(done.has_value()) << done.error().Message();
  }
  std::vector<project::Project> List() {
    auto listed = store_.ListProjects(kCtx);
    EXPECT_TRUE(listed.has_value()) << listed.error().Message();
    return listed.value_or(std::vector<project::Project>{});
  }
  // A missing project fails the expectation with its id and gives an empty record, so later
  // comparisons fail too instead of reading an empty optional.
  project::Project Get(const std::string& id) {
    auto found = store_.GetProject(kCtx, id);
    EXPECT_TRUE(found.has_value()) << found.error().Message();
    EXPECT_TRUE(found->has_value()) << id;
    return found->value_or(project::Project{});
  }
};

TEST_F(ProjectsTest, UpsertedRecordsListBackWithEveryField) {
  project::Project p = SampleProject("/dev/app");
  p.State = "paused";
  p.Favorite = true;
  p.Description = "Ein Dienst für Äpfel 🍏";
  p.Notes = "mehrzeilig\nNotizen";
  p.Labels = {"zeta", "Alpha", "beta"};
  p.LastOpenedAt = Time::FromUnix(1'700'000'500);
  Upsert({p});

  project::Project expected = p;
  expected.Labels = {"Alpha", "beta", "zeta"};  // listed ignoring ASCII case
  auto listed = List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], expected);
  EXPECT_EQ(Get(p.ID), expected);
}

// An empty primary_type is stored as empty text, while empty paths, empty git texts and zero times
// are stored as NULL; the reading side turns both back into the same empty values.
TEST_F(ProjectsTest, ColumnsFollowTheStorageConventions) {
  project::Project p = SampleProject("/dev/app");
  p.PrimaryType = "";
  p.TodoPath = "";
  p.ReadmePath = "";
  p.Git = project::GitInfo{};
  p.LastModified = Time::FromUnix(1'700'000'000, 999'000'000, 3600);  // fractions dropped, written in UTC
  Upsert({p});

  EXPECT_EQ(Text("SELECT primary_type FROM projects"), "");
  EXPECT_EQ(Text("SELECT todo_path FROM projects"), "<NULL>");
  EXPECT_EQ(Text("SELECT readme_path FROM projects"), "<NULL>");
  EXPECT_EQ(Text("SELECT last_opened_at FROM projects"), "<NULL>");
  EXPECT_EQ(Text("SELECT last_modified_at FROM projects"), "2023-11-14T22:13:20Z");
  EXPECT_EQ(Text("SELECT favorite FROM projects"), "0");
  // In SQL || joins text, so one query checks both JSON columns, and the 00 further down is
  // is_repo followed by dirty.
  EXPECT_EQ(Text("SELECT markers_json || ports_json FROM projects"), "[\".git\",\"go.mod\"][8080,5432]");
  EXPECT_EQ(Text("SELECT branch FROM git_cache"), "<NULL>");
  EXPECT_EQ(Text("SELECT last_commit_hash FROM git_cache"), "<NULL>");
  EXPECT_EQ(Text("SELECT last_commit_subject FROM git_cache"), "<NULL>");
  EXPECT_EQ(Text("SELECT last_commit_at FROM git_cache"), "<NULL>");
  EXPECT_EQ(Text("SELECT is_repo || dirty FROM git_cache"), "00");
  // The pattern accepts only whole seconds in UTC, such as 2023-11-14T22:13:20Z. The two stamps
  // are equal because the insert binds one text for both.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects WHERE created_at GLOB "
                  "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z' "
                  "AND updated_at = created_at"),
            1);

  const project::Project read = Get(p.ID);
  EXPECT_EQ(read.Git, project::GitInfo{});
  EXPECT_TRUE(read.Git.LastCommitAt.IsZero());
  EXPECT_EQ(read.LastModified, Time::FromUnix(1'700'000'000));
}

// The newest commit of each project comes back with the UTC offset git gave it, so that
// a rescan can reuse it exactly; the catalogue keeps showing times in UTC.
TEST_F(ProjectsTest, LastCommitsKeepTheCommitsOwnOffset) {
  // East and west commit at the same instant, 21:56:40Z, and differ only in the offset: 7200 gives
  // 23:56:40+02:00 and -18000 gives 16:56:40-05:00.
  project::Project east = SampleProject("/dev/east");
  east.Git.LastCommitAt = Time::FromUnix(1'699'999'000, 0, 7200);
  project::Project west = SampleProject("/dev/west");
  west.Git.LastCommitAt = Time::FromUnix(1'699'999'000, 0, -18000);
  project::Project none = SampleProject("/dev/none");
  none.Git.LastCommitHash = "";
  none.Git.LastCommitSubject = "";
  none.Git.LastCommitAt = Time{};
  Upsert({east, west, none});

  auto commits = store_.ListLastCommits(kCtx);
  ASSERT_TRUE(commits.has_value()) << commits.error().Message();
  std::vector<std::string> seen;
  for (const StoredCommit& c : *commits) {
    seen.push_back(c.Path + " " + c.Hash + " " + c.Subject + " " + FormatRFC3339(c.Committed));
  }
  // ListLastCommits has no ORDER BY, so the order is fixed here before comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "/dev/east 0123456789abcdef0123456789abcdef01234567 Add the thing 2023-11-14T23:56:40+02:00",
                "/dev/west 0123456789abcdef0123456789abcdef01234567 Add the thing 2023-11-14T16:56:40-05:00",
            }));
  EXPECT_EQ(Text("SELECT last_commit_at FROM git_cache g JOIN projects p ON p.id = g.project_id "
                 "WHERE p.path = '/dev/east'"),
            "2023-11-14T21:56:40Z");
  EXPECT_EQ(FormatRFC3339(Get(east.ID).Git.LastCommitAt), "2023-11-14T21:56:40Z");

  // A row written before the offset was kept is not offered for reuse.
  ASSERT_EQ(Count("SELECT COUNT(*) FROM git_cache"), 3);
  Raw().exec("UPDATE git_cache SET last_commit_offset = NULL");
  EXPECT_EQ(store_.ListLastCommits(kCtx).value().size(), 0u);
}

// An upsert of a known id has to update the row in place; deleting and inserting it again would
// lose created_at.
TEST_F(ProjectsTest, UpsertAgainKeepsCreationTimeAndCollectionAndReplacesLabels) {
  project::Project p = SampleProject("/dev/app");
  p.Labels = {"alt", "beide"};
  Upsert({p});
  ASSERT_TRUE(store_.CreateCollection(kCtx, "Arbeit").has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, p.ID, 1).has_value());
  {
    auto db = Raw();
    // Backdated because stamps have whole seconds: a second upsert within the same second would
    // otherwise not show whether updated_at moved.
    db.exec("UPDATE projects SET created_at = '2020-01-01T00:00:00Z', updated_at = '2020-01-01T00:00:00Z'");
  }

  p.Labels = {"beide", "neu"};
  p.Name = "renamed";
  Upsert({p});
  EXPECT_EQ(Text("SELECT created_at FROM projects"), "2020-01-01T00:00:00Z");
  EXPECT_NE(Text("SELECT updated_at FROM projects"), "2020-01-01T00:00:00Z");
  EXPECT_EQ(Get(p.ID).Labels, (std::vector<std::string>{"beide", "neu"}));
  EXPECT_EQ(Get(p.ID).Name, "renamed");
  EXPECT_EQ(store_.ListCollections(kCtx).value()[0].ProjectIDs, std::vector<std::string>{p.ID});
}

// The first spelling wins, so Backend stays and the two later ones are ignored. The result also
// shows the order: api comes before Backend, although a capital B sorts before a small a by bytes.
TEST_F(ProjectsTest, ALabelRepeatedInOtherAsciiCaseIsStoredOnce) {
  project::Project p = SampleProject("/dev/app");
  p.Labels = {"Backend", "backend", "BACKEND", "api"};
  Upsert({p});
  EXPECT_EQ(Get(p.ID).Labels, (std::vector<std::string>{"api", "Backend"}));
}

// The middle project is left out of the second batch. Its project, git, label and collection rows
// go; the snapshot and the dependency keep naming its id.
TEST_F(ProjectsTest, AProjectMissingFromTheBatchIsRemovedWithEverythingOfItsOwn) {
  auto batch = SampleBatch(3);
  batch[1].Labels = {"weg"};
  Upsert(batch);
  const std::string gone = batch[1].ID;
  ASSERT_TRUE(store_.CreateCollection(kCtx, "Arbeit").has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, gone, 1).has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, batch[0].ID, 1).has_value());
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "Morgen", {gone}).has_value());
  ASSERT_TRUE(store_.SetDependency(kCtx, batch[0].ID, gone).has_value());

  Upsert({batch[0], batch[2]});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM git_cache"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_labels"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects WHERE id = '" + gone + "'"), 0);
  EXPECT_EQ(store_.ListCollections(kCtx).value()[0].ProjectIDs, std::vector<std::string>{batch[0].ID});
  EXPECT_EQ(store_.ListSnapshots(kCtx).value()[0].ProjectIDs, std::vector<std::string>{gone});
  EXPECT_EQ(store_.ListDependencies(kCtx).value().size(), 1u);
}

TEST_F(ProjectsTest, AnEmptyBatchRemovesEveryProjectAndKeepsTheUsersOtherData) {
  auto batch = SampleBatch(4);
  batch[0].Labels = {"a", "b"};
  Upsert(batch);
  ASSERT_TRUE(store_.CreateCollection(kCtx, "Arbeit").has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, batch[0].ID, 1).has_value());
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "Morgen", {batch[0].ID}).has_value());
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/x", "ignore").has_value());
  ASSERT_TRUE(store_.SetDependency(kCtx, batch[0].ID, batch[1].ID).has_value());
  ASSERT_TRUE(store_.AddEvent(kCtx, "info", "vorher").has_value());

  Upsert({});
  // Tables that hold data belonging to a project are emptied; the next loop lists those that keep
  // the single row written above.
  for (const char* table : {"projects", "git_cache", "project_labels", "project_collections"}) {
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  for (const char* table : {"collections", "snapshots", "scanner_rules", "project_dependencies", "events"}) {
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  }
}

TEST_F(ProjectsTest, ListingIsByNameInByteOrderThenByPath) {
  // The two web entries tie on name and are settled by path. Capitals come before small letters in
  // byte order, hence Beta and Zulu before alpha, and the Ä of Ärger starts with a byte above all
  // ASCII letters, which puts it last.
  std::vector<project::Project> batch = {
      SampleProject("/b/web", "web"),   SampleProject("/a/web", "web"),   SampleProject("/x/alpha", "alpha"),
      SampleProject("/x/Beta", "Beta"), SampleProject("/x/Zulu", "Zulu"), SampleProject("/x/Ärger", "Ärger"),
  };
  Upsert(batch);
  std::vector<std::string> paths;
  for (const auto& p : List()) paths.push_back(p.Path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/x/Beta", "/x/Zulu", "/x/alpha", "/a/web", "/b/web", "/x/Ärger"}));
}

TEST_F(ProjectsTest, GetProjectMatchesTheIdExactlyAndAnswersAsTheListing) {
  auto batch = SampleBatch(5);
  batch[2].Labels = {"eins", "Zwei"};
  batch[3].Git = project::GitInfo{};
  Upsert(batch);
  {
    // Labels of an id that is not in the catalogue are not listed anywhere.
    auto db = Raw();
    db.exec("INSERT INTO project_labels (project_id, label) VALUES ('stray', 'x')");
  }
  for (const auto& listed : List()) EXPECT_EQ(Get(listed.ID), listed);

  // The stored id starts with a small id:, so this one misses. An unknown id is a successful call
  // with an empty optional, not an error.
  auto upper = store_.GetProject(kCtx, "ID:/dev/p1");
  ASSERT_TRUE(upper.has_value());
  EXPECT_FALSE(upper->has_value());
  auto none = store_.GetProject(kCtx, "");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(ProjectsTest, OddStoredValuesReadLeniently) {
  Upsert({SampleProject("/dev/app")});
  {
    auto db = Raw();
    // A stored flag of 2 reads as false and 1 as true. Text that is no time reads as the zero
    // time, JSON null as an empty list, and spaces and escapes inside the JSON are accepted.
    db.exec(
        "UPDATE projects SET favorite = 2, primary_type = NULL, last_opened_at = 'gestern', "
        "last_modified_at = '2024-03-01T11:00:00.123+01:00', last_scanned_at = '', "
        "mise_tools_json = 'null', ports_json = ' [ 1 , -2 ] ', markers_json = '[\"a\\\"b\", \"\\u00e4\"]'");
    db.exec("UPDATE git_cache SET is_repo = 2, dirty = 1, ahead = -3");
  }
  const project::Project p = Get("id:/dev/app");
  EXPECT_FALSE(p.Favorite);
  EXPECT_EQ(p.PrimaryType, "");
  EXPECT_TRUE(p.LastOpenedAt.IsZero());
  // 11:00 at +01:00 is 10:00 UTC, which is 1709287200; the fraction is kept on reading, though the
  // store drops it on writing.
  EXPECT_EQ(p.LastModified, Time::FromUnix(1709287200, 123'000'000));
  EXPECT_TRUE(p.LastScannedAt.IsZero());
  EXPECT_TRUE(p.MiseTools.empty());
  EXPECT_EQ(p.Ports, (std::vector<int>{1, -2}));
  EXPECT_EQ(p.Markers, (std::vector<std::string>{"a\"b", "ä"}));
  EXPECT_FALSE(p.Git.IsRepo);
  EXPECT_TRUE(p.Git.Dirty);
  EXPECT_EQ(p.Git.Ahead, -3);

  // Without a git summary row the outer join gives NULLs: false, empty, 0, zero time.
  {
    auto db = Raw();
    db.exec("DELETE FROM git_cache");
  }
  EXPECT_EQ(Get("id:/dev/app").Git, project::GitInfo{});
}

TEST_F(ProjectsTest, SingleRowUpdatesStampTheRowAndIgnoreUnknownIds) {
  const project::Project p = SampleProject("/dev/app");
  Upsert({p});
  {
    auto db = Raw();
    db.exec("UPDATE projects SET updated_at = '2020-01-01T00:00:00Z'");
  }
  // An unknown id is no error for the three calls that follow, so the dump has to prove that they
  // touched nothing.
  const std::string before = Dump();
  ASSERT_TRUE(store_.SetFavorite(kCtx, "unknown", true).has_value());
  ASSERT_TRUE(store_.SetState(kCtx, "unknown", "archived").has_value());
  ASSERT_TRUE(store_.TouchProjectOpened(kCtx, "unknown").has_value());
  EXPECT_EQ(Dump(), before);

  ASSERT_TRUE(store_.SetFavorite(kCtx, p.ID, true).has_value());
  // SetState stores the text as given; no list of allowed states is checked at this level.
  ASSERT_TRUE(store_.SetState(kCtx, p.ID, "whatever the caller checked").has_value());
  ASSERT_TRUE(store_.TouchProjectOpened(kCtx, p.ID).has_value());
  const project::Project read = Get(p.ID);
  EXPECT_TRUE(read.Favorite);
  EXPECT_EQ(read.State, "whatever the caller checked");
  EXPECT_FALSE(read.LastOpenedAt.IsZero());
  EXPECT_LE(Time::Now().unix_seconds - read.LastOpenedAt.unix_seconds, 5);
  // The comparison yields 1 when both columns hold the same text, so opening a project also stamps
  // its row.
  EXPECT_EQ(Text("SELECT last_opened_at = updated_at FROM projects"), "1");

  ASSERT_TRUE(store_.SetFavorite(kCtx, p.ID, false).has_value());
  EXPECT_EQ(Text("SELECT favorite FROM projects"), "0");
}

// ---- Project metadata ----

TEST_F(ProjectsTest, MetadataReplacesDescriptionNotesAndLabelsTogether) {
  project::Project p = SampleProject("/dev/app");
  p.Labels = {"alt"};
  Upsert({p});
  // Labels arrive as one comma-separated text. Each part is trimmed, the blank one is dropped, and
  // GO is a repeat of Go, so six parts leave four labels.
  ASSERT_TRUE(
      store_.SetProjectMetadata(kCtx, p.ID, "  Beschreibung  ", "\tNotizen\n", "Go, ,web,GO, Größe ,🚀")
          .has_value());
  project::Project read = Get(p.ID);
  EXPECT_EQ(read.Description, "Beschreibung");
  EXPECT_EQ(read.Notes, "Notizen");
  EXPECT_EQ(read.Labels, (std::vector<std::string>{"Go", "Größe", "web", "🚀"}));

  ASSERT_TRUE(store_.SetProjectMetadata(kCtx, p.ID, "", "", "").has_value());
  read = Get(p.ID);
  EXPECT_EQ(read.Description, "");
  EXPECT_TRUE(read.Labels.empty());
}

TEST_F(ProjectsTest, MetadataLengthsAreCountedInCharacters) {
  const project::Project p = SampleProject("/dev/app");
  Upsert({p});
  auto repeat = [](std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Case {
    std::string description;
    std::string notes;
    bool accepted;
  };
  // The limits are 500 characters for the description and 5000 for the notes. 500 times ä is 1000
  // bytes and still passes, as do 500 emoji of four bytes each, while one character more is
  // refused.
  const Case cases[] = {
      {repeat("ä", 500), "", true},
      {repeat("😀", 500), repeat("ö", 5000), true},
      {repeat("ü", 501), "", false},
      {"", repeat("🍏", 5001), false},
      {" " + repeat("x", 500) + " ", "", false},  // counted before trimming
  };
  for (const Case& c : cases) {
    auto done = store_.SetProjectMetadata(kCtx, p.ID, c.description, c.notes, "");
    EXPECT_EQ(done.has_value(), c.accepted) << c.description.size() << "/" << c.notes.size();
    if (!c.accepted) {
      EXPECT_EQ(done.error().Message(), "project metadata is too long");
    } else {
      EXPECT_EQ(Get(p.ID).Description, c.description);
    }
  }
}

TEST_F(ProjectsTest, MetadataForAnUnknownProjectFailsAndChangesNothing) {
  project::Project p = SampleProject("/dev/app");
  p.Labels = {"bleibt"};
  Upsert({p});
  {
    // Labels may exist for an id without row; a failed update must leave them too.
    auto db = Raw();
    db.exec("INSERT INTO project_labels (project_id, label) VALUES ('ghost', 'alt')");
  }
  const std::string before = Dump();
  auto done = store_.SetProjectMetadata(kCtx, "ghost", "d", "n", "neu");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "project not found");
  EXPECT_TRUE(done.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectsTest, AFailedLabelWriteRollsTheMetadataBack) {
  project::Project p = SampleProject("/dev/app");
  p.Labels = {"alt"};
  p.Description = "vorher";
  Upsert({p});
  {
    auto db = Raw();
    // Only one of the two labels is refused, so the new description and the label neu would show
    // up in the dump if any part of the call had stayed.
    db.exec(
        "CREATE TRIGGER refuse_label BEFORE INSERT ON project_labels WHEN NEW.label = 'verboten' "
        "BEGIN SELECT RAISE(ABORT, 'label refused'); END");
  }
  const std::string before = Dump();
  auto done = store_.SetProjectMetadata(kCtx, p.ID, "nachher", "", "neu,verboten");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "label refused");
  EXPECT_EQ(Dump(), before);
}

// ---- Keeping the user's fields across a rescan ----

TEST_F(ProjectsTest, StoredUserFieldsWinWhenAskedFor) {
  project::Project kept = SampleProject("/dev/app");
  Upsert({kept});
  ASSERT_TRUE(store_.SetFavorite(kCtx, kept.ID, true).has_value());
  ASSERT_TRUE(store_.SetState(kCtx, kept.ID, "archived").has_value());
  ASSERT_TRUE(store_.SetProjectMetadata(kCtx, kept.ID, "neu", "notiz", "x,y").has_value());
  ASSERT_TRUE(store_.TouchProjectOpened(kCtx, kept.ID).has_value());
  const project::Project edited = Get(kept.ID);

  // A rescan that read the project before the edits and found a new one.
  project::Project rescanned = kept;
  rescanned.Git.Branch = "feature";
  project::Project fresh = SampleProject("/dev/new");
  fresh.State = "paused";
  fresh.Labels = {"start"};
  // The rescanned record still has the values from before the edits. In this mode they lose
  // against the stored row, while scan results such as the branch are taken from the record.
  Upsert({rescanned, fresh}, UserFields::kFromStoredRows);

  const project::Project after = Get(kept.ID);
  EXPECT_EQ(after.Git.Branch, "feature");
  EXPECT_TRUE(after.Favorite);
  EXPECT_EQ(after.State, "archived");
  EXPECT_EQ(after.Description, "neu");
  EXPECT_EQ(after.Notes, "notiz");
  EXPECT_EQ(after.Labels, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(after.LastOpenedAt, edited.LastOpenedAt);

  // No row was stored at this path before, so the record's own state and labels are used.
  const project::Project added = Get(fresh.ID);
  EXPECT_EQ(added.State, "paused");
  EXPECT_EQ(added.Labels, std::vector<std::string>{"start"});

  // The default mode writes what the records carry.
  Upsert({rescanned, fresh});
  // The same stale record now overwrites the edits, which is why a rescan has to ask for the
  // stored fields.
  EXPECT_FALSE(Get(kept.ID).Favorite);
  EXPECT_TRUE(Get(kept.ID).Labels.empty());
}

// ---- Scale ----

TEST_F(ProjectsTest, ACatalogueBeyondTheBoundParameterLimitUpsertsAndPrunes) {
  // These are more ids than one SQLite statement takes parameters by default, 32766, so a prune
  // that bound each kept id in a single statement would fail here.
  auto batch = SampleBatch(40'000);
  Upsert(batch);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 40'000);
  // Paths count from 0, so element 123 is /dev/p123, the one project the prune must find among the
  // 40,000.
  batch.erase(batch.begin() + 123);
  Upsert(batch);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 39'999);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM git_cache"), 39'999);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects WHERE path = '/dev/p123'"), 0);
}

// ---- Failures ----

TEST_F(ProjectsTest, AFailureInTheMiddleOfAnUpsertLeavesTheDatabaseAsItWas) {
  auto first = SampleBatch(10);
  first[0].Labels = {"a"};
  Upsert(first);
  ASSERT_TRUE(store_.CreateCollection(kCtx, "Arbeit").has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, first[9].ID, 1).has_value());
  const std::string before = Dump();

  // The new batch changes the first projects, drops the last ones, and then carries a
  // second record for an existing path under another id.
  auto second = SampleBatch(5);
  for (auto& p : second) {
    p.Name = "changed";
    p.Labels = {"b"};
  }
  // The id is new, so ON CONFLICT(id) does not apply, and the insert runs into the UNIQUE path of
  // the stored /dev/p3. The record for /dev/later comes after the clash and is never reached.
  project::Project clash = SampleProject("/dev/p3");
  clash.ID = "other-id";
  second.push_back(clash);
  second.push_back(SampleProject("/dev/later"));
  auto done = store_.UpsertProjects(kCtx, second);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "upsert project /dev/p3: UNIQUE constraint failed: projects.path");
  EXPECT_TRUE(done.error().Is(ErrorKind::Conflict));
  EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectsTest, EveryFailingStepOfTheUpsertRollsBack) {
  Upsert(SampleBatch(4));
  const std::string before = Dump();
  struct Case {
    std::string trigger;
    std::string message;
  };
  // Each trigger stops one step of the upsert, and the expected message names the step that was
  // reached.
  const Case cases[] = {
      {"BEFORE INSERT ON git_cache WHEN NEW.project_id = 'id:/dev/p2'", "upsert git cache /dev/p2: refused"},
      {"BEFORE DELETE ON project_labels WHEN OLD.project_id = 'id:/dev/p1'",
       "clear labels for /dev/p1: refused"},
      {"BEFORE INSERT ON project_labels WHEN NEW.label = 'bad'", "store label for /dev/p1: refused"},
      {"BEFORE DELETE ON project_collections", "prune project collections: refused"},
      {"BEFORE DELETE ON project_labels WHEN OLD.project_id = 'id:/dev/p3'", "prune project labels: refused"},
      {"BEFORE DELETE ON git_cache", "prune git cache: refused"},
      {"BEFORE DELETE ON projects", "prune projects: refused"},
  };
  for (const Case& c : cases) {
    {
      auto db = Raw();
      db.exec("CREATE TRIGGER refuse " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
      // The delete triggers fire only when there is a row to delete. The label of p1 lets the
      // clearing fail, and the label and collection entry of p3 do the same for the prune, since
      // p3 is missing from the batch of three.
      db.exec("INSERT INTO project_labels VALUES ('id:/dev/p1', 'keep')");
      db.exec("INSERT INTO project_labels VALUES ('id:/dev/p3', 'keep')");
      db.exec("INSERT INTO project_collections VALUES ('id:/dev/p3', 1)");
    }
    const std::string with_extras = Dump();
    auto batch = SampleBatch(3);
    batch[1].Labels = {"ok", "bad"};
    auto done = store_.UpsertProjects(kCtx, batch);
    ASSERT_FALSE(done.has_value()) << c.trigger;
    EXPECT_EQ(done.error().Message(), c.message);
    EXPECT_EQ(Dump(), with_extras) << c.trigger;
    // Takes the trigger and the planted rows away again, so that each case starts from the four
    // plain projects; the comparison after the loop proves it.
    auto db = Raw();
    db.exec("DROP TRIGGER refuse");
    db.exec("DELETE FROM project_labels WHERE label = 'keep'");
    db.exec("DELETE FROM project_collections");
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectsTest, AnEmptyBatchFailingToClearRollsBack) {
  Upsert(SampleBatch(2));
  {
    auto db = Raw();
    db.exec("CREATE TRIGGER refuse BEFORE DELETE ON git_cache BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const std::string before = Dump();
  auto done = store_.UpsertProjects(kCtx, {});
  ASSERT_FALSE(done.has_value());
  // An empty batch clears whole tables instead of pruning by id, which the message shows: clear
  // git_cache here, prune git cache in the test above.
  EXPECT_EQ(done.error().Message(), "clear git_cache: refused");
  EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectsTest, AListWithABadRowFailsAsAWhole) {
  Upsert(SampleBatch(3));
  {
    auto db = Raw();
    // 1.5 is valid JSON but no integer, and kaputt is no JSON at all. The listing stops at the
    // first bad row, so only p1 is reported.
    db.exec("UPDATE projects SET ports_json = '[1.5]' WHERE id = 'id:/dev/p1'");
    db.exec("UPDATE projects SET compose_files_json = 'kaputt' WHERE id = 'id:/dev/p2'");
  }
  auto listed = store_.ListProjects(kCtx);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "decode ports for /dev/p1: cannot decode number into integer");

  // A single lookup decodes only its own row, so the damage in p1 does not matter here. Only the
  // start of the message is compared, because the rest is the decoder's own wording.
  auto one = store_.GetProject(kCtx, "id:/dev/p2");
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error().Message().starts_with("decode compose files for /dev/p2: "))
      << one.error().Message();
}

}  // namespace
}  // namespace orvane::storage
