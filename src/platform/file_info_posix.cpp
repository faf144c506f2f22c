/*
 * Turns a POSIX stat result into a FileInfo; the mode bits give the type flags, and comparing the
 * owner with the effective user gives foreign_owner.
 */
#include "platform/file_info.h"

#include <unistd.h>

namespace orvane::fs::internal {

FileInfo infoFromStat(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = st.st_size;
  info.mode = st.st_mode;
  info.modified = Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
  info.foreign_owner = st.st_uid != geteuid();
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  return info;
}

}  // namespace orvane::fs::internal
