#include "todo/todo.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/quote.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::todo {
namespace {

using ::testing::StartsWith;
using orvane::testing::ReadBack;
using orvane::testing::TempDir;

// A Unix socket passes the existence test (it is no directory) but cannot be opened,
// not even by root, so reads and writes of it fail.
class SocketFile {
 public:
  explicit SocketFile(const std::string& p) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array (108 bytes on Linux), so a long temporary directory path
    // would not fit.
    EXPECT_LT(p.size(), sizeof addr.sun_path);
    // copy adds no terminator; the zeroed addr and the byte left free at the end provide it.
    p.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // It is bind that creates the socket file, and it fails if the name is already taken.
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << p;
  }
  // Closing the descriptor does not remove the socket file from its folder.
  ~SocketFile() { close(fd_); }
  // A copy would close the same descriptor a second time.
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;

 private:
  int fd_;
};

TEST(TodoErrors, ReadOfAFileThatCannotBeOpened) {
  TempDir tmp;
  const std::string todo = tmp.Path("TODO.md");
  SocketFile socket_file(todo);
  auto got = Read(tmp.path());
  ASSERT_FALSE(got.has_value());
  // Resolve accepts the socket because it is no directory, so the failure comes from opening it.
  // What follows "open " is left unchecked.
  EXPECT_THAT(got.error().Message(), StartsWith("read todo " + Quote(todo) + ": open "));
}

TEST(TodoErrors, WriteOfAFileThatCannotBeOpened) {
  TempDir tmp;
  const std::string todo = tmp.Path("TODO.md");
  SocketFile socket_file(todo);
  auto got = Write(tmp.path(), "x");
  ASSERT_FALSE(got.has_value());
  // Write never opens the socket: replaceFound looks at its folder entry and stops because it is
  // not a regular file. Without that check the rename would put a regular file in the socket's
  // place.
  EXPECT_THAT(got.error().Message(), StartsWith("write todo " + Quote(todo) + ": "));
}

