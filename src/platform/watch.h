// Change notification on folders: inotify on Linux, ReadDirectoryChangesW on Windows.
//
// On Linux one watch covers one folder (its entries, not what lies below them) and
// every watch counts against the user's inotify budget, which this program never
// raises; on Windows one watch covers a whole folder tree and there is no such budget.
// SubtreeWatches() says which of the two the running platform does, so that the caller
// decides once how many watches a tree needs.
//
// Thread-safety: Add, Remove and Wait are called from one thread (the watcher's own);
// Wake may be called from any thread, at any time before the watcher is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::platform {

struct WatchEvent {
  int64_t watch = -1;  // the watch that saw the change; -1 when changes were lost (overflow)
  // The changed entry relative to the watched folder, '/'-separated; deeper than one
  // element only for a subtree watch. Empty for the watched folder itself.
  std::string name;
  bool is_dir = false;  // the entry is a folder that appeared (created or moved in)
  bool gone = false;    // the watched folder itself was deleted or moved away; the watch is over
};

class DirWatcher {
 public:
  // True when one watch covers the whole tree below its folder (Windows).
  static bool SubtreeWatches();
  // How many watches the system lets this user hold in all (Linux:
  // /proc/sys/fs/inotify/max_user_watches); 0 when there is no such limit.
  static size_t SystemWatchLimit();

  // A watcher without watches. Fails with "inotify_init1: ..." (Linux) or
  // "CreateIoCompletionPort: ..." (Windows).
  [[nodiscard]] static Result<std::unique_ptr<DirWatcher>> Open();
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Starts watching the folder; returns the watch's number, the same number when the
  // folder is already watched. Fails with "watch <dir>: ..."; kind TooLarge when the
  // user's watch budget is used up (ENOSPC), NotFound when the folder is gone.
  [[nodiscard]] Result<int64_t> Add(const std::string& dir);
  // Ends a watch; an unknown number is ignored.
  void Remove(int64_t watch);

  // The changes seen within timeout (an empty list when none came, or Wake was
  // called). Fails with "read watch events: ...".
  [[nodiscard]] Result<std::vector<WatchEvent>> Wait(std::chrono::milliseconds timeout);
  // Makes a Wait that is running (or the next one) return at once.
  void Wake();

  struct Impl;

 private:
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
