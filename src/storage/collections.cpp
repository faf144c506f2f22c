// Collections ("Projektmappe"): the user's ordered groups of projects.
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

// Compared with utf8::Length of the trimmed name, so an umlaut or an emoji counts as one however
// many bytes it takes.
constexpr size_t kMaxCollectionNameLength = 80;  // characters

// PartialMatch searches inside the text, so the anchors are what force the whole string to match.
// Without multi-line mode `$` matches only at the very end, so "#38bdf8\n" is refused. The pattern
// is compiled once, on the first call.
bool ValidColor(std::string_view color) {
  static const RE2 pattern("^#[0-9a-fA-F]{6}$");
  return RE2::PartialMatch(color, pattern);
}

struct OrderEntry {
  int64_t id;
  int64_t sort_order;
};

// The collections in display order, read inside the caller's transaction.
Result<std::vector<OrderEntry>> ReadOrder(Connection& conn) {
  // Sorted as in ListCollections, so a position in this vector is the place a reader of the list
  // sees. The name decides between equal sort_order values.
  return conn.Run([&] {
    std::vector<OrderEntry> order;
    SQLite::Statement select(
        conn.db(), "SELECT id, sort_order FROM collections ORDER BY sort_order, name COLLATE NOCASE");
    while (select.executeStep())
      order.push_back({ColumnInt(select.getColumn(0)), ColumnInt(select.getColumn(1))});
    return order;
  });
}

// Takes a copy because sorting brings equal values side by side for adjacent_find, while the
// caller goes on indexing its own vector by position. Orders 0, 2, 3 give false; 0, 1, 1, 5 give
// true; an empty list gives false.
bool HasSharedSortOrder(std::vector<OrderEntry> order) {
  std::sort(order.begin(), order.end(),
            [](const OrderEntry& a, const OrderEntry& b) { return a.sort_order < b.sort_order; });
  return std::adjacent_find(order.begin(), order.end(), [](const OrderEntry& a, const OrderEntry& b) {
           return a.sort_order == b.sort_order;
         }) != order.end();
}

}  // namespace

// Reads collections and members with one join, one row per membership, and folds the rows back
// into one entry per collection. Without a pool the result is an empty list, not an error.
Result<std::vector<project::Collection>> Store::ListCollections(const Context& ctx) const {
  std::vector<project::Collection> collections;
  if (pool_ == nullptr) return collections;
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "list collections");
  // stmt is declared after conn, so it is destroyed before the lease on its connection ends.
  auto stmt = TRY_WRAP(conn->Run([&] {
    return SQLite::Statement(conn->db(),
                             "SELECT c.id, c.name, c.color, c.sort_order, pc.project_id FROM collections c "
                             "LEFT JOIN project_collections pc ON pc.collection_id = c.id "
                             "ORDER BY c.sort_order, c.name COLLATE NOCASE, pc.project_id");
  }),
                       "list collections");
  // Maps a collection id to its position in the result; a pointer would dangle when push_back
  // reallocates.
  std::unordered_map<int64_t, size_t> index;
  for (;;) {
    const bool has_row = TRY_WRAP(conn->Run([&] { return stmt.executeStep(); }), "iterate collections");
    if (!has_row) break;
    TRY_WRAP(conn->Run([&] {
      const int64_t id = ColumnInt(stmt.getColumn(0));
      // The size is the position a new entry is about to take; for an id already seen, emplace
      // ignores it and returns the stored one. Rows (1, p1), (1, p3), (2, null) give positions 0,
      // 0, 1 and two collections.
      auto [it, first_row] = index.emplace(id, collections.size());
      if (first_row) {
        collections.push_back(project::Collection{id,
                                                  ColumnText(stmt.getColumn(1)),
                                                  ColumnText(stmt.getColumn(2)),
                                                  ColumnInt(stmt.getColumn(3)),
                                                  {}});
      }
      // The left join yields a null project id for a collection without members, which keeps it in
      // the list with empty ProjectIDs.
      if (!stmt.isColumnNull(4)) collections[it->second].ProjectIDs.push_back(ColumnText(stmt.getColumn(4)));
    }),
             "scan collection");
  }
  return collections;
}

Status Store::CreateCollection(const Context& ctx, std::string_view name) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // Trimming comes before both checks, so a name of blanks counts as empty and the padding is
  // neither measured nor stored.
  name = TrimSpace(name);
  if (name.empty()) return Fail("collection name is empty", ErrorKind::Invalid);
  if (utf8::Length(name) > kMaxCollectionNameLength)
    return Fail("collection name is too long", ErrorKind::Invalid);
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "create collection");
  // The next place is computed inside the INSERT, so no other writer can slip in between. MAX over
  // an empty table still gives one row, with null, so the first collection gets -1 + 1 = 0; with
  // orders 0 and 2 the new one gets 3.
  TRY_WRAP(conn->Exec("INSERT INTO collections (name, sort_order, created_at) "
                      "SELECT ?, COALESCE(MAX(sort_order), -1) + 1, ? FROM collections",
                      name, NowText()),
           "create collection");
  return Ok();
}

