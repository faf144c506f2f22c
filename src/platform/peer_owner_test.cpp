// The plain text and address rules of the owner lookup, the same on every platform:
// the lines of /proc/net/tcp, mapped IPv4 addresses.
#include "platform/peer_owner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform::internal {
namespace {

// The lines of /proc/net/tcp and tcp6 as a little-endian Linux kernel prints them.
TEST(PeerOwnerTextTest, ReadsTheOwnerFromProcNetTcpLines) {
  // In /proc/net/tcp notation the ports below read 9C40 (40000) and 225F (8799), which is how the
  // sample lines carry them.
  endpoint client;  // 127.0.0.1:40000
  client.address = {127, 0, 0, 1};
  client.port = 40000;
  endpoint server;  // 127.0.0.1:8799
  server.address = {127, 0, 0, 1};
  server.port = 8799;
  endpoint client6;  // [::1]:40000
  client6.v6 = true;
  client6.address[15] = 1;
  client6.port = 40000;
  // The copy keeps the v6 flag and the ::1 address, so the two IPv6 ends differ only in their
  // port.
  endpoint server6 = client6;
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
    // Empty when the line must not name an owner, which is distinct from uid 0, a real account.
    std::optional<uint32_t> uid;
  };
  const Case cases[] = {
      {"heading",
       "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
       false, std::nullopt},
      {"the client's socket",
       "   3: 0100007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0",
       false, 1000},
      {"the server's own end of it",
       "   4: 0100007F:225F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 4243 1 0",
       false, std::nullopt},
      {"the listener on the server's port",
       "   0: 0100007F:225F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4244 1 0",
       false, std::nullopt},
      {"another client port",
       "   5: 0100007F:9C41 0100007F:225F 01 00000000:00000000 00:00000000 00000000    33        0 4245 1 0",
       false, std::nullopt},
      {"the same ports from another address",
       "   6: 0200007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000    33        0 4246 1 0",
       false, std::nullopt},
      {"an IPv6 client",
       "   1: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:225F 01 "
       "00000000:00000000 "
       "00:00000000 00000000 65534        0 4247 1 0",
       true, 65534},
      {"a cut line", "   3: 0100007F:9C40 0100007F:225F 01", false, std::nullopt},
      {"a uid that is no number",
       "   3: 0100007F:9C40 0100007F:225F 01 00000000:00000000 00:00000000 00000000  x100        0 4242 1 0",
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(procNetTcpOwner(c.line, c.v6 ? client6 : client, c.v6 ? server6 : server), c.uid) << c.name;
  }
}

TEST(PeerOwnerTextTest, MappedAddressesAreLookedUpAsIPv4) {
  endpoint mapped;
  mapped.v6 = true;
  // Ten zero bytes, then FF FF, then the four IPv4 bytes: ::ffff:127.0.0.1.
  mapped.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  mapped.port = 8799;
  ASSERT_TRUE(mapped.isV4Mapped());
  EXPECT_EQ(mapped.unmapped().text(), "127.0.0.1:8799");
  EXPECT_EQ(mapped.unmapped().mapped(), mapped);  // mapped() is the inverse
  endpoint loopback6;
  loopback6.v6 = true;
  loopback6.address[15] = 1;
  loopback6.port = 1;
  // Bytes 10 and 11 of ::1 are zero rather than FF, so unmapped() must leave it an IPv6 address,
  // written with all eight groups.
  EXPECT_FALSE(loopback6.isV4Mapped());
  EXPECT_EQ(loopback6.unmapped().text(), "[0:0:0:0:0:0:0:1]:1");
}

}  // namespace
}  // namespace orvane::platform::internal
