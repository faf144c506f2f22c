// Entry names as an archive reader gives them back, as UTF-8 and without loss, the way
// the platform's build of libarchive allows: a zip name flagged UTF-8 is converted to
// the reading thread's locale on POSIX systems (the tests run without one, under which
// such a name has no form) and kept in its wide form on Windows.
#pragma once

#include <memory>
#include <string>

struct archive_entry;

namespace orvane::testing {

// While it lives, the calling thread reads archives as an extractor under a UTF-8
// locale would. Make it before the reader.
class Utf8ArchiveReading {
 public:
  Utf8ArchiveReading();
  ~Utf8ArchiveReading();
  Utf8ArchiveReading(const Utf8ArchiveReading&) = delete;
  Utf8ArchiveReading& operator=(const Utf8ArchiveReading&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The entry's path name as UTF-8 bytes; empty when the reader has none.
std::string EntryNameUtf8(struct ::archive_entry* entry);

}  // namespace orvane::testing