Status Store::UpdateCollection(const Context& ctx, int64_t id, std::string_view name,
                               std::string_view color) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  name = TrimSpace(name);
  if (name.empty() || utf8::Length(name) > kMaxCollectionNameLength) {
    return Fail("invalid collection name", ErrorKind::Invalid);
  }
  if (!ValidColor(color)) return Fail("invalid collection color", ErrorKind::Invalid);
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "update collection");
  const int changed =
      TRY_WRAP(conn->Exec("UPDATE collections SET name = ?, color = ? WHERE id = ?", name, color, id),
               "update collection");
  // SQLite counts matched rows even when the values stay the same, so zero means the id does not
  // exist, not that nothing was different.
  if (changed == 0) return Fail("collection not found", ErrorKind::NotFound);
  return Ok();
}

// Reads the order and swaps inside one write transaction, so two moves at the same
// time cannot work from the same stale order. When sort_order values are shared (all
// collections made before the column existed carry 0), exchanging the two values would
// not change their places; the collections are then first numbered 0, 1, 2, ... in
// their current order.
Status Store::MoveCollection(const Context& ctx, int64_t id, int direction) const {
  // Without a pool a move succeeds and does nothing, while the other writers here report the
  // storage as unavailable.
  if (pool_ == nullptr) return Ok();
  auto conn = TRY(pool_->Acquire(ctx));
  // Declared after conn, so on an early return the destructor rolls back before the connection is
  // given up.
  auto tx = TRY(WriteTransaction::Begin(*conn));
  std::vector<OrderEntry> order = TRY_WRAP(ReadOrder(*conn), "list collections");

  // order.size() stands for "not found".
  size_t position = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].id == id) position = i;
  }
  if (position == order.size()) return Ok();
  // Computed as signed, so moving the first collection up gives -1 and is caught by the range
  // check instead of wrapping around. An unknown id or a target past either end returns success
  // with nothing written.
  const int64_t target = static_cast<int64_t>(position) + direction;
  if (target < 0 || target >= static_cast<int64_t>(order.size())) return Ok();

  constexpr const char* kSetOrder = "UPDATE collections SET sort_order = ? WHERE id = ?";
  // With A, B, C all at 0 and B moving by +1, numbering gives 0, 1, 2 and the swap then gives B 2
  // and C 1. Numbering follows the list order, so position and target stay valid.
  if (HasSharedSortOrder(order)) {
    for (size_t i = 0; i < order.size(); ++i) {
      // The entry in memory must change too, since the swap below takes its values from it.
      order[i].sort_order = static_cast<int64_t>(i);
      TRY(conn->Exec(kSetOrder, order[i].sort_order, order[i].id));
    }
  }
  const OrderEntry moving = order[position];
  const OrderEntry other = order[static_cast<size_t>(target)];
  // Between these two updates both rows carry the same sort_order, so the column cannot be
  // declared unique.
  TRY(conn->Exec(kSetOrder, other.sort_order, moving.id));
  TRY(conn->Exec(kSetOrder, moving.sort_order, other.id));
  TRY(tx.Commit());
  return Ok();
}

Status Store::DeleteCollection(const Context& ctx, int64_t id) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "begin delete collection");
  auto tx = TRY_WRAP(WriteTransaction::Begin(*conn), "begin delete collection");
  // Memberships go first, then the collection, in one transaction: if the second delete fails, the
  // rollback restores the first. An unknown id deletes nothing and still succeeds.
  TRY_WRAP(conn->Exec("DELETE FROM project_collections WHERE collection_id = ?", id),
           "clear collection assignments");
  TRY_WRAP(conn->Exec("DELETE FROM collections WHERE id = ?", id), "delete collection");
  TRY_WRAP(tx.Commit(), "commit delete collection");
  return Ok();
}

// The existence check and the insert run in one transaction, so a collection deleted
// at the same moment cannot be left with a member.
Status Store::AssignProjectCollection(const Context& ctx, std::string_view project_id,
                                      int64_t collection_id) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // Trimmed only for this check; the id is bound as it was given.
  if (TrimSpace(project_id).empty()) return Fail("project id is empty", ErrorKind::Invalid);
  // Collection 0 means "in no collection". A project without a membership matches no row, which is
  // also a success.
  if (collection_id == 0) {
    auto conn = TRY(pool_->Acquire(ctx));
    TRY(conn->Exec("DELETE FROM project_collections WHERE project_id = ?", project_id));
    return Ok();
  }
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "check collection");
  auto tx = TRY_WRAP(WriteTransaction::Begin(*conn), "check collection");
  const bool exists = TRY_WRAP(conn->Run([&] {
    SQLite::Statement check(conn->db(), "SELECT 1 FROM collections WHERE id = ?");
    BindAll(check, collection_id);
    return check.executeStep();
  }),
                               "check collection");
  if (!exists) return Fail("collection not found", ErrorKind::NotFound);
  // A project has at most one row, so assigning it elsewhere replaces its collection instead of
  // adding a second.
  TRY_WRAP(conn->Exec("INSERT INTO project_collections (project_id, collection_id) VALUES (?, ?) "
                      "ON CONFLICT(project_id) DO UPDATE SET collection_id = excluded.collection_id",
                      project_id, collection_id),
           "assign project collection");
  TRY_WRAP(tx.Commit(), "assign project collection");
  return Ok();
}

}  // namespace orvane::storage
