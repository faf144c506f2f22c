// UpsertProjects: the write that ends every rescan, with the removal of the projects
// that were not found again.
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/prune.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

// created_at is inserted but absent from the update list, so a project keeps its first creation
// time through later upserts. Only a repeated id turns into an update; another id with an already
// stored path still fails on the UNIQUE path. UpsertOne fills the twenty placeholders in this
// column order.
constexpr const char* kUpsertProject =
    "INSERT INTO projects (id, name, root_name, path, primary_type, state, favorite, description, notes, "
    "last_opened_at, mise_tools_json, ports_json, compose_files_json, todo_path, readme_path, markers_json, "
    "last_modified_at, last_scanned_at, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, root_name = excluded.root_name, path = "
    "excluded.path, "
    "primary_type = excluded.primary_type, state = excluded.state, favorite = excluded.favorite, "
    "description = excluded.description, notes = excluded.notes, last_opened_at = excluded.last_opened_at, "
    "mise_tools_json = excluded.mise_tools_json, ports_json = excluded.ports_json, "
    "compose_files_json = excluded.compose_files_json, todo_path = excluded.todo_path, "
    "readme_path = excluded.readme_path, markers_json = excluded.markers_json, "
    "last_modified_at = excluded.last_modified_at, last_scanned_at = excluded.last_scanned_at, "
    "updated_at = excluded.updated_at";

constexpr const char* kUpsertGitCache =
    "INSERT INTO git_cache (project_id, is_repo, branch, dirty, ahead, behind, last_commit_hash, "
    "last_commit_subject, last_commit_at, last_commit_offset, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?) "
    "ON CONFLICT(project_id) DO UPDATE SET is_repo = excluded.is_repo, branch = excluded.branch, "
    "dirty = excluded.dirty, ahead = excluded.ahead, behind = excluded.behind, "
    "last_commit_hash = excluded.last_commit_hash, last_commit_subject = excluded.last_commit_subject, "
    "last_commit_at = excluded.last_commit_at, last_commit_offset = excluded.last_commit_offset, "
    "updated_at = excluded.updated_at";

constexpr const char* kStoredUserFields =
    "SELECT id, state, favorite, description, notes, last_opened_at FROM projects WHERE path = ?";
// Row order is the order of insertion, so labels that are read, cleared and stored again go back
// in the same sequence.
constexpr const char* kStoredLabels = "SELECT label FROM project_labels WHERE project_id = ? ORDER BY rowid";
constexpr const char* kClearLabels = "DELETE FROM project_labels WHERE project_id = ?";
// A label that the table already holds for the project is skipped, not reported. ASCII case is
// ignored there, so of Backend, backend and BACKEND only the first is stored.
constexpr const char* kStoreLabel = "INSERT OR IGNORE INTO project_labels (project_id, label) VALUES (?, ?)";

// The user fields as they are written. Values copied from a stored row are kept
// exactly as stored (a favourite flag of 2 stays 2, an odd time text stays as it is).
struct UserValues {
  std::string state;
  int64_t favorite = 0;
  std::string description;
  std::string notes;
  std::optional<std::string> last_opened_at;
  std::vector<std::string> labels;
};

// The commit time's own UTC offset; none when there is no commit time.
std::optional<int64_t> commitOffset(const Time& committed) {
  // Ties the two columns together: last_commit_offset is NULL exactly when last_commit_at is.
  if (!internal::nullableTime(committed)) return std::nullopt;
  return committed.offset_seconds;
}

UserValues FromRecord(const project::Project& p) {
  return UserValues{
      p.State, p.Favorite ? 1 : 0, p.Description, p.Notes, internal::nullableTime(p.LastOpenedAt), p.Labels};
}

// A statement prepared on first use and reused for every record of the batch.
class Reusable {
 public:
  explicit Reusable(const char* sql) : sql_(sql) {}
  // Each call hands out the same statement, so asking again ends the result of the previous use.
  // The reset makes it bindable again, even after a select that was left on a row, and clearing
  // the bindings keeps a value of the last record from slipping into the next.
  SQLite::Statement& Fresh(SQLite::Database& db) {
    if (!stmt_) {
      stmt_.emplace(db, sql_);
    } else {
      stmt_->reset();
      stmt_->clearBindings();
    }
    return *stmt_;
  }

 private:
  const char* sql_;
  std::optional<SQLite::Statement> stmt_;
};

struct BatchStatements {
  Reusable upsert_project{kUpsertProject};
  Reusable upsert_git{kUpsertGitCache};
  Reusable stored_user_fields{kStoredUserFields};
  Reusable stored_labels{kStoredLabels};
  Reusable clear_labels{kClearLabels};
  Reusable store_label{kStoreLabel};
};

