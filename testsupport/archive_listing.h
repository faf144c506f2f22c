// Reading back a whole zip or tar.gz archive with libarchive, as an extractor would, for
// tests of what orvane writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

// One entry as an archive reader sees it.
struct ArchiveEntry {
  bool is_dir = false;
  std::string content;
  int perm = 0;
  int64_t mtime = 0;
};

// What reading a whole archive gave: its entries by name and in archive order, whether
// it read cleanly to its end, and libarchive's message when it did not.
struct ArchiveListing {
  std::map<std::string, ArchiveEntry> entries;
  std::vector<std::string> order;
  bool complete = false;
  std::string error;

  bool Contains(const std::string& name) const { return entries.contains(name); }
};

// Reads the archive in `bytes` as a stream: a zip by its local headers, as an unzip
// that only sees the bytes in order would, so a zip without its central directory
// reads as incomplete.
ArchiveListing ReadArchive(const std::string& bytes);

}  // namespace orvane::testing
