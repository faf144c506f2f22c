// The owner lookup on real loopback connections, on every platform (under Wine too):
// both ends of a connection this test makes belong to this process.
#include "platform/peer_owner.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "http/test_util.h"

namespace orvane::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using platform::peer_owner_internal::Endpoint;
using platform::peer_owner_internal::ProcNetTcpOwner;

// Connects to a listener on address and returns both ends of the connection.
bool Connect(asio::io_context& io, const asio::ip::address& address, tcp::socket& client, tcp::socket& accepted) {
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

TEST(PeerOwnerTest, FindsTheTestsOwnProcessFromTheServersEnd) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  ASSERT_TRUE(Connect(io, asio::ip::address_v4::loopback(), client, accepted));
  auto server_side = platform::PeerIsOwnAccount(static_cast<intptr_t>(accepted.native_handle()));
  ASSERT_TRUE(server_side.has_value()) << server_side.error().Message();
  EXPECT_TRUE(*server_side);
}

TEST(PeerOwnerTest, FindsTheTestsOwnProcessFromTheClientsEnd) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  ASSERT_TRUE(Connect(io, asio::ip::address_v4::loopback(), client, accepted));
  auto client_side = platform::PeerIsOwnAccount(static_cast<intptr_t>(client.native_handle()));
  ASSERT_TRUE(client_side.has_value()) << client_side.error().Message();
  EXPECT_TRUE(*client_side);
}

TEST(PeerOwnerTest, FindsTheTestsOwnProcessOverIPv6) {
  asio::io_context io;
  tcp::socket client(io), accepted(io);
  if (!Connect(io, asio::ip::address_v6::loopback(), client, accepted)) GTEST_SKIP() << "no IPv6 loopback here";
  auto own = platform::PeerIsOwnAccount(static_cast<intptr_t>(accepted.native_handle()));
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

// The lines of /proc/net/tcp and tcp6 as a little-endian Linux kernel prints them.
TEST(PeerOwnerTest, ReadsTheOwnerFromProcNetTcpLines) {
  Endpoint client;  // 127.0.0.1:40000
  client.address = {127, 0, 0, 1};
  client.port = 40000;
  Endpoint server;  // 127.0.0.1:8799
  server.address = {127, 0, 0, 1};
  server.port = 8799;
  Endpoint client6;  // [::1]:40000
  client6.v6 = true;
  client6.address[15] = 1;
  client6.port = 40000;
  Endpoint server6 = client6;
  server6.port = 8799;
  const bool little_endian = [] {
    uint32_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
  }();
  if (!little_endian) GTEST_SKIP() << "the sample lines are a little-endian machine's";

  struct Case {
    std::string name;
    std::string line;
    bool v6;
    std::optional<uint32_t> uid;
  };
  const Case cases[] = {
      {"heading", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
       false, std::nullopt},
      {"the client's socket",
       "   3: 0100007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0", false,
       1000},
      {"the server's own end of it",
       "   4: 0100007F:225F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 4243 1 0", false,
       std::nullopt},
      {"the listener on the server's port",
       "   0: 0100007F:225F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4244 1 0", false,
       std::nullopt},
      {"another client port",
       "   5: 0100007F:9C41 0100007F:225F 01 00000000:00000000 00:00000000 00000000    33        0 4245 1 0", false,
       std::nullopt},
      {"the same ports from another address",
       "   6: 0200007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000    33        0 4246 1 0", false,
       std::nullopt},
      {"an IPv6 client",
       "   1: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:225F 01 00000000:00000000 "
       "00:00000000 00000000 65534        0 4247 1 0",
       true, 65534},
      {"a cut line", "   3: 0100007F:9C40 0100007F:225F 01", false, std::nullopt},
      {"a uid that is no number",
       "   3: 0100007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000  x100        0 4242 1 0", false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcNetTcpOwner(c.line, c.v6 ? client6 : client, c.v6 ? server6 : server), c.uid) << c.name;
  }
}

TEST(PeerOwnerTest, MappedAddressesAreLookedUpAsIPv4) {
  Endpoint mapped;
  mapped.v6 = true;
  mapped.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  mapped.port = 8799;
  ASSERT_TRUE(mapped.IsV4Mapped());
  EXPECT_EQ(mapped.Unmapped().Text(), "127.0.0.1:8799");
  Endpoint loopback6;
  loopback6.v6 = true;
  loopback6.address[15] = 1;
  loopback6.port = 1;
  EXPECT_FALSE(loopback6.IsV4Mapped());
  EXPECT_EQ(loopback6.Unmapped().Text(), "[0:0:0:0:0:0:0:1]:1");
}

}  // namespace
}  // namespace orvane::http
