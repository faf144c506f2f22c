// Workspace snapshots: named sets of project ids.
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

constexpr size_t kMaxSnapshotNameLength = 80;  // characters

// ScanSnapshot reads these columns by position, so the order here and its indexes must change
// together. Callers append their own WHERE or ORDER BY.
constexpr std::string_view kSelectSnapshots = "SELECT id, name, project_ids_json, created_at FROM snapshots";

// A member list or time that does not decode is no error: the snapshot then has no
// members or the zero time.
project::Snapshot ScanSnapshot(SQLite::Statement& stmt) {
  project::Snapshot s;
  s.ID = ColumnInt(stmt.getColumn(0));
  s.Name = ColumnText(stmt.getColumn(1));
  if (auto ids = DecodeTextList(ColumnText(stmt.getColumn(2)))) s.ProjectIDs = std::move(*ids);
  s.CreatedAt = internal::parseNullableTime(stmt.getColumn(3));
  return s;
}

// Runs the query and gathers the rows into a vector. The sql must hold one placeholder when id is
// given and none when it is nullopt, since id is the only value bound.
Result<std::vector<project::Snapshot>> ReadSnapshots(Connection& conn, const std::string& sql,
                                                     std::optional<int64_t> id) {
  return conn.Run([&] {
    std::vector<project::Snapshot> out;
    SQLite::Statement select(conn.db(), sql);
    if (id) BindAll(select, *id);
    while (select.executeStep()) out.push_back(ScanSnapshot(select));
    return out;
  });
}

}  // namespace

// The ids are stored as given, without checking that such projects exist. pruneMissing does not
// touch snapshots either, so a snapshot can name projects that have since been removed.
Status Store::CreateSnapshot(const Context& ctx, std::string_view name,
                             const std::vector<std::string>& project_ids) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // The trimmed text is what gets measured and stored: "  work " is saved as "work", and a name of
  // spaces alone is refused as empty.
  name = TrimSpace(name);
  if (name.empty() || utf8::Length(name) > kMaxSnapshotNameLength) {
    return Fail("invalid snapshot name", ErrorKind::Invalid);
  }
  // Encoding comes before Acquire, so a list that cannot be encoded fails without taking a
  // connection or writing a row.
  const std::string json = TRY(EncodeTextList(project_ids));
  auto conn = TRY(pool_->Acquire(ctx));
  TRY(conn->Exec("INSERT INTO snapshots (name, project_ids_json, created_at) VALUES (?, ?, ?)", name,
                 Blob{json}, NowText()));
  return Ok();
}

// Snapshots made within the same second come newest id first.
Result<std::vector<project::Snapshot>> Store::ListSnapshots(const Context& ctx) const {
  if (pool_ == nullptr) return std::vector<project::Snapshot>{};
  auto conn = TRY(pool_->Acquire(ctx));
  return ReadSnapshots(*conn, std::string(kSelectSnapshots) + " ORDER BY created_at DESC, id DESC",
                       std::nullopt);
}

Result<std::optional<project::Snapshot>> Store::GetSnapshot(const Context& ctx, int64_t id) const {
  if (pool_ == nullptr) return std::nullopt;
  auto conn = TRY(pool_->Acquire(ctx));
  // The id is the primary key, so at most one row comes back and the first is the whole answer. No
  // row gives nullopt, which callers can tell apart from a failed query.
  auto found = TRY(ReadSnapshots(*conn, std::string(kSelectSnapshots) + " WHERE id = ?", id));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

Status Store::DeleteSnapshot(const Context& ctx, int64_t id) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  auto conn = TRY(pool_->Acquire(ctx));
  // An unknown id matches no row and still returns Ok, so deleting the same snapshot twice
  // succeeds.
  TRY(conn->Exec("DELETE FROM snapshots WHERE id = ?", id));
  return Ok();
}

}  // namespace orvane::storage