// Replaces values with the user fields of the stored row at the same path, when one
// exists.
Status TakeStoredUserFields(Connection& conn, BatchStatements& stmts, const std::string& path,
                            UserValues& values) {
  return conn.Run([&] {
    auto& select = stmts.stored_user_fields.Fresh(conn.db());
    BindAll(select, path);
    // No stored row means a path new to the catalogue, which keeps the values of its record.
    if (!select.executeStep()) return;
    const std::string stored_id = ColumnText(select.getColumn(0));
    values.state = ColumnText(select.getColumn(1));
    values.favorite = ColumnInt(select.getColumn(2));
    values.description = ColumnText(select.getColumn(3));
    values.notes = ColumnText(select.getColumn(4));
    // NULL is kept apart from empty text, since ColumnText alone would turn the NULL of a never
    // opened project into an empty string.
    values.last_opened_at =
        select.isColumnNull(5) ? std::nullopt : std::optional<std::string>(ColumnText(select.getColumn(5)));
    // Stored labels replace those of the record and are not merged with them, also when the stored
    // row has none.
    values.labels.clear();
    auto& labels = stmts.stored_labels.Fresh(conn.db());
    BindAll(labels, stored_id);
    while (labels.executeStep()) values.labels.push_back(ColumnText(labels.getColumn(0)));
  });
}

// Writes one project in a fixed order: encode the lists, settle the user fields, then project row,
// git row and labels. It opens no transaction; a failure after the first write is undone only
// because the caller then never commits.
Status UpsertOne(Connection& conn, BatchStatements& stmts, const project::Project& p, UserFields user_fields,
                 const std::string& now) {
  const std::string markers = TRY_WRAP(EncodeTextList(p.Markers), "marshal markers for " + p.Path);
  const std::string mise_tools = TRY_WRAP(EncodeTextList(p.MiseTools), "marshal mise tools for " + p.Path);
  const std::string ports = TRY_WRAP(EncodeIntList(p.Ports), "marshal ports for " + p.Path);
  const std::string compose_files =
      TRY_WRAP(EncodeTextList(p.ComposeFiles), "marshal compose files for " + p.Path);

  UserValues user = FromRecord(p);
  // Has to come before the writes below, which overwrite the stored fields and delete the stored
  // labels.
  if (user_fields == UserFields::kFromStoredRows) {
    TRY_WRAP(TakeStoredUserFields(conn, stmts, p.Path, user), "read stored user fields for " + p.Path);
  }

  TRY_WRAP(conn.Run([&] {
    auto& stmt = stmts.upsert_project.Fresh(conn.db());
    BindAll(stmt, p.ID, p.Name, p.RootName, p.Path, p.PrimaryType, user.state, user.favorite,
            user.description, user.notes, user.last_opened_at, mise_tools, ports, compose_files,
            internal::nullIfEmpty(p.TodoPath), internal::nullIfEmpty(p.ReadmePath), markers,
            internal::nullableTime(p.LastModified), internal::nullableTime(p.LastScannedAt), now, now);
    stmt.exec();
  }),
           "upsert project " + p.Path);

  const project::GitInfo& git = p.Git;
  TRY_WRAP(conn.Run([&] {
    auto& stmt = stmts.upsert_git.Fresh(conn.db());
    BindAll(stmt, p.ID, git.IsRepo, internal::nullIfEmpty(git.Branch), git.Dirty, git.Ahead, git.Behind,
            internal::nullIfEmpty(git.LastCommitHash), internal::nullIfEmpty(git.LastCommitSubject),
            internal::nullableTime(git.LastCommitAt), commitOffset(git.LastCommitAt), now);
    stmt.exec();
  }),
           "upsert git cache " + p.Path);

  TRY_WRAP(conn.Run([&] {
    auto& stmt = stmts.clear_labels.Fresh(conn.db());
    BindAll(stmt, p.ID);
    stmt.exec();
  }),
           "clear labels for " + p.Path);
  // One Run spans the loop, so a failure at any label ends it with the same message, which names
  // the path and not the label.
  TRY_WRAP(conn.Run([&] {
    for (const std::string& label : user.labels) {
      auto& stmt = stmts.store_label.Fresh(conn.db());
      BindAll(stmt, p.ID, label);
      stmt.exec();
    }
  }),
           "store label for " + p.Path);
  return Ok();
}

}  // namespace

// Makes the catalogue equal to the batch in one transaction: the records are written, then
// projects whose id is not among them are removed. An empty batch therefore removes every project.
// An early return on an error leaves the transaction uncommitted and the database as it was.
Status Store::UpsertProjects(const Context& ctx, const std::vector<project::Project>& projects,
                             UserFields user_fields) const {
  if (pool_ == nullptr) return Ok();
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "begin tx");
  auto tx = TRY_WRAP(WriteTransaction::Begin(*conn), "begin tx");
  // Taken once, so the rows written for this batch carry the same stamp, and a new project starts
  // with created_at equal to updated_at.
  const std::string now = NowText();

  std::vector<std::string_view> kept_ids;
  kept_ids.reserve(projects.size());
  {
    // The block ends the prepared statements before the prune and the commit, including a select
    // left on its row by TakeStoredUserFields.
    BatchStatements stmts;
    for (const project::Project& p : projects) {
      // Checked before each record, so a context that ends midway stops the batch between two
      // projects.
      TRY_WRAP(ctx.Err(), "upsert project " + p.Path);
      TRY(UpsertOne(*conn, stmts, p, user_fields, now));
      kept_ids.push_back(p.ID);
    }
  }
  // Runs when kept_ids is complete; with a partial list it would remove projects that are still in
  // the batch.
  TRY(pruneMissing(*conn, kept_ids));
  TRY_WRAP(tx.Commit(), "commit tx");
  return Ok();
}

}  // namespace orvane::storage
