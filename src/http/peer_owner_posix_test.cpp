// Another account on the same machine is refused before its request is read: the
// tests run as root and make the other account's requests as "nobody".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include <boost/asio.hpp>

#include "http/test_util.h"
#include "platform/peer_owner.h"
#include "platform/peer_owner_posix.h"
#include "unprivileged.h"

namespace orvane::http {
namespace {

using testing::LoopbackServer;
using testing::RawConnection;

// Sends request as "nobody" and returns whether the answer was exactly the refusal.
bool RefusedAsOtherUser(int port, const std::string& request) {
  return orvane::testing::RunUnprivileged([&] {
    RawConnection conn(port);
    if (!conn.Connected()) return false;
    (void)conn.Send(request);
    bool closed = false;
    std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
    return closed && answer.starts_with("HTTP/1.1 403 Forbidden\r\n") &&
           answer.ends_with("\r\n\r\nother user\n") &&
           answer.find("Connection: close\r\n") != std::string::npos;
  });
}

TEST(PeerOwnerPosixTest, AnotherAccountIsRefusedBeforeItsRequestIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  std::atomic<int> handled{0};
  LoopbackServer server([&](Request&) {
    ++handled;
    return TextResponse(200, "served");
  });
  const std::string requests[] = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "POST /collections/create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\nname=x",
      // Not even a malformed request gets a look: the answer is the same.
      "GARBAGE\r\n\r\n",
      // Nor a client that sends nothing at all.
      "",
  };
  for (const auto& request : requests) {
    EXPECT_TRUE(RefusedAsOtherUser(server.Port(), request)) << request;
  }
  EXPECT_EQ(handled.load(), 0);

  // The account that runs the server is served as before.
  auto own = server.Client()->Get("/");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(handled.load(), 1);
}

// Both Linux roads to the owner (netlink, and the /proc tables it falls back on) name
// the account that made the socket at the other end.
TEST(PeerOwnerPosixTest, NetlinkAndProcTablesNameTheOtherEndsAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const int port = acceptor.local_endpoint().port();
  // A client of this account, and one of "nobody" that stays connected for a moment
  // (forked while this process has no other thread: see UnprivilegedChild).
  RawConnection own(port);
  asio::ip::tcp::socket own_accepted(io);
  acceptor.accept(own_accepted);
  orvane::testing::UnprivilegedChild nobody([port] {
    RawConnection conn(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return conn.Connected();
  });
  asio::ip::tcp::socket other_accepted(io);
  acceptor.accept(other_accepted);

  struct Case {
    std::string name;
    asio::ip::tcp::socket& socket;
    uint32_t uid;
  };
  Case cases[] = {{"own", own_accepted, 0}, {"nobody", other_accepted, 65534}};
  for (auto& c : cases) {
    auto handle = static_cast<intptr_t>(c.socket.native_handle());
    auto by_netlink = platform::internal::ownerUidByNetlink(handle);
    ASSERT_TRUE(by_netlink.has_value()) << c.name << ": " << by_netlink.error().Message();
    EXPECT_EQ(*by_netlink, c.uid) << c.name;
    auto by_proc = platform::internal::ownerUidByProc(handle);
    ASSERT_TRUE(by_proc.has_value()) << c.name << ": " << by_proc.error().Message();
    EXPECT_EQ(*by_proc, c.uid) << c.name;
    auto own_account = platform::PeerIsOwnAccount(handle);
    ASSERT_TRUE(own_account.has_value());
    EXPECT_EQ(*own_account, c.uid == 0) << c.name;
  }
  EXPECT_TRUE(nobody.Wait());
}

TEST(PeerOwnerPosixTest, ARunningUnprivilegedServerRefusesRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  // The server runs as "nobody" in a child; this process, as root, is the other account.
  // The child is forked before this process has a thread besides the main one (see
  // UnprivilegedChild), learns the port over one pipe and keeps serving until the
  // other closes.
  int port_pipe[2];
  int done_pipe[2];
  ASSERT_EQ(::pipe(port_pipe), 0);
  ASSERT_EQ(::pipe(done_pipe), 0);
  orvane::testing::UnprivilegedChild child([&] {
    ::close(port_pipe[0]);
    ::close(done_pipe[1]);
    std::atomic<int> handled{0};
    LoopbackServer server([&](Request&) {
      ++handled;
      return TextResponse(200, "served");
    });
    int port = server.Port();
    if (::write(port_pipe[1], &port, sizeof port) != sizeof port) return false;
    // Its own account (this child) is served.
    auto own = server.Client()->Get("/");
    char done = 0;
    (void)::read(done_pipe[0], &done, 1);
    return own && own->status == 200 && handled.load() == 1;
  });
  ::close(port_pipe[1]);
  ::close(done_pipe[0]);
  int port = 0;
  if (::read(port_pipe[0], &port, sizeof port) == sizeof port) {
    RawConnection conn(port);
    (void)conn.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    bool closed = false;
    std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
    EXPECT_TRUE(answer.ends_with("other user\n")) << answer;
  } else {
    ADD_FAILURE() << "the unprivileged server did not start";
  }
  ::close(port_pipe[0]);
  ::close(done_pipe[1]);
  EXPECT_TRUE(child.Wait());
}

}  // namespace
}  // namespace orvane::http
