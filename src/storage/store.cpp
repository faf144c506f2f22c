#include "storage/store.h"

#include "base/path.h"
#include "platform/fs.h"
#include "storage/catalogue_cache.h"
#include "storage/connection_pool.h"
#include "storage/schema.h"

namespace orvane::storage {

Result<Store> Store::Open(const std::string& path) {
  if (path.empty()) return Store();
  TRY_WRAP(fs::MkdirAll(path::Dir(path), 0755), "create database directory");
  auto pool = TRY_WRAP(ConnectionPool::Open(path), "open sqlite database");
  {
    auto conn = TRY_WRAP(pool->Acquire(Context::Background()), "open sqlite database");
    if (auto done = init(*conn); !done) {
      pool->Close();
      return Fail(done.error());
    }
    // Write-ahead logging lets readers go on while a rescan writes, and lets writers
    // queue on the busy handler instead of failing. The mode is kept in the file, so
    // setting it once here covers every later connection.
    if (auto wal = conn->Run([&] { conn->db().exec("PRAGMA journal_mode = WAL"); }); !wal) {
      pool->Close();
      return FailWrap("open sqlite database", wal.error());
    }
    if (auto configured = conn->Configure(); !configured) {
      pool->Close();
      return FailWrap("open sqlite database", configured.error());
    }
  }
  return Store(std::move(pool), std::make_shared<CatalogueCache>(path));
}

Status Store::Close() const {
  if (catalogue_ != nullptr) catalogue_->Close();
  if (pool_ != nullptr) pool_->Close();
  return Ok();
}

Result<int64_t> Store::DataVersion() const {
  if (catalogue_ == nullptr) return int64_t{0};
  return catalogue_->Version();
}

Result<std::shared_ptr<const Catalogue>> Store::SharedCatalogue(const Context& ctx) const {
  if (catalogue_ == nullptr) return std::make_shared<const Catalogue>();
  return catalogue_->Get(ctx, *this);
}

}  // namespace orvane::storage
