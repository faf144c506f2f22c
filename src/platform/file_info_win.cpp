/*
 * Builds FileInfo values from Windows attributes, giving them POSIX-style mode bits and Unix
 * times.
 */
#include "platform/file_info.h"

#include <sys/stat.h>

namespace orvane::fs::internal {

namespace {

// A file time (100-ns ticks since 1601-01-01) as a Time.
Time timeFromFiletime(const FILETIME& ft) {
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // 100-ns ticks since 1601-01-01; the Unix epoch is 11644473600 seconds later.
  const int64_t since_unix = static_cast<int64_t>(ticks) - 116444736000000000LL;
  int64_t secs = since_unix / 10000000;
  int64_t rest = since_unix % 10000000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 tick gives secs 0, rest
  // -1, then secs -1, rest 9999999, or 999999900 ns.
  if (rest < 0) {
    rest += 10000000;
    --secs;
  }
  return Time::FromUnix(secs, static_cast<int32_t>(rest * 100));
}

}  // namespace

bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileInfo infoFromAttributes(DWORD attributes, const FILETIME& modified, uint64_t size, bool link) {
  FileInfo info;
  // The link test comes first because a directory link also carries the directory attribute; a
  // link is neither directory nor regular file and gets size 0.
  info.is_dir = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !link && !info.is_dir;
  info.size = info.is_regular ? static_cast<int64_t>(size) : 0;
  if (link) {
    info.mode = 0120000 | 0777;
  } else if (info.is_dir) {
    info.mode = S_IFDIR | 0755;
  } else {
    info.mode = S_IFREG | ((attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
  }
  info.modified = timeFromFiletime(modified);
  return info;
}

}  // namespace orvane::fs::internal
