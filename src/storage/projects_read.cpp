// ListProjects and GetProject: project rows with their git summary and labels.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

// Both project lookups append their own tail to this text, so it ends right after the join. The
// LEFT JOIN keeps a project without a git_cache row, whose g columns then arrive as NULL. A column
// added here needs its enumerator at the same place in Col.
constexpr std::string_view kSelectProjects =
    "SELECT p.id, p.name, p.root_name, p.path, p.primary_type, p.state, p.favorite, p.description, p.notes, "
    "p.last_opened_at, p.mise_tools_json, p.ports_json, p.compose_files_json, p.todo_path, p.readme_path, "
    "p.markers_json, p.last_modified_at, p.last_scanned_at, g.is_repo, g.branch, g.dirty, g.ahead, g.behind, "
    "g.last_commit_hash, g.last_commit_subject, g.last_commit_at "
    "FROM projects p LEFT JOIN git_cache g ON g.project_id = p.id";

// Zero-based positions in the select list of kSelectProjects: p.favorite is the seventh name there
// and kFavorite is 6, g.is_repo is the nineteenth and kIsRepo is 18. A mismatch would still
// compile and read the wrong column.
enum Col {
  kId,
  kName,
  kRootName,
  kPath,
  kPrimaryType,
  kState,
  kFavorite,
  kDescription,
  kNotes,
  kLastOpenedAt,
  kMiseToolsJson,
  kPortsJson,
  kComposeFilesJson,
  kTodoPath,
  kReadmePath,
  kMarkersJson,
  kLastModifiedAt,
  kLastScannedAt,
  kIsRepo,
  kBranch,
  kDirty,
  kAhead,
  kBehind,
  kLastCommitHash,
  kLastCommitSubject,
  kLastCommitAt,
};

// The JSON columns of the current row; they point into the statement's row and stay
// valid until the next step.
struct JsonColumns {
  std::string_view mise_tools, ports, compose_files, markers;
};

// NULL becomes an empty view instead of a view over a null pointer. The length is the byte count,
// taken after getText so that it measures the UTF-8 text, and not the result of a search for the
// terminator.
std::string_view ColumnView(const SQLite::Column& column) {
  if (column.isNull()) return {};
  const char* text = column.getText();
  return std::string_view(text, static_cast<size_t>(column.getBytes()));
}

// Fills the plain fields but leaves the four JSON columns as undecoded views; DecodeLists turns
// them into lists afterwards, when p.Path is there for its error texts. A time that cannot be
// parsed reads as the zero time, without an error.
void ScanRow(SQLite::Statement& stmt, project::Project& p, JsonColumns& json) {
  p.ID = ColumnText(stmt.getColumn(kId));
  p.Name = ColumnText(stmt.getColumn(kName));
  p.RootName = ColumnText(stmt.getColumn(kRootName));
  p.Path = ColumnText(stmt.getColumn(kPath));
  p.PrimaryType = ColumnText(stmt.getColumn(kPrimaryType));
  p.State = ColumnText(stmt.getColumn(kState));
  p.Favorite = ColumnFlag(stmt.getColumn(kFavorite));
  p.Description = ColumnText(stmt.getColumn(kDescription));
  p.Notes = ColumnText(stmt.getColumn(kNotes));
  p.LastOpenedAt = internal::parseNullableTime(stmt.getColumn(kLastOpenedAt));
  json.mise_tools = ColumnView(stmt.getColumn(kMiseToolsJson));
  json.ports = ColumnView(stmt.getColumn(kPortsJson));
  json.compose_files = ColumnView(stmt.getColumn(kComposeFilesJson));
  p.TodoPath = ColumnText(stmt.getColumn(kTodoPath));
  p.ReadmePath = ColumnText(stmt.getColumn(kReadmePath));
  json.markers = ColumnView(stmt.getColumn(kMarkersJson));
  p.LastModified = internal::parseNullableTime(stmt.getColumn(kLastModifiedAt));
  p.LastScannedAt = internal::parseNullableTime(stmt.getColumn(kLastScannedAt));
  p.Git.IsRepo = ColumnFlag(stmt.getColumn(kIsRepo));
  p.Git.Branch = ColumnText(stmt.getColumn(kBranch));
  p.Git.Dirty = ColumnFlag(stmt.getColumn(kDirty));
  p.Git.Ahead = ColumnInt(stmt.getColumn(kAhead));
  p.Git.Behind = ColumnInt(stmt.getColumn(kBehind));
  p.Git.LastCommitHash = ColumnText(stmt.getColumn(kLastCommitHash));
  p.Git.LastCommitSubject = ColumnText(stmt.getColumn(kLastCommitSubject));
  p.Git.LastCommitAt = internal::parseNullableTime(stmt.getColumn(kLastCommitAt));
}

