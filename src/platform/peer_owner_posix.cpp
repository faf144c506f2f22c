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

#include "platform/peer_owner.h"

namespace orvane::platform {

namespace {

using peer_owner_internal::Connection;
using peer_owner_internal::Endpoint;

// The TCP state of a listening socket in the kernel's numbering.
constexpr uint8_t kTcpListen = 10;

Endpoint fromSockaddr(const sockaddr_storage& storage) {
  Endpoint endpoint;
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    endpoint.v6 = true;
    std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
    endpoint.port = ntohs(in6.sin6_port);
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(endpoint.address.data(), &in4.sin_addr, 4);
    endpoint.port = ntohs(in4.sin_port);
  }
  return endpoint;
}

Result<Connection> ends(int fd) {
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
  Connection conn{fromSockaddr(local).Unmapped(), fromSockaddr(remote).Unmapped()};
  return conn;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Asks the kernel for the one socket whose local end is the client's and whose remote
// end is ours, and returns its owner. Any failure (no netlink in a sandbox, no
// diagnostics module, no such socket) sends the caller to the /proc tables.
Result<uint32_t> ownerByNetlink(const Connection& conn) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return Fail("netlink socket: " + std::string(std::strerror(errno)), ErrorKind::Io);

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
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return Fail("netlink send: " + std::string(std::strerror(errno)), ErrorKind::Io);
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t got = 0;
  do {
    got = ::recv(fd.get(), reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail("netlink receive: " + std::string(std::strerror(errno)), ErrorKind::Io);

  auto size = static_cast<unsigned>(got);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, size); header = NLMSG_NEXT(header, size)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      return Fail("netlink socket diagnostics: " + std::string(std::strerror(-error->error)), ErrorKind::Io);
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The lookup falls back to a listener on the client's port when no connection
    // matches (a client on another machine); only the connection itself counts.
    if (found->idiag_state == kTcpListen || found->id.idiag_sport != id.idiag_sport ||
        found->id.idiag_dport != id.idiag_dport || std::memcmp(found->id.idiag_src, id.idiag_src, address_size) != 0 ||
        std::memcmp(found->id.idiag_dst, id.idiag_dst, address_size) != 0) {
      continue;
    }
    return found->idiag_uid;
  }
  return Fail("netlink socket diagnostics: no matching socket", ErrorKind::NotFound);
}

Result<uint32_t> ownerByProc(const Connection& conn) {
  // An IPv4 client may also be a dual-stack IPv6 socket, listed in tcp6 with mapped
  // addresses.
  auto mapped = [](const Endpoint& e) {
    if (e.v6) return e;
    Endpoint m;
    m.v6 = true;
    m.address[10] = 0xFF;
    m.address[11] = 0xFF;
    std::memcpy(m.address.data() + 12, e.address.data(), 4);
    m.port = e.port;
    return m;
  };
  struct Table {
    const char* path;
    Endpoint peer;
    Endpoint server;
  };
  std::vector<Table> tables;
  if (!conn.remote.v6) tables.push_back({"/proc/net/tcp", conn.remote, conn.local});
  tables.push_back({"/proc/net/tcp6", mapped(conn.remote), mapped(conn.local)});
  bool read_any = false;
  for (const Table& table : tables) {
    std::ifstream in(table.path);
    if (!in) continue;
    read_any = true;
    std::string line;
    while (std::getline(in, line)) {
      if (auto uid = peer_owner_internal::ProcNetTcpOwner(line, table.peer, table.server)) return *uid;
    }
  }
  if (!read_any) return Fail("read /proc/net/tcp: cannot open", ErrorKind::Io);
  return std::unexpected(peer_owner_internal::NoLocalSocket(conn));
}

}  // namespace

namespace peer_owner_internal {

Result<uint32_t> OwnerUidByNetlink(intptr_t socket) { return ownerByNetlink(TRY(ends(static_cast<int>(socket)))); }
Result<uint32_t> OwnerUidByProc(intptr_t socket) { return ownerByProc(TRY(ends(static_cast<int>(socket)))); }

}  // namespace peer_owner_internal

Result<bool> PeerIsOwnAccount(intptr_t socket) {
  Connection conn = TRY(ends(static_cast<int>(socket)));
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
