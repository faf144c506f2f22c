// Project dependencies: pairs saying that one project depends on another.
#include <string>
#include <vector>

#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

// OR IGNORE skips a pair that would break a uniqueness rule, and the row count is not looked at,
// so the caller gets Ok whether or not a row was added.
Status Store::SetDependency(const Context& ctx, std::string_view project_id,
                            std::string_view depends_on_project_id) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // Only a direct self-reference is refused here; A on B together with B on A passes this check.
  if (project_id.empty() || depends_on_project_id.empty() || project_id == depends_on_project_id) {
    return Fail("invalid project dependency", ErrorKind::Invalid);
  }
  auto conn = TRY(pool_->Acquire(ctx));
  TRY(conn->Exec("INSERT OR IGNORE INTO project_dependencies(project_id, depends_on_project_id) VALUES(?, ?)",
                 project_id, depends_on_project_id));
  return Ok();
}

// Deleting a pair that is not there changes no rows and still returns Ok.
Status Store::DeleteDependency(const Context& ctx, std::string_view project_id,
                               std::string_view depends_on_project_id) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  auto conn = TRY(pool_->Acquire(ctx));
  TRY(conn->Exec("DELETE FROM project_dependencies WHERE project_id=? AND depends_on_project_id=?",
                 project_id, depends_on_project_id));
  return Ok();
}

Result<std::vector<project::Dependency>> Store::ListDependencies(const Context& ctx) const {
  // Without a pool, reading gives an empty list, whereas the two writes above fail.
  if (pool_ == nullptr) return std::vector<project::Dependency>{};
  auto conn = TRY(pool_->Acquire(ctx));
  // The statement lives inside the lambda, so it is finalized before the lease hands the
  // connection back.
  return conn->Run([&] {
    std::vector<project::Dependency> deps;
    SQLite::Statement select(conn->db(),
                             "SELECT project_id, depends_on_project_id FROM project_dependencies "
                             "ORDER BY project_id, depends_on_project_id");
    while (select.executeStep())
      deps.push_back({ColumnText(select.getColumn(0)), ColumnText(select.getColumn(1))});
    return deps;
  });
}

}  // namespace orvane::storage
