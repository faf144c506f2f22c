/*
 * Talks TCP to the loopback address over nonblocking sockets, so that waiting happens in poll,
 * where the deadline and the context can end it. Connecting, sending and receiving try the system
 * call first and turn to waitReady when it would block; send and receive then try again. Data that
 * can move at once is therefore moved without a look at the deadline. A TcpConnection owns its
 * descriptor, and -1 marks one that holds none.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace orvane::platform {

namespace {

using Clock = TcpConnection::Clock;

// How often a wait looks at the caller's context; a closed page ends its probes within
// this time.
constexpr auto kContextTick = std::chrono::milliseconds(50);

// Waits until fd is ready for events, the deadline passes or ctx ends.
bool waitReady(int fd, short events, Clock::time_point deadline, const Context* ctx) {
  for (;;) {
    if (ctx != nullptr && ctx->Done()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // The cast drops fractions, so 0.4 ms left would become a timeout of 0 and the loop would spin
    // until the deadline. The extra millisecond makes that 1, and 120.7 ms becomes 121, which a
    // context then cuts to 50.
    auto slice =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    if (ctx != nullptr) slice = std::min<std::chrono::milliseconds>(slice, kContextTick);
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
    // An error or hang-up on the socket also counts as ready; the caller learns which it was from
    // its next call on fd.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool IsIPv4Literal(std::string_view text) {
  // The view need not end in a null character, which inet_pton requires, hence the copy.
  in_addr addr{};
  return inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

bool IsIPv6Literal(std::string_view text) {
  in6_addr addr{};
  return inet_pton(AF_INET6, std::string(text).c_str(), &addr) == 1;
}

std::optional<TcpConnection> TcpConnection::Connect(LoopbackAddress loopback, int port,
                                                    Clock::time_point deadline, const Context* ctx) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (loopback == LoopbackAddress::IPv4) {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<uint16_t>(port));
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // From here on the object owns fd, so the early returns below close it.
  TcpConnection connection(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    if (!waitReady(fd, POLLOUT, deadline, ctx)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    // A finished attempt makes the socket writable whether it succeeded or not. SO_ERROR tells the
    // two apart: 0 when connected, ECONNREFUSED when nothing listens on the port.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return std::nullopt;
  }
  // Small requests go out at once instead of waiting for earlier data to be acknowledged. The
  // connection works without the option, so the result is not checked.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return connection;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Without this test a self-move would close the socket and then keep the number of the closed
  // descriptor.
  if (this != &other) {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool TcpConnection::SendAll(std::string_view data, Clock::time_point deadline, const Context& ctx) {
  const int fd = static_cast<int>(socket_);
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // The kernel may take part of the data: if 10 of 25 bytes went out, the next round sends the
      // remaining 15.
      data.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitReady(fd, POLLOUT, deadline, &ctx)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool TcpConnection::WaitReadable(Clock::time_point deadline) {
  // A deadline already passed still looks once.
  const auto until = std::max(deadline, Clock::now() + std::chrono::milliseconds(1));
  return waitReady(static_cast<int>(socket_), POLLIN, until, nullptr);
}

std::optional<size_t> TcpConnection::Receive(char* buf, size_t size, Clock::time_point deadline,
                                             const Context& ctx) {
  const int fd = static_cast<int>(socket_);
  for (;;) {
    const ssize_t got = ::recv(fd, buf, size, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    if (!waitReady(fd, POLLIN, deadline, &ctx)) return std::nullopt;
  }
}

int SendFlagsWithoutSignal() { return MSG_NOSIGNAL; }

}  // namespace orvane::platform
