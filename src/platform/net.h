// Outgoing TCP connections to the local machine with a deadline, for the port and HTTP
// probes. Every wait also ends when the caller's Context ends (looked at every 50 ms).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"

namespace orvane::platform {

// True when text is an IPv4 address in dotted decimal ("127.0.0.1"), or an IPv6 address
// in the system's textual forms ("::1"), as inet_pton reads them.
bool IsIPv4Literal(std::string_view text);
bool IsIPv6Literal(std::string_view text);

enum class LoopbackAddress { IPv4, IPv6 };  // 127.0.0.1 or ::1

// A connected socket, closed when it goes out of scope. Failures are not told apart:
// a probe only needs to know that no answer came.
class TcpConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to the loopback address and port; nullopt when the connection is refused,
  // the deadline passes or ctx (when given) ends first.
  static std::optional<TcpConnection> Connect(LoopbackAddress address, int port, Clock::time_point deadline,
                                              const Context* ctx);

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Sends all of data; false on a failure, the deadline or the end of ctx.
  bool SendAll(std::string_view data, Clock::time_point deadline, const Context& ctx);
  // True when something can be received (data, the peer's close or an error) before the
  // deadline; false when the deadline passes first (a deadline in the past only looks).
  bool WaitReadable(Clock::time_point deadline);
  // Receives up to size bytes: their count, 0 when the peer has closed, nullopt on a
  // failure, the deadline or the end of ctx.
  std::optional<size_t> Receive(char* buf, size_t size, Clock::time_point deadline, const Context& ctx);

 private:
  explicit TcpConnection(intptr_t socket) : socket_(socket) {}
  intptr_t socket_ = -1;
};

// The flags for send() that keep a send on a connection the peer has closed from
// ending the program with SIGPIPE: MSG_NOSIGNAL on Linux, 0 on Windows (no such signal).
int SendFlagsWithoutSignal();

}  // namespace orvane::platform
