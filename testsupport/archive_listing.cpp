/*
 * Unpacks an archive held in memory into a listing. Each pass reads a header, then that entry's
 * data, and stores the entry only once its data has been read to the end; a failure stops the loop
 * and keeps the entries stored before it.
 */
#include "archive_listing.h"

#include <archive.h>
#include <archive_entry.h>

#include "archive_entry_name.h"

namespace orvane::testing {

namespace {

std::string errorOf(struct ::archive* a, const char* otherwise) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : otherwise;
}

}  // namespace

ArchiveListing ReadArchive(const std::string& bytes) {
  ArchiveListing out;
  const Utf8ArchiveReading utf8_names;
  struct ::archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    out.error = errorOf(a, "open failed");
    archive_read_free(a);
    return out;
  }
  struct ::archive_entry* e = nullptr;
  while (true) {
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) {
      out.complete = true;
      break;
    }
    // libarchive's codes fall as severity rises, so ARCHIVE_WARN itself passes and the entry is
    // still read.
    if (r < ARCHIVE_WARN) {
      out.error = errorOf(a, "read failed");
      break;
    }
    ArchiveEntry entry;
    entry.is_dir = archive_entry_filetype(e) == AE_IFDIR;
    entry.perm = archive_entry_perm(e);
    entry.mtime = archive_entry_mtime(e);
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) entry.content.append(buf, static_cast<size_t>(n));
    if (n < 0) {
      out.error = errorOf(a, "data failed");
      break;
    }
    const std::string name = EntryNameUtf8(e);
    // A name that occurs twice appears twice in order, while entries keeps only the later one.
    out.order.push_back(name);
    out.entries[name] = std::move(entry);
  }
  archive_read_free(a);
  return out;
}

}  // namespace orvane::testing
