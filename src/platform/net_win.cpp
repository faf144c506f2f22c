/*
 * Does the same work as the POSIX version through Winsock: a call is tried first, and waitReady
 * polls in slices when it would block. Winsock reports failures through WSAGetLastError instead of
 * errno, takes lengths as int and has to be started before the first socket, which Connect sees
 * to. The handle is kept as an intptr_t, where -1 means that the object owns nothing.
 */
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace orvane::platform {

namespace {

using Clock = TcpConnection::Clock;

// The longest single poll when a context is given, and so roughly how long a wait can go on after
// that context has ended.
constexpr auto kContextTick = std::chrono::milliseconds(50);

// Winsock must be started once per process before its first socket.
bool startWinsock() {
  // Initialising a local static is thread-safe and happens once, so concurrent first connections
  // start Winsock a single time. A failure is remembered too: later calls return false without
  // another attempt.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool waitReady(SOCKET s, short events, Clock::time_point deadline, const Context* ctx) {
  for (;;) {
    if (ctx != nullptr && ctx->Done()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Rounded up for the same reason as a timer tick: with 0.4 ms left, a timeout of 0 would make
    // the loop spin until the deadline.
    auto slice =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    if (ctx != nullptr) slice = std::min<std::chrono::milliseconds>(slice, kContextTick);
    WSAPOLLFD p{s, events, 0};
    const int ready = WSAPoll(&p, 1, static_cast<int>(slice.count()));
    if (ready > 0) return true;
    // A result of 0 means that the slice ran out, so the loop goes round to check the context and
    // the deadline again.
    if (ready < 0) return false;
  }
}

}  // namespace

bool IsIPv4Literal(std::string_view text) {
  in_addr addr{};
  return inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

bool IsIPv6Literal(std::string_view text) {
  in6_addr addr{};
  return inet_pton(AF_INET6, std::string(text).c_str(), &addr) == 1;
}

std::optional<TcpConnection> TcpConnection::Connect(LoopbackAddress loopback, int port,
                                                    Clock::time_point deadline, const Context* ctx) {
  if (!startWinsock()) return std::nullopt;
  sockaddr_storage storage{};
  int length = 0;
  if (loopback == LoopbackAddress::IPv4) {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<u_short>(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<u_short>(port));
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  }
  // Not inherited by child processes: a probe's socket must not outlive it in one.
  const SOCKET s =
      WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::nullopt;
  // The object owns the handle from here on, so the returns below close it. INVALID_SOCKET, ruled
  // out above, would have become -1, the mark for no socket.
  TcpConnection connection(static_cast<intptr_t>(s));
  u_long nonblocking = 1;
  // This has to come before connect, which on a blocking socket would wait for the system's own
  // timeout and not for the deadline.
  ioctlsocket(s, FIONBIO, &nonblocking);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    // Winsock reports a connect still under way as WSAEWOULDBLOCK, where POSIX has EINPROGRESS.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    if (!waitReady(s, POLLWRNORM, deadline, ctx)) return std::nullopt;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return connection;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // Compared with -1 and not tested for a negative value, because SOCKET is unsigned and -1
    // alone stands for an empty object.
    if (socket_ != -1) closesocket(static_cast<SOCKET>(socket_));
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (socket_ != -1) closesocket(static_cast<SOCKET>(socket_));
}

bool TcpConnection::SendAll(std::string_view data, Clock::time_point deadline, const Context& ctx) {
  const SOCKET s = static_cast<SOCKET>(socket_);
  while (!data.empty()) {
    // send takes its length as an int, so a size_t is capped at 1 MiB before the cast. The loop
    // sends the rest: 2.5 MiB need at least three calls.
    const int want = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
    const int sent = ::send(s, data.data(), want, 0);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!waitReady(s, POLLWRNORM, deadline, &ctx)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool TcpConnection::WaitReadable(Clock::time_point deadline) {
  // A deadline already passed still looks once.
  const auto until = std::max(deadline, Clock::now() + std::chrono::milliseconds(1));
  return waitReady(static_cast<SOCKET>(socket_), POLLRDNORM, until, nullptr);
}

std::optional<size_t> TcpConnection::Receive(char* buf, size_t size, Clock::time_point deadline,
                                             const Context& ctx) {
  const SOCKET s = static_cast<SOCKET>(socket_);
  for (;;) {
    // The same cap applies here, so one call returns at most 1 MiB even into a larger buffer.
    const int got = ::recv(s, buf, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    if (!waitReady(s, POLLRDNORM, deadline, &ctx)) return std::nullopt;
  }
}

int SendFlagsWithoutSignal() { return 0; }

}  // namespace orvane::platform
