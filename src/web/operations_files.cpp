#include "web/operations_files.h"

#include <utility>

#include "platform/fs.h"

namespace orvane::web::internal {

namespace {

// A file modified within the last second may be written again within the same tick
// of the file system's clock, leaving its status as it was: such a file is read, but
// not kept.
bool settled(const fs::FileInfo& info, const Time& now) {
  return info.modified.unix_seconds + 1 < now.unix_seconds;
}

}  // namespace

Result<todo::Contents> opsFileCache::todo(const std::string& dir) {
  const todo::Resolution where = TRY(todo::Resolve(dir));
  if (!where.found) return todo::Contents{where.path, {}};
  const Time now = Time::Now();
  // The status is taken before the read: a write after it gives a new status next time.
  const Result<fs::FileInfo> info = fs::Stat(where.path);
  const stamp seen = info ? stamp{info->size, info->mode, info->modified} : stamp{};
  if (info) {
    std::scoped_lock lock(mu_);
    if (auto kept = todos_.find(where.path); kept != todos_.end() && kept->second.when == seen) {
      ++hits_;
      return todo::Contents{where.path, kept->second.text};
    }
  }
  Result<todo::Contents> read = todo::Read(dir);
  std::scoped_lock lock(mu_);
  ++reads_;
  if (auto old = todos_.find(where.path); old != todos_.end()) {
    bytes_ -= old->second.text.size();
    todos_.erase(old);
  }
  if (read && info && read->path == where.path && settled(*info, now)) {
    keep(read->text.size());
    todos_.emplace(where.path, todoEntry{seen, read->text});
  }
  return read;
}

operations::Manifest opsFileCache::manifest(const std::string& dir) {
  const std::string path = operations::ManifestPath(dir);
  const Time now = Time::Now();
  const Result<fs::FileInfo> info = fs::Stat(path);
  // Nothing there, or nothing LoadManifest would read: the empty manifest.
  if (!info || !info->is_regular) return {};
  const stamp seen{info->size, info->mode, info->modified};
  {
    std::scoped_lock lock(mu_);
    if (auto kept = manifests_.find(path); kept != manifests_.end() && kept->second.when == seen) {
      ++hits_;
      return kept->second.manifest;
    }
  }
  operations::Manifest loaded = operations::LoadManifest(dir);
  std::scoped_lock lock(mu_);
  ++reads_;
  if (auto old = manifests_.find(path); old != manifests_.end()) {
    bytes_ -= old->second.bytes;
    manifests_.erase(old);
  }
  if (settled(*info, now)) {
    const auto bytes = static_cast<size_t>(info->size);
    keep(bytes);
    manifests_.emplace(path, manifestEntry{seen, bytes, loaded});
  }
  return loaded;
}

void opsFileCache::keep(size_t bytes) {
  if (bytes_ + bytes <= kMaxOpsFileBytes) {
    bytes_ += bytes;
    return;
  }
  // Rarely reached (a workspace of very large TODO files): starting over is simpler
  // than tracking which entry was used last, and costs one round of reads.
  todos_.clear();
  manifests_.clear();
  bytes_ = bytes;
}

uint64_t opsFileCache::hits() const {
  std::scoped_lock lock(mu_);
  return hits_;
}

uint64_t opsFileCache::reads() const {
  std::scoped_lock lock(mu_);
  return reads_;
}

}  // namespace orvane::web::internal
