/*
 * Deletes projects, and the label, collection and git rows tied to them, whose ids are not in the
 * caller's list. An empty list runs the fixed kClearAll statements. Otherwise the ids go into a
 * temporary table and notInClause completes each kPruneMissing prefix with a subquery on it. Both
 * paths stop at the first failing step, so undoing the earlier ones is left to the caller's
 * transaction.
 */
#include "storage/prune.h"

#include <array>

namespace orvane::storage {

namespace {

struct PruneStep {
  const char* sql;
  const char* failure;
};

constexpr std::array<PruneStep, 4> kClearAll = {{
    {"DELETE FROM project_labels", "clear project labels"},
    {"DELETE FROM project_collections", "clear project collections"},
    {"DELETE FROM git_cache", "clear git_cache"},
    {"DELETE FROM projects", "clear projects"},
}};

// Each sql is only a prefix ending in the column to test and must pass through notInClause: run
// alone, it would not select by the kept ids. The last one becomes "DELETE FROM projects WHERE id
// NOT IN (SELECT id FROM temp.kept_project_ids)".
constexpr std::array<PruneStep, 4> kPruneMissing = {{
    {"DELETE FROM project_collections WHERE project_id", "prune project collections"},
    {"DELETE FROM project_labels WHERE project_id", "prune project labels"},
    {"DELETE FROM git_cache WHERE project_id", "prune git cache"},
    {"DELETE FROM projects WHERE id", "prune projects"},
}};

constexpr const char* kKeptTable = "temp.kept_project_ids";

// Fills the connection's temporary table with the batch's ids. It is created inside
// the transaction, so a rollback removes it with everything else.
Status CollectKeptIds(Connection& conn, const std::vector<std::string_view>& kept_ids) {
  return conn.Run([&] {
    conn.db().exec("CREATE TEMP TABLE IF NOT EXISTS kept_project_ids (id TEXT PRIMARY KEY)");
    // IF NOT EXISTS keeps a table the connection already has, rows included; an id left in it
    // would spare a project that should go.
    conn.db().exec(std::string("DELETE FROM ") + kKeptTable);
    // OR IGNORE lets a repeated id pass instead of failing on the primary key.
    SQLite::Statement insert(conn.db(),
                             std::string("INSERT OR IGNORE INTO ") + kKeptTable + " (id) VALUES (?)");
    for (std::string_view id : kept_ids) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
      BindAll(insert, id);
      insert.exec();
    }
  });
}

}  // namespace

std::string internal::notInClause(std::string_view prefix) {
  return std::string(prefix) + " NOT IN (SELECT id FROM " + kKeptTable + ")";
}

Status pruneMissing(Connection& conn, const std::vector<std::string_view>& kept_ids) {
  if (kept_ids.empty()) {
    for (const PruneStep& step : kClearAll) TRY_WRAP(conn.Exec(step.sql), step.failure);
    return Ok();
  }
  TRY_WRAP(CollectKeptIds(conn, kept_ids), "collect kept project ids");
  for (const PruneStep& step : kPruneMissing) {
    TRY_WRAP(conn.Exec(internal::notInClause(step.sql).c_str()), step.failure);
  }
  // Empty the table again so it holds no memory between rescans.
  TRY_WRAP(conn.Exec((std::string("DELETE FROM ") + kKeptTable).c_str()), "collect kept project ids");
  return Ok();
}

}  // namespace orvane::storage
