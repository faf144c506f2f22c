/*
 * Checks how a Store opens, migrates and refuses database files, how the absent store answers, and
 * what an ended context does. Several opening tests run Store::Open on a path in a temporary
 * directory, close the store and then read the file through a plain SQLite connection, so they
 * judge what is on disk and not what the store reports. Old or odd files are prepared through such
 * a connection before Open sees them. Failures are compared by message, whose prefix names the
 * step that failed, such as the directory, the schema or the migration.
 */
#include "storage/store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "storage/test_util.h"

namespace orvane::storage {
namespace {

using testing::kCtx;
using testing::SampleBatch;
using testing::SampleProject;

std::vector<std::string> Columns(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> names;
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.executeStep()) names.push_back(info.getColumn(0).getString());
  return names;
}

// On a fresh file the rowid order is the order of creation. The name filter drops SQLite's
// internal tables, such as the sqlite_sequence table that AUTOINCREMENT brings along.
std::vector<std::string> Tables(SQLite::Database& db) {
  std::vector<std::string> names;
  SQLite::Statement list(
      db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
  while (list.executeStep()) names.push_back(list.getColumn(0).getString());
  return names;
}

TEST(StoreOpenTest, CreatesMissingDirectoriesAndTheWholeSchema) {
  orvane::testing::TempDir dir;
  const std::string db_path = dir.Path("a/b/c/orvane.db");
  auto store = Store::Open(db_path);
  ASSERT_TRUE(store.has_value()) << store.error().Message();
  EXPECT_TRUE(store->Available());
  ASSERT_TRUE(store->Close().has_value());

  auto created = fs::Stat(dir.Path("a/b/c"));
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->is_dir);
  // The mask leaves only the permission bits of the mode.
  EXPECT_EQ(created->mode & 0777, 0755u);

  // A read-only open does not create a missing file, so this also proves that the database was
  // written at the given path.
  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  EXPECT_EQ(Tables(db), (std::vector<std::string>{"projects", "git_cache", "collections",
                                                  "project_collections", "project_labels", "snapshots",
                                                  "scanner_rules", "project_dependencies", "events"}));
  // This order holds for a new file. SQLite appends added columns at the end, so a migrated table
  // has the same columns in another order.
  EXPECT_EQ(Columns(db, "projects"), (std::vector<std::string>{"id",
                                                               "name",
                                                               "root_name",
                                                               "path",
                                                               "primary_type",
                                                               "state",
                                                               "favorite",
                                                               "description",
                                                               "notes",
                                                               "last_opened_at",
                                                               "mise_tools_json",
                                                               "ports_json",
                                                               "compose_files_json",
                                                               "todo_path",
                                                               "readme_path",
                                                               "markers_json",
                                                               "last_modified_at",
                                                               "last_scanned_at",
                                                               "created_at",
                                                               "updated_at"}));
  EXPECT_EQ(Columns(db, "collections"),
            (std::vector<std::string>{"id", "name", "color", "sort_order", "created_at"}));
  // WAL mode is stored in the database file, which is why a second connection can see that Open
  // switched to it.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST(StoreOpenTest, OpeningACurrentDatabaseAgainChangesNothing) {
  orvane::testing::TempDir dir;
  const std::string db_path = dir.Path("orvane.db");
  {
    auto store = Store::Open(db_path);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(store->UpsertProjects(kCtx, SampleBatch(3)).has_value());
    ASSERT_TRUE(store->CreateCollection(kCtx, "Arbeit").has_value());
    ASSERT_TRUE(store->Close().has_value());
  }
  std::string schema_before;
  {
    SQLite::Database db(db_path, SQLite::OPEN_READONLY);
    // Adding a column rewrites the stored CREATE text of its table, so comparing the joined texts
    // catches a repeated migration as well as a new table or index.
    schema_before = db.execAndGet("SELECT group_concat(sql, ';') FROM sqlite_master").getString();
  }
  // The second round opens a file that has already been reopened once, so a change that only shows
  // on the next start is caught too.
  for (int i = 0; i < 2; ++i) {
    auto store = Store::Open(db_path);
    ASSERT_TRUE(store.has_value()) << store.error().Message();
    auto projects = store->ListProjects(kCtx);
    ASSERT_TRUE(projects.has_value());
    EXPECT_EQ(projects->size(), 3u);
    ASSERT_TRUE(store->Close().has_value());
  }
  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT group_concat(sql, ';') FROM sqlite_master").getString(), schema_before);
}

// A database written before the columns of the migrations existed: every missing
// column is added with its default and the old rows read back with it.
TEST(StoreOpenTest, MigratesADatabaseFromBeforeTheAddedColumns) {
  orvane::testing::TempDir dir;
  const std::string db_path = dir.Path("old.db");
  {
    SQLite::Database db(db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Lacks six of today's columns: description, notes, last_opened_at, mise_tools_json,
    // ports_json and compose_files_json. The collections table below lacks color and sort_order,
    // and git_cache does not exist at all.
    db.exec(
        "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, root_name TEXT NOT NULL, "
        "path TEXT NOT NULL UNIQUE, primary_type TEXT, state TEXT NOT NULL DEFAULT 'active', "
        "favorite INTEGER NOT NULL DEFAULT 0, todo_path TEXT, readme_path TEXT, "
        "markers_json TEXT NOT NULL DEFAULT '[]', last_modified_at TEXT, last_scanned_at TEXT, "
        "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec(
        "CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL COLLATE NOCASE UNIQUE, created_at TEXT NOT NULL)");
    // State and favorite differ from their column defaults ('active' and 0), so a migration that
    // reset old values would be noticed.
    db.exec(
        "INSERT INTO projects (id, name, root_name, path, primary_type, state, favorite, markers_json, "
        "last_scanned_at, created_at, updated_at) VALUES ('p1', 'app', 'dev', '/dev/app', 'go', 'paused', 1, "
        "'[\"go.mod\"]', '2024-03-01T10:00:00Z', '2024-03-01T10:00:00Z', '2024-03-01T10:00:00Z')");
    // Beta goes in first and gets the lower id, and a byte-wise comparison also puts 'B' before
    // 'a'. Only sorting by name without regard to case lists alpha first.
    db.exec("INSERT INTO collections (name, created_at) VALUES ('Beta', '2024-03-01T10:00:00Z')");
    db.exec("INSERT INTO collections (name, created_at) VALUES ('alpha', '2024-03-01T10:00:00Z')");
  }
  auto store = Store::Open(db_path);
  ASSERT_TRUE(store.has_value()) << store.error().Message();

  auto projects = store->ListProjects(kCtx);
  ASSERT_TRUE(projects.has_value()) << projects.error().Message();
  ASSERT_EQ(projects->size(), 1u);
  const project::Project& p = projects->front();
  EXPECT_EQ(p.State, "paused");
  EXPECT_TRUE(p.Favorite);
  EXPECT_EQ(p.Markers, std::vector<std::string>{"go.mod"});
  EXPECT_TRUE(p.MiseTools.empty());
  EXPECT_TRUE(p.Ports.empty());
  EXPECT_TRUE(p.ComposeFiles.empty());
  // Missing text reads back as an empty string, and a missing time below as the zero time, so
  // callers see no NULL.
  EXPECT_EQ(p.Description, "");
  EXPECT_EQ(p.Notes, "");
  EXPECT_TRUE(p.LastOpenedAt.IsZero());
  // 1709287200 is 2024-03-01T10:00:00Z, the text stored in the old row, in Unix seconds.
  EXPECT_EQ(p.LastScannedAt, Time::FromUnix(1709287200));
  EXPECT_FALSE(p.Git.IsRepo);  // no git_cache row yet

  auto collections = store->ListCollections(kCtx);
  ASSERT_TRUE(collections.has_value());
  ASSERT_EQ(collections->size(), 2u);
  EXPECT_EQ((*collections)[0].Name, "alpha");  // equal sort_order 0: by name ignoring case
  EXPECT_EQ((*collections)[0].Color, "#38bdf8");
  EXPECT_EQ((*collections)[0].SortOrder, 0);
  EXPECT_EQ((*collections)[1].Name, "Beta");
  ASSERT_TRUE(store->Close().has_value());

  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  // In SQL, joining with || gives NULL as soon as one part is NULL, so this result proves that
  // each of the three columns holds '[]'.
  EXPECT_EQ(
      db.execAndGet("SELECT mise_tools_json || ports_json || compose_files_json FROM projects").getString(),
      "[][][]");
  EXPECT_TRUE(db.execAndGet("SELECT last_opened_at FROM projects").isNull());
}

// An empty path is no error: Open succeeds with a store that has no database behind it. Callers
// have to ask Available() to tell the two apart.
TEST(StoreOpenTest, EmptyPathGivesTheAbsentStore) {
  auto store = Store::Open("");
  ASSERT_TRUE(store.has_value());
  EXPECT_FALSE(store->Available());
  EXPECT_TRUE(store->Close().has_value());
}

TEST(StoreOpenTest, FileNamesThatLookLikeUrisAreFiles) {
  orvane::testing::TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  // The name must begin with "file:" to look like a URI, so it has to be relative, and the working
  // directory decides where the file lands.
  std::filesystem::current_path(dir.path());
  auto store = Store::Open("file:odd.db?mode=ro");
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // whole process in the temporary directory.
  std::filesystem::current_path(before);
  ASSERT_TRUE(store.has_value()) << store.error().Message();
  ASSERT_TRUE(store->Close().has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.Path("file:odd.db?mode=ro")));
}

// ---- Failures while opening ----

TEST(StoreOpenFailureTest, DirectoryThatCannotBeCreated) {
  orvane::testing::TempDir dir;
  // A regular file stands where a directory is needed, which makes creation fail whatever rights
  // the user has.
  const std::string file = dir.WriteFile("blocker", "x");
  auto store = Store::Open(file + "/sub/orvane.db");
  ASSERT_FALSE(store.has_value());
  // Only the prefix is compared, because the rest describes the failure in the file system.
  EXPECT_TRUE(store.error().Message().starts_with("create database directory: ")) << store.error().Message();
}

TEST(StoreOpenFailureTest, FileThatIsNoDatabase) {
  orvane::testing::TempDir dir;
  // The content must not be empty, since SQLite accepts an empty file as a new database. SQLite
  // reads the header only on first use, so the error appears in the schema step and not when the
  // file is opened.
  const std::string file = dir.WriteFile("orvane.db", std::string(4096, 'x'));
  auto store = Store::Open(file);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().Message(), "init schema: file is not a database");
}