// Has to run after ScanRow and before the statement steps again. The first list that fails ends
// the call, so a row with bad ports and bad markers reports only the ports.
Status DecodeLists(const JsonColumns& json, project::Project& p) {
  p.MiseTools = TRY_WRAP(DecodeTextList(json.mise_tools), "decode mise tools for " + p.Path);
  p.Ports = TRY_WRAP(DecodeIntList(json.ports), "decode ports for " + p.Path);
  p.ComposeFiles = TRY_WRAP(DecodeTextList(json.compose_files), "decode compose files for " + p.Path);
  p.Markers = TRY_WRAP(DecodeTextList(json.markers), "decode markers for " + p.Path);
  return Ok();
}

// Steps through the project rows of stmt, appending one record per row.
Status ReadProjects(Connection& conn, SQLite::Statement& stmt, std::vector<project::Project>& out) {
  for (;;) {
    const bool has_row = TRY_WRAP(conn.Run([&] { return stmt.executeStep(); }), "iterate projects");
    if (!has_row) return Ok();
    // The record joins out before it is filled, so a failing row leaves a partial record behind;
    // the callers return the error and drop the vector. The reference holds until the next
    // emplace_back, one round later.
    project::Project& p = out.emplace_back();
    JsonColumns json;
    TRY_WRAP(conn.Run([&] { ScanRow(stmt, p, json); }), "scan project row");
    TRY(DecodeLists(json, p));
  }
}

// Runs the labels query and hands each (project id, label) row to add.
template <typename Add>
Status ReadLabels(Connection& conn, SQLite::Statement& stmt, Add&& add) {
  for (;;) {
    const bool has_row = TRY_WRAP(conn.Run([&] { return stmt.executeStep(); }), "iterate project labels");
    if (!has_row) return Ok();
    TRY_WRAP(conn.Run([&] { add(ColumnView(stmt.getColumn(0)), ColumnText(stmt.getColumn(1))); }),
             "scan project label");
  }
}

}  // namespace

Result<std::vector<project::Project>> Store::ListProjects(const Context& ctx) const {
  std::vector<project::Project> projects;
  if (pool_ == nullptr) return projects;
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "query projects");
  // Held until the function returns, so that the project query and the label query see one state
  // of the database; a rescan committed between them could otherwise pair old projects with new
  // labels.
  auto snapshot = TRY_WRAP(ReadSnapshot::Begin(*conn), "query projects");

  auto stmt = TRY_WRAP(conn->Run([&] {
    return SQLite::Statement(conn->db(), std::string(kSelectProjects) + " ORDER BY p.name, p.path");
  }),
                       "query projects");
  TRY(ReadProjects(*conn, stmt, projects));

  // The keys are views into the ID strings of projects, so the vector must not grow or be
  // reordered from here on; the label pass only appends to Labels.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(projects.size());
  for (size_t i = 0; i < projects.size(); ++i) index.emplace(projects[i].ID, i);

  // One query fetches the labels of the whole catalogue. Its global order carries over to each
  // project, since labels are appended in the order they arrive.
  auto labels = TRY_WRAP(conn->Run([&] {
    return SQLite::Statement(conn->db(),
                             "SELECT project_id, label FROM project_labels "
                             "ORDER BY label COLLATE NOCASE");
  }),
                         "query project labels");
  TRY(ReadLabels(*conn, labels, [&](std::string_view id, std::string label) {
    // Labels of ids that are not in the catalogue are skipped.
    if (auto it = index.find(id); it != index.end()) projects[it->second].Labels.push_back(std::move(label));
  }));
  return projects;
}

