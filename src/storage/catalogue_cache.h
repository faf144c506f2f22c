// The cache behind Store::SharedCatalogue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "storage/catalogue.h"

namespace orvane::storage {

class Connection;
class Store;

// One dedicated connection asks SQLite for
// the database's data version, which changes with every commit made on any other
// connection, this program's own pool or another program's (an `orvane scan` on the
// same file). While it stays the same, the cached catalogue is what the store holds;
// when it changes, the next reader lists afresh and replaces the value as a whole.
// Readers keep the value they were given for as long as they like.
//
// Thread-safe: every member is guarded by mu_. Loads happen under the lock, so a
// burst of readers after a change lists the catalogue once.
class CatalogueCache {
 public:
  explicit CatalogueCache(std::string path);
  ~CatalogueCache();

  // The current catalogue, listed by `store` when the database changed since the last
  // listing. Fails with the listing's error (nothing cached then).
  [[nodiscard]] Result<std::shared_ptr<const Catalogue>> Get(const Context& ctx, const Store& store);

  // A number that changes whenever the database does (SQLite's data version of the
  // watch connection): pages compare it to learn that what they show may be stale.
  [[nodiscard]] Result<int64_t> Version();

  // Drops the watch connection and the cached value.
  void Close();

 private:
  [[nodiscard]] Result<int64_t> dataVersion();

  const std::string path_;
  std::mutex mu_;
  std::unique_ptr<Connection> watch_;
  bool closed_ = false;
  int64_t version_ = -1;
  std::shared_ptr<const Catalogue> value_;
};

}  // namespace orvane::storage
