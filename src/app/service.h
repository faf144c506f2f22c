// The project service: the layer between the pages and the scanner, git, the signal
// readers and the store. It owns the rescan (Refresh), answers project lookups and
// performs the small per-project changes that need a lookup first.
//
// A Service is built once and never changed; every answer comes from the file system,
// git or the store at the time of the call, so one Service may serve any number of
// threads at once. Two rescans may overlap: each stores its whole result in one
// transaction and the last commit wins, while user edits committed in the meantime
// survive (the upsert takes the user fields from the stored rows inside its own
// transaction).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/refresh_gate.h"
#include "app/rescan_progress.h"
#include "app/unknown_id_rescans.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "git/git.h"
#include "launcher/launcher.h"
#include "project/model.h"
#include "scanner/scanner.h"
#include "storage/store.h"

namespace orvane::app {

// Receives one line of the rescan's log ("orvane: git inspect skipped for ...\n",
// line feed included).
using LogSink = std::function<void(std::string_view line)>;

// Receives each record of a rescan, in the order of the records, as soon as it and
// every record before it are built (and after the log lines of its own build).
using RecordObserver = std::function<void(const project::Project& record)>;

// What a live update of the catalogue did (see Service::RefreshChanged).
struct LiveUpdate {
  std::vector<std::string> inspected;  // paths of the projects built afresh
  std::vector<std::string> removed;    // paths of the stored projects no longer found
  bool stored = false;                 // false when the catalogue was already up to date
  std::vector<std::string> paths;      // every project path of the catalogue afterwards
};

struct ServiceOptions {
  // How many projects a rescan inspects at once; 0 means DefaultInspectWorkers(). The
  // results, their order and the log lines are the same for every value.
  size_t inspect_workers = 0;
  // Where the skip lines of a rescan go; empty means standard error.
  LogSink log;
  // Ends every rescan of this service when it ends (the server's shutdown).
  Context lifetime = Context::Background();
  // The clock that spaces rescans for unknown IDs; empty means the steady clock.
  UnknownIdRescans::Clock clock;
};

class Service {
 public:
  // store may be the absent store (no database path configured).
  Service(std::vector<config::RootConfig> roots, scanner::Scanner scanner, git::Client git_client,
          launcher::Service launcher, storage::Store store, ServiceOptions options = {});

  // Rescans the roots, applies the scanner rules, builds one record per project (user
  // fields carried over by path; signals, git summary, TODO and README paths read
  // afresh), stores the whole list (pruning projects no longer found) and returns it.
  // A project whose git inspection or TODO resolution fails is logged as skipped and
  // kept. Fails with the scan's error, a store listing's error or the upsert's error;
  // then nothing is stored. on_record, when given, sees each record as it is built,
  // before anything is stored. The returned records carry the user fields as they were
  // read at the start; an edit committed during the rescan is kept in the store.
  //
  // Rescans asked for at once are coalesced (see RefreshGate): at most one runs and one
  // waits, and a caller that shares another caller's rescan gets its result without
  // its own on_record being called.
  [[nodiscard]] Result<std::vector<project::Project>> Refresh(const Context& ctx,
                                                              const RecordObserver& on_record = {}) const;

  // Brings the catalogue up to date after a change in the given project folders, as a
  // rescan would store it, at the cost of inspecting only those projects: the roots
  // are scanned and the rules applied again (folders only, no git); each candidate in
  // changed_paths or not stored yet is built exactly as Refresh builds it; a stored
  // project no longer found is pruned; every other project keeps its stored inspection
  // (signals, git summary, TODO and README paths, scan time) and takes its folder facts
  // (markers, type, modification time) from the new scan. The list is stored with
  // Refresh's upsert, user fields taken from the stored rows, and only when it differs
  // from what is stored. Waits while a rescan of this service runs: the two never
  // write at once, and a rescan includes whatever an update would have done. Fails
  // like Refresh; then nothing is stored.
  [[nodiscard]] Result<LiveUpdate> RefreshChanged(const Context& ctx,
                                                  const std::vector<std::string>& changed_paths) const;

  // Cancels the running rescan and every later one (shutdown); copies share this.
  void CancelRefreshes() const { gate_->Cancel(); }

