// The owner lookup on real loopback connections, on every platform (under Wine too):
// both ends of a connection this test makes belong to this process.
#include "platform/peer_owner.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <thread>

#include "http/test_util.h"

namespace orvane::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Connects to a listener on address and returns both ends of the connection.
bool Connect(asio::io_context& io, const asio::ip::address& address, tcp::socket& client,
             tcp::socket& accepted) {
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, 0), ec);
  if (!ec) acceptor.listen(4, ec);
  if (!ec) client.connect(acceptor.local_endpoint(), ec);
  if (!ec) acceptor.accept(accepted, ec);
  // Both ends used once, as a real client and the server do (under Wine a socket that
  // its process never used has no owner in the TCP table yet).
  if (!ec) client.set_option(tcp::no_delay(true), ec);
  if (!ec) accepted.set_option(tcp::no_delay(true), ec);
  return !ec;
}

// The lookup as the server makes it: asked again, a few milliseconds apart, while the
// system does not name the owner yet (Wine's TCP table, just after connecting).
Result<bool> OwnAccount(tcp::socket& socket) {
  const auto handle = static_cast<intptr_t>(socket.native_handle());
  auto own = platform::PeerIsOwnAccount(handle);
  for (int retry = 0; retry < platform::kPeerOwnerRetries && !own && own.error().Is(ErrorKind::Unavailable);
       ++retry) {
    std::this_thread::sleep_for(platform::kPeerOwnerRetryDelay);
    own = platform::PeerIsOwnAccount(handle);
  }
  return own;
}

TEST(PeerOwnerTest, FindsTheTestsOwnProcessFromTheServersEnd) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  ASSERT_TRUE(Connect(io, asio::ip::address_v4::loopback(), client, accepted));
  auto server_side = OwnAccount(accepted);
  ASSERT_TRUE(server_side.has_value()) << server_side.error().Message();
  EXPECT_TRUE(*server_side);
}

TEST(PeerOwnerTest, FindsTheTestsOwnProcessFromTheClientsEnd) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  ASSERT_TRUE(Connect(io, asio::ip::address_v4::loopback(), client, accepted));
  auto client_side = OwnAccount(client);
  ASSERT_TRUE(client_side.has_value()) << client_side.error().Message();
  EXPECT_TRUE(*client_side);
}

TEST(PeerOwnerTest, FindsTheTestsOwnProcessOverIPv6) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  if (!Connect(io, asio::ip::address_v6::loopback(), client, accepted))
    GTEST_SKIP() << "no IPv6 loopback here";
  auto own = OwnAccount(accepted);
  ASSERT_TRUE(own.has_value()) << own.error().Message();
  EXPECT_TRUE(*own);
}

TEST(PeerOwnerTest, ASocketThatIsNoConnectionHasNoOwner) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  EXPECT_FALSE(platform::PeerIsOwnAccount(static_cast<intptr_t>(listener.native_handle())).has_value());
}

TEST(PeerOwnerTest, ServerAnswersItsOwnAccount) {
  testing::LoopbackServer server([](Request&) { return TextResponse(200, "hello"); });
  auto got = server.Client()->Get("/");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hello\n");
}

}  // namespace
}  // namespace orvane::http
