// Who is at the other end of an accepted TCP connection. The web server serves only
// the account that runs it: on a shared machine every other account can reach a
// loopback port, and a request to this server can save files and start commands as
// the user. So before a connection's first byte is read, the server asks the system
// which account owns the socket at the other end and compares it with its own.
//
// Linux: the kernel's socket diagnostics over netlink (NETLINK_SOCK_DIAG, inet_diag)
// look up the other end by its address and port and report its owner's uid;
// /proc/net/tcp and /proc/net/tcp6 are read when netlink is not available. Windows:
// the TCP table with owner process IDs names the process at the other end, and the
// user SID of that process's token is compared with this process's own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::platform {

// True when the other end of the connected TCP socket (a native socket handle) belongs
// to the account that runs this process. Fails, and the caller must then refuse, when
// the owner cannot be determined: the other end is not on this machine (no local socket
// matches it), the system's tables cannot be read, or (Windows) the owning process
// cannot be opened. The text says why, e.g. "no local socket is the other end of
// 127.0.0.1:8799 <- 10.0.0.5:40000".
//
// Returns at once. On Windows the TCP table can trail a connection that was just made
// (Wine's lists it under process 0, or not at all, for a moment): such a failure has
// ErrorKind::Unavailable, and the caller asks again up to kPeerOwnerRetries times,
// kPeerOwnerRetryDelay apart, before it counts the owner as unknown. Linux never fails
// with Unavailable.
[[nodiscard]] Result<bool> PeerIsOwnAccount(intptr_t socket);

inline constexpr int kPeerOwnerRetries = 10;
inline constexpr std::chrono::milliseconds kPeerOwnerRetryDelay{5};

namespace internal {

// One end of a TCP connection. An IPv4 address is held in the first four bytes.
struct endpoint {
  bool v6 = false;
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;

  bool operator==(const endpoint&) const = default;
  // An IPv6 address of the form ::ffff:a.b.c.d, which a dual-stack socket shows for an
  // IPv4 peer.
  bool isV4Mapped() const;
  // The IPv4 endpoint of a mapped address; the endpoint itself otherwise.
  endpoint unmapped() const;
  // The IPv4 endpoint as a dual-stack IPv6 socket shows it (::ffff:a.b.c.d); an IPv6
  // endpoint itself. The inverse of unmapped().
  endpoint mapped() const;
  // "127.0.0.1:8799", "[::1]:8799".
  std::string text() const;
};

// The endpoint of a socket address: `address` points at the 16 bytes of an IPv6
// address (`v6`) or the 4 of an IPv4 one, as the system stores them; `port` is in the
// machine's byte order.
endpoint endpointOf(bool v6, const void* address, uint16_t port);

// The two ends of an accepted connection, as seen from the server.
struct connection {
  endpoint local;   // the server's end
  endpoint remote;  // the client's end
};

// The error for a connection whose other end no local socket matches, of the given kind.
Error noLocalSocket(const connection& conn, ErrorKind kind = ErrorKind::NotFound);

// Reads one line of /proc/net/tcp or /proc/net/tcp6: the owner uid when the line is the
// socket whose local end is `peer` and whose remote end is `server` (addresses as the
// kernel prints them: 32-bit words in hexadecimal, in the machine's byte order), nullopt
// for any other line (the heading, listeners, other connections).
std::optional<uint32_t> procNetTcpOwner(std::string_view line, const endpoint& peer, const endpoint& server);

}  // namespace internal

}  // namespace orvane::platform