  // How far the running rescan of this service (or of a copy) has come, and whether
  // the last finished one could not start git. A rescan made by another process on
  // the same database is not seen.
  RescanProgress Progress() const { return tracker_->Read(); }

  // The candidates a rescan would turn into projects (rules applied); writes nothing.
  [[nodiscard]] Result<std::vector<scanner::Candidate>> PreviewScan(const Context& ctx) const;

  // All stored projects; when nothing is stored (or there is no store), the result of a
  // fresh Refresh.
  [[nodiscard]] Result<std::vector<project::Project>> List(const Context& ctx) const;

  // The project with exactly this ID; nullopt when there is none. An ID that is not
  // stored costs a full Refresh before the answer, at most once per minute and per
  // change of the stored catalogue (see UnknownIdRescans); other unknown IDs are not
  // found meanwhile. Without a store every lookup rescans.
  [[nodiscard]] Result<std::optional<project::Project>> Get(const Context& ctx, std::string_view id) const;

  // Fail with "project not found", then "storage unavailable" without a store, or the
  // store's error.
  [[nodiscard]] Status SetFavorite(const Context& ctx, std::string_view id, bool favorite) const;
  // As SetFavorite; a state other than exactly "active", "paused", "experimental" or
  // "archived" fails with "invalid project state" (after the lookup).
  [[nodiscard]] Status SetState(const Context& ctx, std::string_view id, std::string_view state) const;

  // Switches the project's repository to an existing local branch, then rescans. Fails
  // with "project not found", "project is not a git repository" (as of the last scan),
  // the branch listing's error, "branch does not exist", git's checkout error or the
  // rescan's error.
  [[nodiscard]] Status CheckoutBranch(const Context& ctx, std::string_view id,
                                      const std::string& branch) const;
  // Creates a branch at HEAD and switches to it, then rescans. As CheckoutBranch, but
  // an existing branch fails with "branch already exists" and a malformed name with
  // the branch-name rule it breaks.
  [[nodiscard]] Status CreateBranch(const Context& ctx, std::string_view id, const std::string& branch) const;

  // Opens the project with a launcher action ("vscode", "sublime", "terminal",
  // "explorer") and stamps its last-opened time. Fails with "project not found", the
  // launcher's error (nothing is stamped then) or the store's error.
  [[nodiscard]] Status Launch(const Context& ctx, std::string_view id, std::string_view action) const;

 private:
  // The scanned candidates with the stored scanner rules applied.
  [[nodiscard]] Result<std::vector<scanner::Candidate>> applyRules(const Context& ctx) const;
  // Rescans and looks for the ID among the records.
  [[nodiscard]] Result<std::optional<project::Project>> findAfterRefresh(const Context& ctx,
                                                                         std::string_view id) const;
  // Looks the project up and fails with "project not found" when there is none.
  [[nodiscard]] Result<project::Project> mustGet(const Context& ctx, std::string_view id) const;
  // The steps both branch operations share: lookup, repository check, branch listing.
  [[nodiscard]] Result<std::pair<project::Project, git::BranchList>> branchTarget(const Context& ctx,
                                                                                  std::string_view id) const;
  void log(std::string_view line) const;
  // One rescan, run by the gate for every caller that shares it.
  [[nodiscard]] Result<std::vector<project::Project>> refreshNow(const Context& ctx,
                                                                 const RecordObserver& on_record) const;

  const std::vector<config::RootConfig> roots_;
  const scanner::Scanner scanner_;
  const git::Client git_client_;
  const launcher::Service launcher_;
  const storage::Store store_;
  const size_t inspect_workers_;
  const LogSink log_;
  const std::shared_ptr<RefreshGate> gate_;
  const std::shared_ptr<RescanTracker> tracker_;
  // Held by a rescan and by a live update for their whole run, so that they never
  // write the catalogue at the same time.
  const std::shared_ptr<std::mutex> writes_;
  const std::shared_ptr<UnknownIdRescans> unknown_ids_;
};

// The service with the given parts; see Service.
Service NewService(std::vector<config::RootConfig> roots, scanner::Scanner scanner, git::Client git_client,
                   launcher::Service launcher, storage::Store store, ServiceOptions options = {});

}  // namespace orvane::app