TEST(StoreOpenFailureTest, MigrationFailingForAnotherReasonStopsTheStart) {
  orvane::testing::TempDir dir;
  const std::string db_path = dir.Path("orvane.db");
  {
    SQLite::Database db(db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The view takes the name of the projects table but has just the column id. The schema step
    // gets past it, and the migration then fails because SQLite cannot add columns to a view.
    db.exec("CREATE VIEW projects AS SELECT 1 AS id");
  }
  auto store = Store::Open(db_path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().Message(), "migrate schema: Cannot add a column to a view");
}

TEST(StoreOpenFailureTest, OperationsAfterCloseFail) {
  orvane::testing::TempDir dir;
  auto store = Store::Open(dir.Path("orvane.db"));
  ASSERT_TRUE(store.has_value());
  // Copies share one database: closing the original also closes it for a copy taken earlier, and
  // the copy reports an error instead of using a closed connection.
  Store copy = *store;
  ASSERT_TRUE(store->Close().has_value());
  auto listed = copy.ListProjects(kCtx);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "query projects: database is closed");
}

// ---- The absent store ----

TEST(AbsentStoreTest, ListingsAreEmptyAndLookupsFindNothing) {
  // A default-constructed Store is the absent store; no Open is needed.
  const Store store;
  EXPECT_TRUE(store.ListProjects(kCtx).value().empty());
  // Two layers are checked: the call itself succeeds, and the optional record inside is empty. Not
  // finding something is not an error.
  EXPECT_FALSE(store.GetProject(kCtx, "x").value().has_value());
  EXPECT_TRUE(store.ListCollections(kCtx).value().empty());
  EXPECT_TRUE(store.ListSnapshots(kCtx).value().empty());
  EXPECT_FALSE(store.GetSnapshot(kCtx, 1).value().has_value());
  EXPECT_TRUE(store.ListScannerRules(kCtx).value().empty());
  EXPECT_TRUE(store.ListDependencies(kCtx).value().empty());
  EXPECT_TRUE(store.ListEvents(kCtx, 50).value().empty());
}