TEST(Resolve, LinksAreFollowed) {
  TempDir tmp;
  tmp.WriteFile("notes/tasks.md", "x");
  // A relative link target is resolved from the folder of the link, not from the working
  // directory.
  ASSERT_EQ(symlink("notes/tasks.md", tmp.Path("TODO.md").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.md", tmp.Path(".todo.md").c_str()), 0);  // dangling: skipped
  auto got = Resolve(tmp.path());
  ASSERT_TRUE(got.has_value());
  // The path returned is the candidate name, not the file the link points to.
  EXPECT_EQ(got->path, tmp.Path("TODO.md"));

  TempDir dangling;
  ASSERT_EQ(symlink("nowhere.md", dangling.Path("TODO.md").c_str()), 0);
  // The existence test follows the link and fails, so the name counts as absent and Resolve runs
  // through its candidates to found false.
  EXPECT_FALSE(Resolve(dangling.path())->found);
}

// A TODO file that is a named pipe or a link to a device is refused, never waited on.
TEST(Read, APipeOrADeviceIsAReadErrorWithoutWaiting) {
  TempDir tmp;
  const std::string fifo = tmp.Path("TODO.md");
  // The pipe has no writer, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto read = Read(tmp.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read todo \"" + fifo + "\": open " + fifo + ": not a regular file");

  TempDir other;
  const std::string device = other.Path("todo.md");
  // The device also lies outside the project, but Read opens the file before it checks the
  // location, so the error names the file type. Reading /dev/zero would never reach an end.
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  read = Read(other.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read todo \"" + device + "\": open " + device + ": not a regular file");
}

// --- Links and the project folder -----------------------------------------------------

// A TODO name or a ".orvane" folder that leads out of the project: nothing is shown,
// nothing outside is written or created.
TEST(TodoLinks, LinksLeadingOutOfTheProjectAreNeitherReadNorWritten) {
  TempDir outside;
  outside.WriteFile("secret.md", "not yours\n");
  outside.MakeDir("elsewhere");

  TempDir file_link;
  ASSERT_EQ(symlink(outside.Path("secret.md").c_str(), file_link.Path("TODO.md").c_str()), 0);
  auto read = Read(file_link.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read todo " + Quote(file_link.Path("TODO.md")) + ": " +
                                        file_link.Path("TODO.md") + ": leads outside the project folder");
  auto written = Write(file_link.path(), "- [ ] overwrite\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(), "write todo " + Quote(file_link.Path("TODO.md")) + ": " +
                                           file_link.Path("TODO.md") + ": leads outside the project folder");
  // The error alone would not prove that the target was left untouched.
  EXPECT_EQ(ReadBack(outside.Path("secret.md")), "not yours\n");

  TempDir folder_link;
  ASSERT_EQ(symlink(outside.Path("elsewhere").c_str(), folder_link.Path(".orvane").c_str()), 0);
  for (auto attempt : {Write(folder_link.path(), "- [ ] planted\n"), Ensure(folder_link.path())}) {
    ASSERT_FALSE(attempt.has_value());
    EXPECT_EQ(attempt.error().Message(),
              "create todo directory: " + folder_link.Path(".orvane") + ": leads outside the project folder");
  }
  // Empty also means that no temporary file was left there.
  EXPECT_TRUE(fs::ListDir(outside.Path("elsewhere"))->empty());
}

// Links that stay inside the project are followed as before: the file they name is
// replaced, and the link itself stays a link.
TEST(TodoLinks, LinksInsideTheProjectAreFollowed) {
  TempDir tmp;
  tmp.WriteFile("notes/tasks.md", "- [ ] old\n");
  // Differs from the 0644 that new files start from, so the check below shows that the old bits
  // were carried over.
  ASSERT_EQ(chmod(tmp.Path("notes/tasks.md").c_str(), 0600), 0);
  ASSERT_EQ(symlink("notes/tasks.md", tmp.Path("TODO.md").c_str()), 0);
  EXPECT_EQ(Read(tmp.path())->text, "- [ ] old\n");
  auto written = Write(tmp.path(), "- [x] new\n");
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  EXPECT_EQ(*written, tmp.Path("TODO.md"));
  EXPECT_EQ(ReadBack(tmp.Path("notes/tasks.md")), "- [x] new\n");
  EXPECT_EQ(fs::Stat(tmp.Path("notes/tasks.md"))->mode & 07777, 0600u);
  EXPECT_TRUE(fs::Lstat(tmp.Path("TODO.md")).has_value());
  EXPECT_EQ(fs::Lstat(tmp.Path("TODO.md"))->mode & S_IFMT, static_cast<uint32_t>(S_IFLNK));

  TempDir folder;
  folder.MakeDir("meta");
  // createNew accepts this link because the real folder, meta, lies below the project root.
  ASSERT_EQ(symlink("meta", folder.Path(".orvane").c_str()), 0);
  auto created = Write(folder.path(), "- [ ] first\n");
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(ReadBack(folder.Path("meta/todo.md")), "- [ ] first\n");
}

// Saves racing each other and readers: every read shows one save's whole text.
TEST(TodoLinks, ConcurrentSavesNeverShowAnEmptyPartialOrMixedFile) {
  TempDir tmp;
  tmp.WriteFile("TODO.md", "- [ ] start\n");
  // Different letters and lengths make a mixed or cut text match neither save. Both are larger
  // than the 65536-byte buffer in Read, so one read takes several steps and a save can fall
  // between them.
  const std::string texts[] = {std::string(200000, 'a') + "\n", std::string(150000, 'b') + "\n"};
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < 60; ++i) EXPECT_TRUE(Write(tmp.path(), text).has_value());
    });
  }
  int reads = 0;
  std::thread reader([&] {
    while (!done.load()) {
      auto got = Read(tmp.path());
      // Inside the lambda a failed ASSERT ends only the reader thread; the test goes on and still
      // joins it.
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      ++reads;
      if (got->text != "- [ ] start\n" && got->text != texts[0] && got->text != texts[1]) {
        ADD_FAILURE() << "read a text of " << got->text.size() << " bytes that no save wrote";
        return;
      }
    }
  });
  // The writers are joined before done is set, so the reader keeps going for as long as saves are
  // running.
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  // Without at least one completed read the test would pass without having compared anything.
  EXPECT_GT(reads, 0);
  // No temporary file is left beside it.
  EXPECT_EQ(fs::ListDir(tmp.path())->size(), 1u);
}

}  // namespace
}  // namespace orvane::todo
