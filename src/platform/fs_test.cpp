/*
 * Checks the file-system calls on real files, with a temporary directory for each test. Results
 * and error texts are compared exactly, and some errors also by kind. The last two tests cover the
 * reader for regular files, with its size limit, and the opener that refuses other file types.
 */
#include "platform/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace orvane::fs {
namespace {

using orvane::testing::TempDir;

TEST(Fs, ListDirSortsByBytesAndReportsTypesWithoutFollowingLinks) {
  TempDir tmp;
  tmp.WriteFile("b.txt", "x");
  tmp.WriteFile("B.txt", "x");
  tmp.MakeDir("a");
  ASSERT_EQ(symlink(tmp.Path("a").c_str(), tmp.Path("link").c_str()), 0);
  auto entries = ListDir(tmp.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 4u);
  // Names are compared as bytes, so the capital B (0x42) comes before a (0x61).
  EXPECT_EQ((*entries)[0].name, "B.txt");
  EXPECT_EQ((*entries)[1].name, "a");
  EXPECT_EQ((*entries)[1].type, EntryType::Directory);
  EXPECT_EQ((*entries)[2].name, "b.txt");
  EXPECT_EQ((*entries)[2].type, EntryType::File);
  EXPECT_EQ((*entries)[3].type, EntryType::Symlink);
}

TEST(Fs, StatFollowsLinksAndLstatDoesNot) {
  TempDir tmp;
  tmp.MakeDir("dir");
  ASSERT_EQ(symlink(tmp.Path("dir").c_str(), tmp.Path("link").c_str()), 0);
  // The same link is asked twice: its target is a directory, while the link itself is not.
  EXPECT_TRUE(Stat(tmp.Path("link"))->is_dir);
  EXPECT_FALSE(Lstat(tmp.Path("link"))->is_dir);
  EXPECT_FALSE(Stat(tmp.Path("dir")).value().modified.IsZero());
}

TEST(Fs, WriteReadAndMkdirAll) {
  TempDir tmp;
  std::string dir = tmp.Path("x/y/z");
  ASSERT_TRUE(MkdirAll(dir).has_value());
  ASSERT_TRUE(MkdirAll(dir).has_value());  // existing is fine
  std::string file = dir + "/f.bin";
  std::string data("a\0b", 3);
  ASSERT_TRUE(WriteFile(file, data).has_value());
  EXPECT_EQ(ReadFile(file).value(), data);
  // Writing nothing must still drop the earlier three bytes, which shows that the file is
  // truncated on open.
  ASSERT_TRUE(WriteFile(file, "").has_value());
  EXPECT_EQ(ReadFile(file).value(), "");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~umask(umask(0)));
}

TEST(Fs, ErrorsCarryThePlatformMessageForThePath) {
  TempDir tmp;
  std::string missing = tmp.Path("missing");
  auto listed = ListDir(missing);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "open " + missing + ": No such file or directory");
  EXPECT_TRUE(listed.error().Is(ErrorKind::NotFound));

  EXPECT_EQ(Stat(missing).error().Message(), "stat " + missing + ": No such file or directory");
  // The open succeeds on a directory, so the failure carries the read prefix.
  EXPECT_EQ(ReadFile(tmp.path()).error().Message(), "read " + tmp.path() + ": Is a directory");

  std::string file = tmp.WriteFile("file", "x");
  EXPECT_EQ(ListDir(file).error().Message(), "open " + file + ": Not a directory");
  // The regular file stands where a parent directory is needed, and the error names that parent.
  EXPECT_EQ(MkdirAll(file + "/sub").error().Message(), "mkdir " + file + ": Not a directory");
}

TEST(Fs, ReadRegularFileReadsFilesAndLinksToThemUpToTheLimit) {
  TempDir tmp;
  std::string file = tmp.WriteFile("a.txt", "hello");
  ASSERT_EQ(symlink(file.c_str(), tmp.Path("link").c_str()), 0);
  // Five bytes under a limit of five: the limit itself is allowed.
  EXPECT_EQ(ReadRegularFile(file, 5).value(), "hello");
  EXPECT_EQ(ReadRegularFile(tmp.Path("link"), 100).value(), "hello");
  auto too_big = ReadRegularFile(file, 4);
  ASSERT_FALSE(too_big.has_value());
  // An oversized file has its own kind, so callers can tell it from a wrong file type.
  EXPECT_TRUE(too_big.error().Is(ErrorKind::TooLarge));
  EXPECT_EQ(too_big.error().Message(), "read " + file + ": file larger than 4 bytes");
}

TEST(Fs, OpenRegularFileRefusesDirectoriesAndFifosWithoutBlocking) {
  TempDir tmp;
  tmp.MakeDir("dir");
  ASSERT_EQ(mkfifo(tmp.Path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  for (const char* name : {"dir", "fifo"}) {
    auto opened = OpenRegularFile(tmp.Path(name));
    ASSERT_FALSE(opened.has_value()) << name;
    // Directory and FIFO share one message, as only the regular-file test decides.
    EXPECT_EQ(opened.error().Message(), "open " + tmp.Path(name) + ": not a regular file");
  }
  auto missing = OpenRegularFile(tmp.Path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
}

}  // namespace
}  // namespace orvane::fs
