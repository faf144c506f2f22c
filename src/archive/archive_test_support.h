// What the archive tests share: reading an archive back, incompressible
// bytes, a sink that collects what the writer hands it, and a fixture with a temporary
// folder, run once per format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive_listing.h"
#include "temp_dir.h"

namespace orvane::archive::testing {

using orvane::testing::TempDir;

// Reading an archive back: the shared listing of testsupport/, under the names these
// tests use.
using ReadEntry = orvane::testing::ArchiveEntry;
using ReadBack = orvane::testing::ArchiveListing;
using orvane::testing::ReadArchive;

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

inline Status WriteTo(Collected& c, const std::string& dir, Format format,
                      const std::vector<std::string>& ignore = {},
                      const Context& ctx = Context::Background()) {
  return Write(ctx, dir, format, ignore, [&](std::string_view piece) -> Status {
    c.bytes.append(piece);
    ++c.calls;
    c.largest_piece = std::max(c.largest_piece, piece.size());
    return {};
  });
}

// A 16-bit field of every entry in a zip's central directory, by the entry's name as
// stored (its raw bytes): the field at `offset` from the start of the entry's record.
inline std::map<std::string, int> ZipCentralField(const std::string& zip, size_t offset) {
  std::map<std::string, int> fields;
  auto u16 = [&](size_t at) {
    return static_cast<int>(static_cast<unsigned char>(zip[at])) |
           static_cast<int>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    if (at + 46 > zip.size()) break;
    fields[zip.substr(at + 46, static_cast<size_t>(u16(at + 28)))] = u16(at + offset);
  }
  return fields;
}

// The compression method of every file entry in a zip's central directory.
inline std::map<std::string, int> ZipMethods(const std::string& zip) {
  std::map<std::string, int> methods;
  for (const auto& [name, method] : ZipCentralField(zip, 10)) {
    if (!name.empty() && name.back() != '/') methods[name] = method;
  }
  return methods;
}

// The general purpose flags of every entry in a zip's central directory.
inline std::map<std::string, int> ZipFlags(const std::string& zip) { return ZipCentralField(zip, 8); }

class ArchiveTest : public ::testing::TestWithParam<Format> {
 protected:
  std::string Project(const std::string& name = "demo") { return tmp_.MakeDir(name); }
  TempDir tmp_;
};

}  // namespace orvane::archive::testing
