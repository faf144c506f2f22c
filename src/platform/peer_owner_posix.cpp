#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/peer_owner.h"
#include "platform/peer_owner_posix.h"

namespace orvane::platform {

namespace {

using internal::connection;
using internal::endpoint;

// The TCP state of a listening socket in the kernel's numbering.
constexpr uint8_t kTcpListen = 10;

endpoint fromSockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    return internal::endpointOf(true, &in6.sin6_addr, ntohs(in6.sin6_port));
  }
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
  return internal::endpointOf(false, &in4.sin_addr, ntohs(in4.sin_port));
}

Result<connection> ends(int fd) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t local_size = sizeof local;
  socklen_t remote_size = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
    return Fail("getsockname: " + std::string(std::strerror(errno)), ErrorKind::Io);
  }
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
    return Fail("getpeername: " + std::string(std::strerror(errno)), ErrorKind::Io);
  }
  if ((local.ss_family != AF_INET && local.ss_family != AF_INET6) || local.ss_family != remote.ss_family) {
    return Fail("not a TCP connection over IP", ErrorKind::Invalid);
  }
  // A dual-stack listener shows IPv4 clients as ::ffff:a.b.c.d; the socket at the other
  // end is found under its IPv4 addresses.
  connection conn{fromSockaddr(local).unmapped(), fromSockaddr(remote).unmapped()};
  return conn;
}

// Asks the kernel for the one socket whose local end is the client's and whose remote
// end is ours, and returns its owner. Any failure (no netlink in a sandbox, no
// diagnostics module, no such socket) sends the caller to the /proc tables.
Result<uint32_t> ownerByNetlink(const connection& conn) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) return Fail("netlink socket: " + std::string(std::strerror(errno)), ErrorKind::Io);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = conn.remote.v6 ? AF_INET6 : AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // The socket looked for is the client's: its source is the client's end.
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = htons(conn.remote.port);
  id.idiag_dport = htons(conn.local.port);
  const size_t address_size = conn.remote.v6 ? 16 : 4;
  std::memcpy(id.idiag_src, conn.remote.address.data(), address_size);
  std::memcpy(id.idiag_dst, conn.local.address.data(), address_size);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return Fail("netlink send: " + std::string(std::strerror(errno)), ErrorKind::Io);
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t got = 0;
  do {
    got = ::recv(fd.get(), reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail("netlink receive: " + std::string(std::strerror(errno)), ErrorKind::Io);

  auto size = static_cast<unsigned>(got);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, size);
       header = NLMSG_NEXT(header, size)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      return Fail("netlink socket diagnostics: " + std::string(std::strerror(-error->error)), ErrorKind::Io);
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The lookup falls back to a listener on the client's port when no connection
    // matches (a client on another machine); only the connection itself counts.
    if (found->idiag_state == kTcpListen || found->id.idiag_sport != id.idiag_sport ||
        found->id.idiag_dport != id.idiag_dport ||
        std::memcmp(found->id.idiag_src, id.idiag_src, address_size) != 0 ||
        std::memcmp(found->id.idiag_dst, id.idiag_dst, address_size) != 0) {
      continue;
    }
    return found->idiag_uid;
  }
  return Fail("netlink socket diagnostics: no matching socket", ErrorKind::NotFound);
}

Result<uint32_t> ownerByProc(const connection& conn) {
  struct Table {
    const char* path;
    endpoint peer;
    endpoint server;
  };
  std::vector<Table> tables;
  if (!conn.remote.v6) tables.push_back({"/proc/net/tcp", conn.remote, conn.local});
  // An IPv4 client may also be a dual-stack IPv6 socket, listed in tcp6 with mapped
  // addresses.
  tables.push_back({"/proc/net/tcp6", conn.remote.mapped(), conn.local.mapped()});
  bool read_any = false;
  for (const Table& table : tables) {
    std::ifstream in(table.path);
    if (!in) continue;
    read_any = true;
    std::string line;
    while (std::getline(in, line)) {
      if (auto uid = internal::procNetTcpOwner(line, table.peer, table.server)) return *uid;
    }
  }
  if (!read_any) return Fail("read /proc/net/tcp: cannot open", ErrorKind::Io);
  return std::unexpected(internal::noLocalSocket(conn));
}

}  // namespace

Result<uint32_t> internal::ownerUidByNetlink(intptr_t socket) {
  return ownerByNetlink(TRY(ends(static_cast<int>(socket))));
}
Result<uint32_t> internal::ownerUidByProc(intptr_t socket) {
  return ownerByProc(TRY(ends(static_cast<int>(socket))));
}

Result<bool> PeerIsOwnAccount(intptr_t socket) {
  connection conn = TRY(ends(static_cast<int>(socket)));
  auto uid = ownerByNetlink(conn);
  if (!uid) {
    auto from_proc = ownerByProc(conn);
    if (!from_proc) {
      if (from_proc.error().Is(ErrorKind::NotFound)) return std::unexpected(from_proc.error());
      return FailWrap(uid.error().Message(), from_proc.error());
    }
    uid = from_proc;
  }
  return *uid == static_cast<uint32_t>(::geteuid());
}

}  // namespace orvane::platform
