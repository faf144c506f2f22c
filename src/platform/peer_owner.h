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
[[nodiscard]] Result<bool> PeerIsOwnAccount(intptr_t socket);

namespace peer_owner_internal {

// One end of a TCP connection. An IPv4 address is held in the first four bytes.
struct Endpoint {
  bool v6 = false;
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
  // An IPv6 address of the form ::ffff:a.b.c.d, which a dual-stack socket shows for an
  // IPv4 peer.
  bool IsV4Mapped() const;
  // The IPv4 endpoint of a mapped address; the endpoint itself otherwise.
  Endpoint Unmapped() const;
  // "127.0.0.1:8799", "[::1]:8799".
  std::string Text() const;
};

// The two ends of an accepted connection, as seen from the server.
struct Connection {
  Endpoint local;   // the server's end
  Endpoint remote;  // the client's end
};

// The error for a connection whose other end no local socket matches.
Error NoLocalSocket(const Connection& conn);

// Reads one line of /proc/net/tcp or /proc/net/tcp6: the owner uid when the line is the
// socket whose local end is `peer` and whose remote end is `server` (addresses as the
// kernel prints them: 32-bit words in hexadecimal, in the machine's byte order), nullopt
// for any other line (the heading, listeners, other connections).
std::optional<uint32_t> ProcNetTcpOwner(std::string_view line, const Endpoint& peer, const Endpoint& server);

#ifndef _WIN32
// The owner uid of the other end, by each of the two Linux roads alone.
[[nodiscard]] Result<uint32_t> OwnerUidByNetlink(intptr_t socket);
[[nodiscard]] Result<uint32_t> OwnerUidByProc(intptr_t socket);
#endif

}  // namespace peer_owner_internal

}  // namespace orvane::platform