// These calls report success although nothing is stored, so their status alone does not tell a
// caller that a change was kept.
TEST(AbsentStoreTest, FlagUpdatesAndTheUpsertSucceedWithoutWriting) {
  const Store store;
  EXPECT_TRUE(store.UpsertProjects(kCtx, SampleBatch(2)).has_value());
  EXPECT_TRUE(store.SetFavorite(kCtx, "x", true).has_value());
  EXPECT_TRUE(store.SetState(kCtx, "x", "paused").has_value());
  EXPECT_TRUE(store.TouchProjectOpened(kCtx, "x").has_value());
  EXPECT_TRUE(store.MoveCollection(kCtx, 1, 1).has_value());
}

TEST(AbsentStoreTest, OtherWritesFailWithStorageUnavailable) {
  const Store store;
  // The calls all run while the list is built, before the first check. The index in a failure
  // message is the position here, counted from 0, so operation 3 is DeleteCollection.
  const std::vector<Status> results = {
      store.SetProjectMetadata(kCtx, "x", "d", "n", "a,b"),
      store.CreateCollection(kCtx, "Arbeit"),
      store.UpdateCollection(kCtx, 1, "Arbeit", "#ffffff"),
      store.DeleteCollection(kCtx, 1),
      store.AssignProjectCollection(kCtx, "x", 1),
      store.CreateSnapshot(kCtx, "Morgen", {"x"}),
      store.DeleteSnapshot(kCtx, 1),
      store.SetScannerRule(kCtx, "/dev/x", "ignore"),
      store.DeleteScannerRule(kCtx, "/dev/x"),
      store.SetDependency(kCtx, "a", "b"),
      store.DeleteDependency(kCtx, "a", "b"),
      store.AddEvent(kCtx, "info", "hello"),
  };
  for (size_t i = 0; i < results.size(); ++i) {
    // An ASSERT, because the next lines read the error, which a successful result does not have.
    ASSERT_FALSE(results[i].has_value()) << "operation " << i;
    EXPECT_EQ(results[i].error().Message(), "storage unavailable") << "operation " << i;
    EXPECT_TRUE(results[i].error().Is(ErrorKind::Unavailable));
  }
}

// ---- Cancellation ----

class CancelledContextTest : public testing::StoreTest {};

// The fixture supplies a working, open store, so the ended context is the only cause of these
// failures.
TEST_F(CancelledContextTest, AnEndedContextFailsBeforeTouchingTheDatabase) {
  // A context of its own is cancelled here, because kCtx is shared by the other tests.
  const Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto upsert = store_.UpsertProjects(cancelled, SampleBatch(1));
  ASSERT_FALSE(upsert.has_value());
  EXPECT_EQ(upsert.error().Message(), "begin tx: context canceled");
  EXPECT_TRUE(upsert.error().Is(ErrorKind::Canceled));
  // Count reads through a separate connection, so it sees what was committed to the file.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 0);

  auto listed = store_.ListProjects(cancelled);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "query projects: context canceled");

  auto event = store_.AddEvent(cancelled, "info", "x");
  ASSERT_FALSE(event.has_value());
  // AddEvent passes the context's error on without a prefix, unlike the two calls above.
  EXPECT_EQ(event.error().Message(), "context canceled");
}

}  // namespace
}  // namespace orvane::storage
