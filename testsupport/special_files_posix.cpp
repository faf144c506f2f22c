/*
 * Wraps symlink and mkfifo, turning their failures, such as a name already taken, into false.
 */
#include "special_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::testing {

bool MakeSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace orvane::testing
