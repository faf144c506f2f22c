// The Store: the one owner of the SQLite database and of every SQL statement.
//
// A Store is a cheap, copyable handle on a shared pool of connections. The
// default-constructed Store is the absent store (no database path configured):
// listings answer empty, lookups find nothing, the flag and stamp updates and the
// upsert write nothing and succeed, and every other write fails with
// "storage unavailable" (ErrorKind::Unavailable).
//
// Every operation takes the caller's cancellation context first; a context that has
// already ended fails the operation before it touches the database, and a writer
// waiting for another writer's lock gives up when its context ends.
//
// Failure texts. Besides the texts named at each call, every call on an available
// store may fail with "database is closed" (after Close), with its context's error
// ("context canceled", "context deadline exceeded"), or with SQLite's own message for
// an engine failure (for example "database is locked" or "disk I/O error"). Where a call
// names a label below, those errors arrive wrapped in it: "<label>: <cause>".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "project/model.h"

namespace orvane::storage {

class ConnectionPool;
class CatalogueCache;
struct Catalogue;

// Where UpsertProjects takes a project's user fields (State, Favorite, Description,
// Notes, Labels, LastOpenedAt) from.
enum class UserFields {
  // From the records as given: the store writes every field the record carries.
  kFromRecords,
  // From the stored row with the same Path, read inside the upsert's own transaction,
  // so that a user edit committed while a rescan ran is not overwritten by values the
  // rescan read before it. A record whose path is not stored keeps its own values.
  kFromStoredRows,
};

// A project's newest commit as the last rescan stored it.
struct StoredCommit {
  std::string Path;  // the project's path
  std::string Hash;
  std::string Subject;
  Time Committed;  // in the commit's own UTC offset
};

class Store {
 public:
  // The absent store.
  Store() = default;

  // Opens (creating directory and file when missing) and migrates the database at
  // path. An empty path gives the absent store and no error. Failures (no store then):
  // "create database directory: %w", "open sqlite database: %w", "init schema: %w",
  // "migrate schema: %w".
  [[nodiscard]] static Result<Store> Open(const std::string& path);

  // Closes the database for every copy of this handle; later operations fail with
  // "database is closed". Nothing to do for the absent store.
  [[nodiscard]] Status Close() const;

  // False for the absent store.
  bool Available() const { return pool_ != nullptr; }

  // ---- Project records ----

  // Writes the complete result of one scan and removes every stored project (with its
  // labels, collection membership and git summary) whose ID is not among them, all in
  // one transaction: on failure nothing changes. Failures: "begin tx: %w",
  // "marshal markers for <path>: %w" (also mise tools, ports, compose files), "read
  // stored user fields for <path>: %w", "upsert project <path>: %w" (the context ended
  // between two records, or a statement failed), "collect kept project ids: %w", the
  // pruning statement's error, "commit tx: %w".
  [[nodiscard]] Status UpsertProjects(const Context& ctx, const std::vector<project::Project>& projects,
                                      UserFields user_fields = UserFields::kFromRecords) const;
  // Every stored project with its git summary and labels, ordered by name then path
  // (byte order); labels sorted ignoring ASCII letter case. Failures: "query projects:
  // %w", "query project labels: %w", "iterate projects: %w", "iterate project labels:
  // %w", "scan project row: %w", "decode markers for <path>: %w" (also mise tools,
  // ports, compose files: a stored list that is no JSON list of the right kind).
  [[nodiscard]] Result<std::vector<project::Project>> ListProjects(const Context& ctx) const;
  // The newest commit stored for every project that has one, with the commit time in
  // the UTC offset git gave it (rows written before the offset was kept are left out).
  // A rescan reuses one when HEAD still points at its hash. Failures: "query last
  // commits: %w", "iterate last commits: %w".
  [[nodiscard]] Result<std::vector<StoredCommit>> ListLastCommits(const Context& ctx) const;
  // The project whose ID equals id byte for byte; nullopt when there is none. Failures
  // as ListProjects.
  [[nodiscard]] Result<std::optional<project::Project>> GetProject(const Context& ctx,
                                                                   std::string_view id) const;
  // Single-row updates; an id without row changes nothing and succeeds. Failures: "set
  // favorite: %w", "set state: %w"; TouchProjectOpened the common ones unlabelled.
  [[nodiscard]] Status SetFavorite(const Context& ctx, std::string_view id, bool favorite) const;
  [[nodiscard]] Status SetState(const Context& ctx, std::string_view id, std::string_view state) const;
  [[nodiscard]] Status TouchProjectOpened(const Context& ctx, std::string_view id) const;
  // Replaces description, notes (both trimmed) and the whole label set (labels is the
  // raw comma-separated form text) together. Fails with "project metadata is too long"
  // (description over 500 or notes over 5000 characters), "project not found",
  // "storage unavailable" for the absent store, "update project metadata: %w" or the
  // label statements' errors; the change is one transaction.
  [[nodiscard]] Status SetProjectMetadata(const Context& ctx, std::string_view id,
                                          std::string_view description, std::string_view notes,
                                          std::string_view labels) const;