// Looks the one row up by its key instead of listing the catalogue; the record is the
// same as the one ListProjects gives for that id.
Result<std::optional<project::Project>> Store::GetProject(const Context& ctx, std::string_view id) const {
  if (pool_ == nullptr) return std::nullopt;
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "query projects");
  auto snapshot = TRY_WRAP(ReadSnapshot::Begin(*conn), "query projects");

  auto stmt = TRY_WRAP(conn->Run([&] {
    SQLite::Statement select(conn->db(), std::string(kSelectProjects) + " WHERE p.id = ?");
    BindAll(select, id);
    return select;
  }),
                       "query projects");
  // Holds one record at most: the ON CONFLICT clauses of the upsert need projects.id and
  // git_cache.project_id to be unique, so neither the filter nor the join can yield a second row.
  std::vector<project::Project> found;
  TRY(ReadProjects(*conn, stmt, found));
  // Leaves before the label query, so labels stored for an id without a project row are never
  // returned.
  if (found.empty()) return std::nullopt;

  auto labels = TRY_WRAP(conn->Run([&] {
    SQLite::Statement select(conn->db(),
                             "SELECT project_id, label FROM project_labels "
                             "WHERE project_id = ? ORDER BY label COLLATE NOCASE");
    BindAll(select, id);
    return select;
  }),
                         "query project labels");
  TRY(ReadLabels(*conn, labels, [&](std::string_view, std::string label) {
    found.front().Labels.push_back(std::move(label));
  }));
  return std::move(found.front());
}

// Gives the last commit of the projects whose hash, time and offset are all stored, with the
// commit's own UTC offset put back. A single statement reads everything, so no snapshot is opened,
// and the rows come in no fixed order.
Result<std::vector<StoredCommit>> Store::ListLastCommits(const Context& ctx) const {
  std::vector<StoredCommit> commits;
  if (pool_ == nullptr) return commits;
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "query last commits");
  auto stmt = TRY_WRAP(conn->Run([&] {
    return SQLite::Statement(conn->db(),
                             "SELECT p.path, g.last_commit_hash, g.last_commit_subject, g.last_commit_at, "
                             "g.last_commit_offset FROM projects p JOIN git_cache g ON g.project_id = p.id "
                             "WHERE g.last_commit_hash IS NOT NULL AND g.last_commit_at IS NOT NULL "
                             "AND g.last_commit_offset IS NOT NULL");
  }),
                       "query last commits");
  for (;;) {
    const bool has_row = TRY_WRAP(conn->Run([&] { return stmt.executeStep(); }), "iterate last commits");
    if (!has_row) return commits;
    StoredCommit c;
    TRY_WRAP(conn->Run([&] {
      c.Path = ColumnText(stmt.getColumn(0));
      c.Hash = ColumnText(stmt.getColumn(1));
      c.Subject = ColumnText(stmt.getColumn(2));
      c.Committed = internal::parseNullableTime(stmt.getColumn(3));
      const int64_t offset = ColumnInt(stmt.getColumn(4));
      // The column holds the instant in UTC, and the offset only changes how it is written:
      // 21:56:40Z with an offset of 7200 becomes 23:56:40+02:00, with the same unix_seconds.
      if (!c.Committed.IsZero()) {
        c.Committed =
            Time::FromUnix(c.Committed.unix_seconds, c.Committed.nanos, static_cast<int32_t>(offset));
      }
    }),
             "iterate last commits");
    // A time text that is present but unreadable passes the NOT NULL filter and parses to zero;
    // such a row is dropped, and the rest of the list survives.
    if (!c.Committed.IsZero()) commits.push_back(std::move(c));
  }
}

}  // namespace orvane::storage
