/*
 * Exercises the file-system calls against real files, links, pipes and devices, with a temporary
 * directory for each test. The checks pin down exact error texts as well as results, so a change
 * of wording in the implementation fails here. The later tests concern reads limited to regular
 * files: what is accepted, what is refused by type and what is refused by size.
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
  // Byte order puts B (0x42) before a (0x61) and b (0x62), unlike a case-insensitive sort; link
  // comes last.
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
  // The explicit length keeps the embedded zero byte; without it the string would end after a.
  std::string data("a\0b", 3);
  ASSERT_TRUE(WriteFile(file, data).has_value());
  EXPECT_EQ(ReadFile(file).value(), data);
  // An empty write skips the write loop, so the file is emptied by O_TRUNC alone.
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
  // A directory can be opened for reading on POSIX; it is the read that fails, hence this prefix.
  EXPECT_EQ(ReadFile(tmp.path()).error().Message(), "read " + tmp.path() + ": Is a directory");

  std::string file = tmp.WriteFile("file", "x");
  EXPECT_EQ(ListDir(file).error().Message(), "open " + file + ": Not a directory");
  // The message names the file and not file/sub, because the recursion into the parent is what
  // meets the obstacle.
  EXPECT_EQ(MkdirAll(file + "/sub").error().Message(), "mkdir " + file + ": Not a directory");
}

// --- Reading only regular files -------------------------------------------------------

TEST(Fs, ReadRegularFileReadsFilesAndLinksToFiles) {
  TempDir tmp;
  const std::string file = tmp.WriteFile("f.txt", std::string("a\0b", 3));
  ASSERT_EQ(symlink(file.c_str(), tmp.Path("link").c_str()), 0);
  // The limit equals the size here: exactly max_bytes is still allowed.
  EXPECT_EQ(ReadRegularFile(file, 3).value(), std::string("a\0b", 3));
  EXPECT_EQ(ReadRegularFile(tmp.Path("link"), 100).value(), std::string("a\0b", 3));
  EXPECT_EQ(ReadRegularFile(tmp.WriteFile("empty", ""), 0).value(), "");
  auto fd = OpenRegularFile(file);
  ASSERT_TRUE(fd.has_value()) << fd.error().Message();
  EXPECT_TRUE(fd->valid());
}

TEST(Fs, ReadRegularFileRefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir tmp;
  // A FIFO without a writer: a plain open for reading would wait forever.
  const std::string fifo = tmp.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string device_link = tmp.Path("zero");
  ASSERT_EQ(symlink("/dev/zero", device_link.c_str()), 0);
  const std::string fifo_link = tmp.Path("pipe-link");
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);

  // Messages quote the path as passed in, so links appear under their own names and not their
  // targets'.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, "open " + fifo + ": not a regular file"},
      {fifo_link, "open " + fifo_link + ": not a regular file"},
      {device_link, "open " + device_link + ": not a regular file"},
      {"/dev/null", "open /dev/null: not a regular file"},
      {tmp.path(), "open " + tmp.path() + ": is a directory"},
  };
  for (const Case& c : cases) {
    // /dev/zero never ends; it is refused by type, before the limit of 1 << 20 bytes (1048576)
    // plays a part.
    auto read = ReadRegularFile(c.path, 1 << 20);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error().Message(), c.message);
    EXPECT_TRUE(read.error().Is(ErrorKind::Invalid)) << c.path;
    EXPECT_FALSE(OpenRegularFile(c.path).has_value()) << c.path;
  }
  const std::string missing = tmp.Path("missing");
  // The type check by name comes before the open, so a missing file fails with the stat prefix.
  EXPECT_EQ(ReadRegularFile(missing, 10).error().Message(),
            "stat " + missing + ": No such file or directory");
}

TEST(Fs, ReadRegularFileRefusesAFileOverTheCap) {
  TempDir tmp;
  const std::string file = tmp.WriteFile("big", std::string(11, 'x'));
  EXPECT_EQ(ReadRegularFile(file, 11).value(), std::string(11, 'x'));
  // One byte under the size: the 11 bytes reported by fstat already exceed 10.
  auto read = ReadRegularFile(file, 10);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read " + file + ": file larger than 10 bytes");
}

}  // namespace
}  // namespace orvane::fs