  // ---- Collections ----

  // All collections by sort order, then name ignoring ASCII case, each with its
  // members sorted by id. Failures: "list collections: %w", "iterate collections: %w".
  [[nodiscard]] Result<std::vector<project::Collection>> ListCollections(const Context& ctx) const;

  // Every project and collection as one immutable value shared by all readers until
  // the database changes (see CatalogueCache); listed afresh after any commit, by
  // this program or another. Without a store: an empty catalogue. Fails with the
  // listings' errors.
  [[nodiscard]] Result<std::shared_ptr<const Catalogue>> SharedCatalogue(const Context& ctx) const;
  // A number that changes with every commit to the database, by this program or
  // another (see CatalogueCache::Version); 0 without a store.
  [[nodiscard]] Result<int64_t> DataVersion() const;
  // Adds a collection (trimmed name, 1 to 80 characters) at the end of the order.
  // Failures: "collection name is empty", "collection name is too long", "create
  // collection: %w", "storage unavailable".
  [[nodiscard]] Status CreateCollection(const Context& ctx, std::string_view name) const;
  // Renames and recolours ("#" and six hex digits) a collection. Failures: "invalid
  // collection name", "invalid collection color", "collection not found", "update
  // collection: %w", "storage unavailable".
  [[nodiscard]] Status UpdateCollection(const Context& ctx, int64_t id, std::string_view name,
                                        std::string_view color) const;
  // Trades places with the neighbour direction steps away (-1 up, +1 down); nothing
  // happens at either end or for an unknown id. Failures: "list collections: %w" and the
  // common ones, "storage unavailable".
  [[nodiscard]] Status MoveCollection(const Context& ctx, int64_t id, int direction) const;
  // Deletes a collection and its memberships; the members stay in the catalogue.
  // Failures: "begin delete collection: %w", "clear collection assignments: %w", "delete
  // collection: %w", "commit delete collection: %w", "storage unavailable".
  [[nodiscard]] Status DeleteCollection(const Context& ctx, int64_t id) const;
  // Puts the project into the collection (moving it out of any other one), or takes it
  // out of every collection when collection_id is 0. Failures: "project id is empty",
  // "collection not found", "check collection: %w", "assign project collection: %w",
  // "storage unavailable".
  [[nodiscard]] Status AssignProjectCollection(const Context& ctx, std::string_view project_id,
                                               int64_t collection_id) const;

  // ---- Snapshots, scanner rules, dependencies, events ----
  // With the absent store the writes fail with "storage unavailable" and the listings
  // answer empty. These calls add no label of their own to the common failures.

  // Fails with "invalid snapshot name" (empty after trimming, or over 80 characters).
  [[nodiscard]] Status CreateSnapshot(const Context& ctx, std::string_view name,
                                      const std::vector<std::string>& project_ids) const;
  // Newest first.
  [[nodiscard]] Result<std::vector<project::Snapshot>> ListSnapshots(const Context& ctx) const;
  [[nodiscard]] Result<std::optional<project::Snapshot>> GetSnapshot(const Context& ctx, int64_t id) const;
  [[nodiscard]] Status DeleteSnapshot(const Context& ctx, int64_t id) const;

  // Stores (or re-kinds) the rule for the lexically cleaned path; kind is exactly
  // "manual" or "ignore"; anything else, or a path that cleans to ".", fails with
  // "invalid scanner rule".
  [[nodiscard]] Status SetScannerRule(const Context& ctx, std::string_view path, std::string_view kind) const;
  [[nodiscard]] Status DeleteScannerRule(const Context& ctx, std::string_view path) const;
  // "ignore" rules before "manual" ones, each group by path.
  [[nodiscard]] Result<std::vector<project::ScannerRule>> ListScannerRules(const Context& ctx) const;

  // Fails with "invalid project dependency" (an empty id, or a project depending on
  // itself).
  [[nodiscard]] Status SetDependency(const Context& ctx, std::string_view project_id,
                                     std::string_view depends_on_project_id) const;
  [[nodiscard]] Status DeleteDependency(const Context& ctx, std::string_view project_id,
                                        std::string_view depends_on_project_id) const;
  [[nodiscard]] Result<std::vector<project::Dependency>> ListDependencies(const Context& ctx) const;

  // Appends to the event log; an unknown level becomes "info", the message is cut to
  // 1000 characters.
  [[nodiscard]] Status AddEvent(const Context& ctx, std::string_view level, std::string_view message) const;
  // The newest events first; a limit outside 1..200 becomes 50.
  [[nodiscard]] Result<std::vector<project::Event>> ListEvents(const Context& ctx, int limit) const;

 private:
  Store(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<CatalogueCache> catalogue)
      : pool_(std::move(pool)), catalogue_(std::move(catalogue)) {}

  std::shared_ptr<ConnectionPool> pool_;
  std::shared_ptr<CatalogueCache> catalogue_;
};

}  // namespace orvane::storage
