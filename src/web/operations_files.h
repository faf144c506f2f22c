// The TODO files and manifests that the operations page reads for every project on
// every load, kept between loads. At a thousand projects, reading and decoding them
// anew was most of the page's time on the server; a kept file costs one status query.
//
// A kept file is used again only while its status (size, modification time to the
// nanosecond, type and permission bits) is what it was before it was read, and only
// when it had been left alone for a second by then: a second write within the same
// tick of the file system's clock, with the same size, cannot then hide behind an
// unchanged status. A changed, new or removed file shows on the next load. What is kept
// is bounded (kMaxOpsFileBytes); beyond it everything is dropped and read again.
//
// Thread-safe: one lock guards the kept files, held only to look up or store an entry,
// never while reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/time.h"
#include "operations/manifest.h"
#include "todo/todo.h"

namespace orvane::web::internal {

inline constexpr size_t kMaxOpsFileBytes = 32 << 20;

class opsFileCache {
 public:
  // The project's TODO file as todo::Read gives it (also its errors, which are never
  // kept), from memory while the file is unchanged.
  Result<todo::Contents> todo(const std::string& dir);
  // The project's manifest as operations::LoadManifest gives it, from memory while the
  // file is unchanged. A missing file is the empty manifest.
  operations::Manifest manifest(const std::string& dir);

  // How many reads were answered from memory, and how many files were read (for tests).
  uint64_t hits() const;
  uint64_t reads() const;

 private:
  // What a file's status said before it was read.
  struct stamp {
    int64_t size = 0;
    uint32_t mode = 0;
    Time modified;
    bool operator==(const stamp&) const = default;
  };
  struct todoEntry {
    stamp when;
    std::string text;
  };
  struct manifestEntry {
    stamp when;
    size_t bytes = 0;
    operations::Manifest manifest;
  };

  void keep(size_t bytes);  // with mu_ held: makes room for bytes more

  mutable std::mutex mu_;
  std::unordered_map<std::string, todoEntry> todos_;          // by the TODO file's path
  std::unordered_map<std::string, manifestEntry> manifests_;  // by the manifest's path
  size_t bytes_ = 0;
  uint64_t hits_ = 0;
  uint64_t reads_ = 0;
};

}  // namespace orvane::web::internal
