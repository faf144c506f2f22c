#include "storage/catalogue_cache.h"

#include "storage/connection_pool.h"
#include "storage/store.h"

namespace orvane::storage {

CatalogueCache::CatalogueCache(std::string path) : path_(std::move(path)) {}

CatalogueCache::~CatalogueCache() = default;

Result<int64_t> CatalogueCache::dataVersion() {
  if (watch_ == nullptr) watch_ = TRY(Connection::Open(path_));
  return watch_->Run([&] {
    SQLite::Statement stmt(watch_->db(), "PRAGMA data_version");
    stmt.executeStep();
    return static_cast<int64_t>(stmt.getColumn(0).getInt64());
  });
}

Result<std::shared_ptr<const Catalogue>> CatalogueCache::Get(const Context& ctx, const Store& store) {
  std::lock_guard lock(mu_);
  if (closed_) return Fail("database is closed", ErrorKind::Unavailable);
  // The version is read before the listing: a commit that lands in between makes the
  // next reader list again, so a cached value is never older than its version.
  auto version = dataVersion();
  if (version && value_ != nullptr && *version == version_) return value_;

  auto catalogue = std::make_shared<Catalogue>();
  catalogue->projects = TRY(store.ListProjects(ctx));
  catalogue->collections = TRY(store.ListCollections(ctx));
  std::shared_ptr<const Catalogue> listed = std::move(catalogue);
  // Without a version (the watch connection failed) nothing is kept for reuse.
  value_ = version ? listed : nullptr;
  version_ = version ? *version : -1;
  return listed;
}

Result<int64_t> CatalogueCache::Version() {
  std::lock_guard lock(mu_);
  if (closed_) return Fail("database is closed", ErrorKind::Unavailable);
  return dataVersion();
}

void CatalogueCache::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  watch_.reset();
  value_.reset();
}

}  // namespace orvane::storage
