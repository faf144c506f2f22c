#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "temp_dir.h"
#include "unprivileged.h"

namespace orvane::archive {
namespace {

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

ReadBack ReadArchive(const std::string& bytes) {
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
std::string Noise(size_t size, uint32_t seed = 2463534242u) {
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

Status WriteTo(Collected& c, const std::string& dir, Format format, const std::vector<std::string>& ignore = {},
               const Context& ctx = Context::Background()) {
  return Write(ctx, dir, format, ignore, [&](std::string_view piece) -> Status {
    c.bytes.append(piece);
    ++c.calls;
    c.largest_piece = std::max(c.largest_piece, piece.size());
    return {};
  });
}

// The compression method of every file entry in a zip's central directory.
std::map<std::string, int> ZipMethods(const std::string& zip) {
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

TEST_P(ArchiveTest, LeavesOutVersionControlCachesIgnoredFoldersAndLinks) {
  std::string demo = Project();
  tmp_.WriteFile("demo/src/app.txt", "app\n");
  tmp_.WriteFile("demo/.git/HEAD", "ref: refs/heads/main\n");
  tmp_.WriteFile("demo/.cache/x", "x");
  tmp_.WriteFile("demo/.cached/x", "x");
  tmp_.WriteFile("demo/.cache-loader/x", "x");
  tmp_.WriteFile("demo/node_modules/pkg/index.js", "x");
  tmp_.WriteFile("demo/src/node_modules/deep.js", "x");
  tmp_.WriteFile("demo/src/.git", "gitdir: elsewhere\n");  // files are never left out by name
  tmp_.WriteFile("demo/src/.cache", "a file\n");
  tmp_.WriteFile("demo/src/node_modules.txt", "kept\n");
  tmp_.WriteFile("demo/Node_Modules/kept.txt", "names compare exactly\n");
  tmp_.MakeDir("demo/empty");
  tmp_.WriteFile("outside/secret.txt", "secret\n");
  ASSERT_EQ(symlink(tmp_.Path("outside/secret.txt").c_str(), tmp_.Path("demo/secret-link").c_str()), 0);
  ASSERT_EQ(symlink(tmp_.Path("outside").c_str(), tmp_.Path("demo/outside-link").c_str()), 0);
  ASSERT_EQ(symlink("src", tmp_.Path("demo/src-link").c_str()), 0);
  ASSERT_EQ(mkfifo(tmp_.Path("demo/pipe").c_str(), 0600), 0);  // would block a reader forever

  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam(), {"node_modules"}).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  const std::string d = GetParam() == Format::Zip ? "/" : "";
  std::vector<std::string> want = {"demo/Node_Modules" + d, "demo/Node_Modules/kept.txt", "demo/empty" + d,
                                   "demo/src" + d,          "demo/src/.cache",            "demo/src/.git",
                                   "demo/src/app.txt",      "demo/src/node_modules.txt"};
  std::vector<std::string> got = read.order;
  // libarchive's tar reader may report a directory with a trailing "/".
  for (auto& name : got) {
    if (GetParam() == Format::TarGz && name.ends_with("/")) name.pop_back();
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(read.entries.at(read.order[2]).is_dir, true);
  EXPECT_EQ(read.entries.at("demo/src/app.txt").content, "app\n");
  EXPECT_EQ(read.entries.at("demo/src/.git").content, "gitdir: elsewhere\n");
}

// A name with a backslash would be written elsewhere by an extractor that takes the
// backslash for a separator; a zip leaves it out (a folder with everything below it),
// and in a zip a backslash in the top folder's own name becomes "_". A tar keeps them.
TEST_P(ArchiveTest, NamesWithABackslashAreLeftOutOfAZip) {
  std::string demo = Project("top\\name");
  tmp_.WriteFile("top\\name/..\\..\\evil.bat", "evil\n");
  tmp_.WriteFile("top\\name/dir\\x/inner.txt", "inner\n");
  tmp_.WriteFile("top\\name/plain.txt", "plain\n");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  std::vector<std::string> got = read.order;
  for (auto& name : got) {
    if (GetParam() == Format::TarGz && name.ends_with("/")) name.pop_back();
  }
  if (GetParam() == Format::Zip) {
    EXPECT_EQ(got, std::vector<std::string>{"top_name/plain.txt"});
  } else {
    EXPECT_EQ(got, (std::vector<std::string>{"top\\name/..\\..\\evil.bat", "top\\name/dir\\x",
                                             "top\\name/dir\\x/inner.txt", "top\\name/plain.txt"}));
  }
}

// A client that goes away in the middle of a huge file ends the work at once: the
// unfinished entry is not padded to its announced size on the way out (for a tar.gz
// that meant compressing the rest of the file's size in zeros). The file is sparse, so
// it takes no disk; if the padding came back, this test would run for minutes.
TEST_P(ArchiveTest, AGoneClientStopsAHugeFileAtOnce) {
  std::string demo = Project();
  const std::string huge = tmp_.WriteFile("demo/huge.bin", "");
  ASSERT_EQ(truncate(huge.c_str(), int64_t{64} << 30), 0);
  size_t calls = 0;
  auto written = Write(Context::Background(), demo, GetParam(), {}, [&](std::string_view) -> Status {
    if (++calls == 3) return Fail(Error::FromErrno("write", "", EPIPE));
    return {};
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(), "write: Broken pipe");
  EXPECT_EQ(calls, 3u);
}

TEST_P(ArchiveTest, KeepsContentPermissionsAndTimes) {
  std::string demo = Project();
  std::string binary = Noise(300000);
  tmp_.WriteFile("demo/data.bin", binary);
  tmp_.WriteFile("demo/run.sh", "#!/bin/sh\n");
  tmp_.WriteFile("demo/empty.txt", "");
  ASSERT_EQ(chmod(tmp_.Path("demo/run.sh").c_str(), 0755), 0);
  ASSERT_EQ(chmod(tmp_.Path("demo/data.bin").c_str(), 0640), 0);
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tmp_.Path("demo/run.sh").c_str(), times, 0), 0);

  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  EXPECT_EQ(read.entries.at("demo/data.bin").content, binary);
  EXPECT_EQ(read.entries.at("demo/data.bin").perm, 0640);
  EXPECT_EQ(read.entries.at("demo/run.sh").perm, 0755);
  EXPECT_EQ(read.entries.at("demo/run.sh").mtime, 1700000000);
  EXPECT_EQ(read.entries.at("demo/empty.txt").content, "");
  // Streamed in pieces, not handed over whole.
  EXPECT_GT(out.calls, 1u);
  EXPECT_LE(out.largest_piece, 64u * 1024u);
}

TEST_P(ArchiveTest, LongAndNonAsciiNamesSurvive) {
  std::string demo = Project();
  std::string long_dir(120, 'd');
  std::string long_name = long_dir + "/" + std::string(150, 'f') + ".txt";
  tmp_.WriteFile("demo/" + long_name, "long\n");
  tmp_.WriteFile("demo/Übersicht äöü.md", "umlaut\n");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  ASSERT_TRUE(read.complete) << read.error;
  EXPECT_EQ(read.entries.at("demo/" + long_name).content, "long\n");
  EXPECT_EQ(read.entries.at("demo/Übersicht äöü.md").content, "umlaut\n");
}

TEST_P(ArchiveTest, EmptyProjectGivesAValidEmptyArchive) {
  std::string demo = Project();
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, GetParam()).has_value());
  EXPECT_FALSE(out.bytes.empty());
  ReadBack read = ReadArchive(out.bytes);
  EXPECT_TRUE(read.complete) << read.error;
  EXPECT_TRUE(read.entries.empty());
}

TEST_P(ArchiveTest, TopFolderIsTheResolvedDirectorysName) {
  Project("real-name");
  tmp_.WriteFile("real-name/a.txt", "a");
  ASSERT_EQ(symlink(tmp_.Path("real-name").c_str(), tmp_.Path("alias").c_str()), 0);
  Collected out;
  ASSERT_TRUE(WriteTo(out, tmp_.Path("alias") + "/", GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  EXPECT_EQ(read.order, std::vector<std::string>{"real-name/a.txt"});
}

TEST_P(ArchiveTest, MissingProjectFailsBeforeAnyByte) {
  Collected out;
  auto written = WriteTo(out, tmp_.Path("missing"), GetParam());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(),
            "resolve project directory: realpath " + tmp_.Path("missing") + ": No such file or directory");
  EXPECT_EQ(out.calls, 0u);
}

TEST_P(ArchiveTest, SinkFailureEndsTheArchiveWithTheSinksError) {
  std::string demo = Project();
  tmp_.WriteFile("demo/big.bin", Noise(1 << 20));
  tmp_.WriteFile("demo/zz.txt", "after\n");
  size_t calls = 0;
  size_t calls_after_failure = 0;
  bool failed = false;
  auto written = Write(Context::Background(), demo, GetParam(), {}, [&](std::string_view) -> Status {
    if (failed) ++calls_after_failure;
    if (++calls == 2) {
      failed = true;
      return Fail(Error::FromErrno("write", "", EPIPE));
    }
    return {};
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(), "write: Broken pipe");
  EXPECT_EQ(calls_after_failure, 0u);
}

TEST_P(ArchiveTest, EndedContextStopsTheWalk) {
  std::string demo = Project();
  tmp_.WriteFile("demo/a.txt", "a");
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Collected out;
  auto written = WriteTo(out, demo, GetParam(), {}, ctx);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().Is(ErrorKind::Canceled));
}

// A folder that cannot be read ends the walk with its error. The archive is left
// unfinished, so a reader sees it as broken instead of as a complete smaller archive.
TEST_P(ArchiveTest, UnreadableFolderFailsAndLeavesTheArchiveUnfinished) {
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  std::string demo = Project();
  tmp_.WriteFile("demo/a.bin", Noise(200000));  // goes out before the failure
  tmp_.WriteFile("demo/locked/x.txt", "x");
  tmp_.WriteFile("demo/z.txt", "z");
  orvane::testing::OpenForOthers(demo);
  ASSERT_EQ(chmod(tmp_.Path("demo/locked").c_str(), 0), 0);
  std::string bytes_file = tmp_.Path("bytes");
  const Format format = GetParam();
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    Collected out;
    auto written = WriteTo(out, demo, format);
    if (written.has_value() || written.error().Message() != "open " + demo + "/locked: Permission denied") {
      std::fprintf(stderr, "got: %s\n", written.has_value() ? "success" : written.error().Message().c_str());
      return false;
    }
    // Bytes went out before the failure, and a reader does not reach a clean end.
    ReadBack read = ReadArchive(out.bytes);
    bool broken = out.bytes.size() > 100000 && !read.complete && read.entries.count("demo/z.txt") == 0;
    if (!broken) {
      std::fprintf(stderr, "sent %zu bytes; read: complete=%d entries=%zu error=%s\n", out.bytes.size(),
                   read.complete, read.entries.size(), read.error.c_str());
    }
    return broken;
  }));
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveTest, ::testing::Values(Format::Zip, Format::TarGz),
                         [](const auto& info) { return info.param == Format::Zip ? "Zip" : "TarGz"; });

