#include "todo/todo.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/quote.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::todo {
namespace {

using ::testing::StartsWith;
using orvane::testing::TempDir;

std::string readBack(const std::string& p) { return fs::ReadFile(p).value(); }

// A Unix socket passes the existence test (it is no directory) but cannot be opened,
// not even by root, so reads and writes of it fail.
class SocketFile {
 public:
  explicit SocketFile(const std::string& p) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(p.size(), sizeof addr.sun_path);
    p.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << p;
  }
  ~SocketFile() { close(fd_); }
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
  EXPECT_THAT(got.error().Message(), StartsWith("read todo " + Quote(todo) + ": open "));
}

TEST(TodoErrors, WriteOfAFileThatCannotBeOpened) {
  TempDir tmp;
  const std::string todo = tmp.Path("TODO.md");
  SocketFile socket_file(todo);
  auto got = Write(tmp.path(), "x");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Message(), StartsWith("write todo " + Quote(todo) + ": "));
}

TEST(Resolve, LinksAreFollowed) {
  TempDir tmp;
  tmp.WriteFile("notes/tasks.md", "x");
  ASSERT_EQ(symlink("notes/tasks.md", tmp.Path("TODO.md").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.md", tmp.Path(".todo.md").c_str()), 0);  // dangling: skipped
  auto got = Resolve(tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, tmp.Path("TODO.md"));

  TempDir dangling;
  ASSERT_EQ(symlink("nowhere.md", dangling.Path("TODO.md").c_str()), 0);
  EXPECT_FALSE(Resolve(dangling.path())->found);
}

// A TODO file that is a named pipe or a link to a device is refused, never waited on.
TEST(Read, APipeOrADeviceIsAReadErrorWithoutWaiting) {
  TempDir tmp;
  const std::string fifo = tmp.Path("TODO.md");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto read = Read(tmp.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read todo \"" + fifo + "\": open " + fifo + ": not a regular file");

  TempDir other;
  const std::string device = other.Path("todo.md");
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  read = Read(other.path());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "read todo \"" + device + "\": open " + device + ": not a regular file");
}

}  // namespace
}  // namespace orvane::todo
