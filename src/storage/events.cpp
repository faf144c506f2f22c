// The event log: what the system did on the user's behalf, newest first.
#include <string>
#include <vector>

#include "base/utf8.h"
#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

constexpr size_t kMaxEventMessageLength = 1000;  // characters
constexpr int kDefaultEventLimit = 50;
constexpr int kMaxEventLimit = 200;

}  // namespace

// The level match is exact, so "Error" or an empty level is stored as "info" instead of being
// refused.
Status Store::AddEvent(const Context& ctx, std::string_view level, std::string_view message) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  if (level != "info" && level != "warning" && level != "error") level = "info";
  message = utf8::Truncate(message, kMaxEventMessageLength);
  auto conn = TRY(pool_->Acquire(ctx));
  TRY(conn->Exec("INSERT INTO events(level,message,created_at) VALUES(?,?,?)", level, message, NowText()));
  return Ok();
}

Result<std::vector<project::Event>> Store::ListEvents(const Context& ctx, int limit) const {
  if (pool_ == nullptr) return std::vector<project::Event>{};
  // An out-of-range limit falls back to the default and is not clamped: 200 stays 200, but 201 and
  // 0 both become 50.
  if (limit < 1 || limit > kMaxEventLimit) limit = kDefaultEventLimit;
  auto conn = TRY(pool_->Acquire(ctx));
  return conn->Run([&] {
    std::vector<project::Event> events;
    // Ordering by id separates events written within the same second, which created_at, kept to
    // whole seconds, cannot do.
    SQLite::Statement select(conn->db(),
                             "SELECT id,level,message,created_at FROM events ORDER BY id DESC LIMIT ?");
    BindAll(select, limit);
    while (select.executeStep()) {
      // A created_at that cannot be parsed gives the zero time, so one bad row does not fail the
      // listing.
      events.push_back({ColumnInt(select.getColumn(0)), ColumnText(select.getColumn(1)),
                        ColumnText(select.getColumn(2)), internal::parseNullableTime(select.getColumn(3))});
    }
    return events;
  });
}

}  // namespace orvane::storage
