// The archive cases that need POSIX file semantics: symbolic links and named pipes
// (left out of the archive), backslashes inside names, sparse files, permission bits and
// times (kept in it), and a folder that cannot be read (as another user).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_test_support.h"
#include "unprivileged.h"

namespace orvane::archive {
namespace {

using testing::Collected;
using testing::Noise;
using testing::ReadArchive;
using testing::ReadBack;
using testing::WriteTo;

// The shared fixture under a suite name of its own (a suite has one fixture class).
class ArchivePosixTest : public testing::ArchiveTest {};

TEST_P(ArchivePosixTest, LeavesOutVersionControlCachesIgnoredFoldersAndLinks) {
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
  std::vector<std::string> want = {"demo/Node_Modules" + d, "demo/Node_Modules/kept.txt",
                                   "demo/empty" + d,        "demo/src" + d,
                                   "demo/src/.cache",       "demo/src/.git",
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
TEST_P(ArchivePosixTest, NamesWithABackslashAreLeftOutOfAZip) {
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
TEST_P(ArchivePosixTest, AGoneClientStopsAHugeFileAtOnce) {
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

TEST_P(ArchivePosixTest, KeepsContentPermissionsAndTimes) {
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

TEST_P(ArchivePosixTest, TopFolderIsTheResolvedDirectorysName) {
  Project("real-name");
  tmp_.WriteFile("real-name/a.txt", "a");
  ASSERT_EQ(symlink(tmp_.Path("real-name").c_str(), tmp_.Path("alias").c_str()), 0);
  Collected out;
  ASSERT_TRUE(WriteTo(out, tmp_.Path("alias") + "/", GetParam()).has_value());
  ReadBack read = ReadArchive(out.bytes);
  EXPECT_EQ(read.order, std::vector<std::string>{"real-name/a.txt"});
}

TEST_P(ArchivePosixTest, MissingProjectFailsBeforeAnyByte) {
  Collected out;
  auto written = WriteTo(out, tmp_.Path("missing"), GetParam());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(),
            "resolve project directory: realpath " + tmp_.Path("missing") + ": No such file or directory");
  EXPECT_EQ(out.calls, 0u);
}

// unfinished, so a reader sees it as broken instead of as a complete smaller archive.
TEST_P(ArchivePosixTest, UnreadableFolderFailsAndLeavesTheArchiveUnfinished) {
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

INSTANTIATE_TEST_SUITE_P(Formats, ArchivePosixTest, ::testing::Values(Format::Zip, Format::TarGz),
                         [](const auto& info) { return info.param == Format::Zip ? "Zip" : "TarGz"; });

}  // namespace
}  // namespace orvane::archive
