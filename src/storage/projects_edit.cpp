// The user's own changes to one project: favourite, state, last-opened stamp, and
// description, notes and labels together.
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/labels.h"
#include "storage/store.h"

namespace orvane::storage {

namespace {

constexpr size_t kMaxDescriptionLength = 500;  // characters
constexpr size_t kMaxNotesLength = 5000;       // characters

}  // namespace

// Does nothing and reports Ok when there is no pool. The changed-row count is ignored, so an
// unknown id also gives Ok, unlike in SetProjectMetadata.
Status Store::SetFavorite(const Context& ctx, std::string_view id, bool favorite) const {
  if (pool_ == nullptr) return Ok();
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "set favorite");
  TRY_WRAP(
      conn->Exec("UPDATE projects SET favorite = ?, updated_at = ? WHERE id = ?", favorite, NowText(), id),
      "set favorite");
  return Ok();
}

Status Store::SetState(const Context& ctx, std::string_view id, std::string_view state) const {
  if (pool_ == nullptr) return Ok();
  auto conn = TRY_WRAP(pool_->Acquire(ctx), "set state");
  TRY_WRAP(conn->Exec("UPDATE projects SET state = ?, updated_at = ? WHERE id = ?", state, NowText(), id),
           "set state");
  return Ok();
}

Status Store::TouchProjectOpened(const Context& ctx, std::string_view id) const {
  if (pool_ == nullptr) return Ok();
  auto conn = TRY(pool_->Acquire(ctx));
  // Read once so that both columns get the same stamp; two calls could fall on either side of a
  // second.
  const std::string now = NowText();
  TRY(conn->Exec("UPDATE projects SET last_opened_at = ?, updated_at = ? WHERE id = ?", now, now, id));
  return Ok();
}

// Replaces description, notes and the whole label set in one transaction, so no reader sees new
// notes beside old labels. Overlong texts are refused, while labels that do not fit are silently
// dropped.
Status Store::SetProjectMetadata(const Context& ctx, std::string_view id, std::string_view description,
                                 std::string_view notes, std::string_view labels) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // Measured before trimming: the form's limit is on what the user typed.
  if (utf8::Length(description) > kMaxDescriptionLength || utf8::Length(notes) > kMaxNotesLength) {
    return Fail("project metadata is too long", ErrorKind::TooLarge);
  }
  const std::vector<std::string> cleaned = internal::normalizeLabels(labels);

  auto conn = TRY(pool_->Acquire(ctx));
  // Declared after conn and so destroyed before it: on an early return the rollback runs while the
  // connection is still borrowed.
  auto tx = TRY(WriteTransaction::Begin(*conn));
  const int changed =
      TRY_WRAP(conn->Exec("UPDATE projects SET description = ?, notes = ?, updated_at = ? WHERE id = ?",
                          TrimSpace(description), TrimSpace(notes), NowText(), id),
               "update project metadata");
  // SQLite counts matched rows even when the values stay the same, so 0 means that no project has
  // this id. Returning here also keeps labels from being written for it.
  if (changed == 0) return Fail("project not found", ErrorKind::NotFound);
  // The old labels go first because the new list replaces them; with an empty list the project
  // ends up with none.
  TRY(conn->Exec("DELETE FROM project_labels WHERE project_id = ?", id));
  for (const std::string& label : cleaned) {
    TRY(conn->Exec("INSERT INTO project_labels (project_id, label) VALUES (?, ?)", id, label));
  }
  TRY(tx.Commit());
  return Ok();
}

}  // namespace orvane::storage
