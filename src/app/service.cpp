/*
 * Answers project lookups and small edits from the store, and falls back to a rescan when the
 * store has no answer. List and Get read stored rows first; SetFavorite and SetState go through
 * mustGet, so an edit of an unknown ID may itself cause a rescan. The rescans started here pass
 * through Refresh, where the gate merges concurrent callers and the run then holds the write lock.
 * Lookups of unknown IDs are rationed by a Begin and Finish pair, except without a store.
 */
#include "app/service.h"

#include <array>
#include <cstdio>
#include <utility>

#include "app/ordered_pool.h"

namespace orvane::app {

namespace {

constexpr std::array<std::string_view, 4> kAllowedStates = {
    project::kStateActive, project::kStatePaused, project::kStateExperimental, project::kStateArchived};

bool isAllowedState(std::string_view state) {
  for (std::string_view allowed : kAllowedStates) {
    if (state == allowed) return true;
  }
  return false;
}

Error projectNotFound() { return Error("project not found", ErrorKind::NotFound); }
Error storageUnavailable() { return Error("storage unavailable", ErrorKind::Unavailable); }

}  // namespace

// The gate, tracker, write lock and unknown-ID limiter sit behind shared pointers, so copies of a
// Service coalesce, cancel and ration rescans together.
Service::Service(std::vector<config::RootConfig> roots, scanner::Scanner scanner, git::Client git_client,
                 launcher::Service launcher, storage::Store store, ServiceOptions options)
    : roots_(std::move(roots)),
      scanner_(std::move(scanner)),
      git_client_(git_client),
      launcher_(std::move(launcher)),
      store_(std::move(store)),
      inspect_workers_(options.inspect_workers == 0 ? DefaultInspectWorkers() : options.inspect_workers),
      log_(std::move(options.log)),
      gate_(std::make_shared<RefreshGate>(options.lifetime.WithCancel())),
      tracker_(std::make_shared<RescanTracker>()),
      writes_(std::make_shared<std::mutex>()),
      unknown_ids_(std::make_shared<UnknownIdRescans>(std::move(options.clock))) {}

Result<std::vector<project::Project>> Service::Refresh(const Context& ctx,
                                                       const RecordObserver& on_record) const {
  // The lock is taken inside the callback, so a caller that merely shares a result never takes it.
  // The run uses the gate's context, not the caller's.
  return gate_->Refresh(ctx, [&](const Context& run_ctx) {
    std::lock_guard writing(*writes_);
    return refreshNow(run_ctx, on_record);
  });
}

Service NewService(std::vector<config::RootConfig> roots, scanner::Scanner scanner, git::Client git_client,
                   launcher::Service launcher, storage::Store store, ServiceOptions options) {
  return Service(std::move(roots), std::move(scanner), git_client, std::move(launcher), std::move(store),
                 std::move(options));
}

void Service::log(std::string_view line) const {
  if (log_) {
    log_(line);
    return;
  }
  // One write per line keeps lines whole when other threads write too.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Result<std::vector<project::Project>> Service::List(const Context& ctx) const {
  std::vector<project::Project> stored = TRY(store_.ListProjects(ctx));
  // An empty list also stands for an empty workspace, which List therefore rescans every time.
  if (!stored.empty()) return stored;
  return Refresh(ctx);
}

Result<std::optional<project::Project>> Service::Get(const Context& ctx, std::string_view id) const {
  std::optional<project::Project> stored = TRY(store_.GetProject(ctx, id));
  if (stored) return stored;

  // Without a store nothing is kept between rescans, so every lookup needs one.
  if (!store_.Available()) return findAfterRefresh(ctx, id);
  // A catalogue that cannot be read becomes null, which Begin treats as changed.
  auto catalogue = [&]() -> std::shared_ptr<const storage::Catalogue> {
    auto current = store_.SharedCatalogue(ctx);
    return current ? *current : nullptr;
  };
  if (!unknown_ids_->Begin(catalogue)) return std::optional<project::Project>();
  auto found = findAfterRefresh(ctx, id);
  // found is true when the rescan succeeded, even without a match. After a failure null is
  // remembered, so only the minute holds back the next attempt.
  unknown_ids_->Finish(found ? catalogue() : nullptr);
  return found;
}

Result<std::optional<project::Project>> Service::findAfterRefresh(const Context& ctx,
                                                                  std::string_view id) const {
  std::vector<project::Project> refreshed = TRY(Refresh(ctx));
  for (project::Project& p : refreshed) {
    if (p.ID == id) return std::optional<project::Project>(std::move(p));
  }
  return std::optional<project::Project>();
}

Result<project::Project> Service::mustGet(const Context& ctx, std::string_view id) const {
  std::optional<project::Project> found = TRY(Get(ctx, id));
  if (!found) return Fail(projectNotFound());
  return std::move(*found);
}

Status Service::SetFavorite(const Context& ctx, std::string_view id, bool favorite) const {
  // The lookup comes first, so without a store an unknown ID still reports not found, after a
  // rescan, rather than storage unavailable.
  TRY(mustGet(ctx, id));
  if (!store_.Available()) return Fail(storageUnavailable());
  return store_.SetFavorite(ctx, id, favorite);
}

Status Service::SetState(const Context& ctx, std::string_view id, std::string_view state) const {
  TRY(mustGet(ctx, id));
  if (!isAllowedState(state)) return Fail("invalid project state", ErrorKind::Invalid);
  if (!store_.Available()) return Fail(storageUnavailable());
  return store_.SetState(ctx, id, state);
}

}  // namespace orvane::app