TEST(ArchiveZip, FileEntriesAreDeflated) {
  TempDir tmp;
  std::string demo = tmp.MakeDir("demo");
  tmp.WriteFile("demo/a.txt", std::string(10000, 'a'));
  tmp.WriteFile("demo/sub/empty.txt", "");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, Format::Zip).has_value());
  auto methods = ZipMethods(out.bytes);
  ASSERT_EQ(methods.size(), 2u);
  for (const auto& [name, method] : methods) EXPECT_EQ(method, 8) << name;
  EXPECT_LT(out.bytes.size(), 2000u);  // 10000 equal bytes deflate to little
}

TEST(ArchiveTarGz, IsAGzipStream) {
  TempDir tmp;
  std::string demo = tmp.MakeDir("demo");
  tmp.WriteFile("demo/a.txt", "a");
  Collected out;
  ASSERT_TRUE(WriteTo(out, demo, Format::TarGz).has_value());
  ASSERT_GE(out.bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(out.bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(out.bytes[1]), 0x8b);
}

TEST(ArchiveFormat, ParsesOnlyZipAndTarGz) {
  EXPECT_EQ(ParseFormat("zip").value(), Format::Zip);
  EXPECT_EQ(ParseFormat("tar.gz").value(), Format::TarGz);
  for (const char* bad : {"", "ZIP", "tar", "tgz", "zip "}) {
    auto parsed = ParseFormat(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().Message(), std::string("unsupported archive format ") + Quote(bad));
  }
  EXPECT_EQ(FormatName(Format::TarGz), "tar.gz");
  EXPECT_EQ(ContentType(Format::Zip), "application/zip");
  EXPECT_EQ(ContentType(Format::TarGz), "application/gzip");
}

TEST(ArchiveDownloadName, ReplacesEveryOtherCharacterByOneDash) {
  const std::tuple<std::string, Format, std::string> cases[] = {
      {"Mein Projekt (alt)", Format::Zip, "Mein-Projekt--alt-.zip"},
      {"Übersicht", Format::Zip, "-bersicht.zip"},
      {"api_v2.1-beta", Format::TarGz, "api_v2.1-beta.tar.gz"},
      {"日本", Format::Zip, "--.zip"},
      {"a\"b;c/d\\e", Format::Zip, "a-b-c-d-e.zip"},
      {std::string("x\xff" "y"), Format::Zip, "x-y.zip"},
      {"", Format::Zip, ".zip"},
  };
  for (const auto& [name, format, want] : cases) {
    EXPECT_EQ(DownloadName(name, format), want) << name;
  }
}

}  // namespace
}  // namespace orvane::archive
