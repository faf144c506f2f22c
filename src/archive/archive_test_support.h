// What the archive tests share: reading an archive back with libarchive, incompressible
// bytes, a sink that collects what the writer hands it, and a fixture with a temporary
// folder, run once per format.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "temp_dir.h"

namespace orvane::archive::testing {

using orvane::testing::TempDir;

// One entry as an archive reader sees it.
struct ReadEntry {
  bool is_dir = false;
  std::string content;
  int perm = 0;
  int64_t mtime = 0;
};

// What reading a whole archive gave: its entries by name, and whether it read cleanly
// to its end.
struct ReadBack {
  std::map<std::string, ReadEntry> entries;
  std::vector<std::string> order;
  bool complete = false;
  std::string error;
};

inline ReadBack ReadArchive(const std::string& bytes) {
  ReadBack out;
  struct ::archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  // A zip is read as a stream (local headers), as an unzip that only sees the bytes in
  // order would; a zip without its central directory then still reads as incomplete.
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    out.error = archive_error_string(a) ? archive_error_string(a) : "open failed";
    archive_read_free(a);
    return out;
  }
  struct ::archive_entry* e = nullptr;
  while (true) {
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) {
      out.complete = true;
      break;
    }
    if (r < ARCHIVE_WARN) {
      out.error = archive_error_string(a) ? archive_error_string(a) : "read failed";
      break;
    }
    ReadEntry entry;
    entry.is_dir = archive_entry_filetype(e) == AE_IFDIR;
    entry.perm = archive_entry_perm(e);
    entry.mtime = archive_entry_mtime(e);
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) entry.content.append(buf, static_cast<size_t>(n));
    if (n < 0) {
      out.error = archive_error_string(a) ? archive_error_string(a) : "data failed";
      break;
    }
    const char* name = archive_entry_pathname_utf8(e);
    if (name == nullptr) name = archive_entry_pathname(e);
    out.order.push_back(name);
    out.entries[name] = std::move(entry);
  }
  archive_read_free(a);
  return out;
}

// Bytes that do not compress (xorshift), so that a compressed archive of them is large
// and leaves the writer in several pieces.
inline std::string Noise(size_t size, uint32_t seed = 2463534242u) {
  std::string out;
  out.reserve(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += static_cast<char>(x & 0xff);
  }
  return out;
}

struct Collected {
  std::string bytes;
  size_t calls = 0;
  size_t largest_piece = 0;
};

inline Status WriteTo(Collected& c, const std::string& dir, Format format, const std::vector<std::string>& ignore = {},
               const Context& ctx = Context::Background()) {
  return Write(ctx, dir, format, ignore, [&](std::string_view piece) -> Status {
    c.bytes.append(piece);
    ++c.calls;
    c.largest_piece = std::max(c.largest_piece, piece.size());
    return {};
  });
}

// The compression method of every file entry in a zip's central directory.
inline std::map<std::string, int> ZipMethods(const std::string& zip) {
  std::map<std::string, int> methods;
  auto u16 = [&](size_t at) { return static_cast<int>(static_cast<unsigned char>(zip[at])) |
                                     static_cast<int>(static_cast<unsigned char>(zip[at + 1])) << 8; };
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    if (at + 46 > zip.size()) break;
    std::string name = zip.substr(at + 46, static_cast<size_t>(u16(at + 28)));
    if (!name.empty() && name.back() != '/') methods[name] = u16(at + 10);
  }
  return methods;
}

class ArchiveTest : public ::testing::TestWithParam<Format> {
 protected:
  std::string Project(const std::string& name = "demo") { return tmp_.MakeDir(name); }
  TempDir tmp_;
};

}  // namespace orvane::archive::testing
