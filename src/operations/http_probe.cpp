#include "operations/http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/strings.h"
#include "operations/loopback_url.h"
#include "platform/fd.h"

namespace orvane::operations::internal {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the caller's context; a closed page ends its probes within
// this time.
constexpr auto kContextTick = std::chrono::milliseconds(50);
// Redirects followed before giving up, as browsers and Go's client do.
constexpr int kMaxRedirects = 10;
// The most header bytes read from an answer; a status line needs far fewer.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Waits until fd is ready for events, the deadline passes or ctx ends.
bool waitReady(int fd, short events, Clock::time_point deadline, const Context* ctx) {
  for (;;) {
    if (ctx != nullptr && ctx->Done()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    if (ctx != nullptr) slice = std::min<std::chrono::milliseconds>(slice, kContextTick);
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A connected non-blocking socket to address, or an invalid one.
platform::UniqueFd connectTo(const sockaddr* address, socklen_t length, Clock::time_point deadline,
                             const Context* ctx) {
  platform::UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  if (::connect(fd.get(), address, length) != 0) {
    if (errno != EINPROGRESS) return {};
    if (!waitReady(fd.get(), POLLOUT, deadline, ctx)) return {};
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  }
  return fd;
}

platform::UniqueFd connectIPv4(const char* ip, int port, Clock::time_point deadline, const Context* ctx) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip, &address.sin_addr);
  return connectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline, ctx);
}

platform::UniqueFd connectIPv6Loopback(int port, Clock::time_point deadline, const Context* ctx) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  return connectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline, ctx);
}

// The socket for a loopback URL's host: "localhost" tries the IPv4 address first and
// then the IPv6 one, as a resolver listing both would.
platform::UniqueFd connectHost(const std::string& host, int port, Clock::time_point deadline, const Context& ctx) {
  if (host == "::1") return connectIPv6Loopback(port, deadline, &ctx);
  platform::UniqueFd fd = connectIPv4("127.0.0.1", port, deadline, &ctx);
  if (!fd.valid() && host == "localhost") fd = connectIPv6Loopback(port, deadline, &ctx);
  return fd;
}

// The request line's target: the path ("/" when empty) and the query. Bytes beyond
// ASCII are percent-escaped as a browser would; white space cannot be sent in a request
// line and makes the URL unusable.
std::optional<std::string> requestTarget(const parsedURL& url) {
  std::string target = url.path.empty() ? "/" : url.path;
  if (!url.query.empty()) target += "?" + url.query;
  std::string out;
  for (unsigned char c : target) {
    if (c == ' ') return std::nullopt;
    if (c >= 0x80) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The URL's port as a number, with the scheme's default when absent; 0 when it is out
// of range.
int portOf(const parsedURL& url) {
  if (url.port.empty()) return url.scheme == "https" ? 443 : 80;
  if (url.port.size() > 5) return 0;
  long long port = 0;
  if (!ParseInt(url.port, port) || port < 1 || port > 65535) return 0;
  return static_cast<int>(port);
}

bool sendAll(int fd, std::string_view data, Clock::time_point deadline, const Context& ctx) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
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

// One answer's header block (status line and headers, without the blank line), read
// from fd; nullopt when the connection ends first or the block grows too large.
std::optional<std::string> readHeaderBlock(int fd, std::string& buffer, Clock::time_point deadline,
                                           const Context& ctx) {
  for (;;) {
    size_t end = buffer.find("\r\n\r\n");
    size_t skip = 4;
    if (const size_t bare = buffer.find("\n\n"); bare != std::string::npos && bare < end) {
      end = bare;
      skip = 2;
    }
    if (end != std::string::npos) {
      std::string block = buffer.substr(0, end);
      buffer.erase(0, end + skip);
      return block;
    }
    if (buffer.size() > kMaxHeaderBytes) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    if (!waitReady(fd, POLLIN, deadline, &ctx)) return std::nullopt;
  }
}

struct answerHead {
  httpAnswer answer;
  std::string location;
};

// Parses "HTTP/1.1 200 OK" and the headers after it; nullopt when the status line is
// not one (a protocol that is not HTTP/x.y, a code that is not three digits).
std::optional<answerHead> parseHead(std::string_view block) {
  std::vector<std::string_view> lines = Split(block, "\n");
  for (std::string_view& line : lines) {
    if (HasSuffix(line, "\r")) line.remove_suffix(1);
  }
  const std::string_view status_line = lines[0];
  const size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view proto = status_line.substr(0, space);
  if (!HasPrefix(proto, "HTTP/") || proto.size() < 8 || proto[6] != '.') return std::nullopt;
  answerHead head;
  head.answer.status = std::string(status_line.substr(space + 1));
  const std::string_view code = std::string_view(head.answer.status).substr(0, 3);
  if (code.size() != 3 || (head.answer.status.size() > 3 && head.answer.status[3] != ' ')) return std::nullopt;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  head.answer.code = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (AsciiLower(TrimSpace(lines[i].substr(0, colon))) == "location") {
      head.location = std::string(TrimSpace(lines[i].substr(colon + 1)));
    }
  }
  return head;
}

// One GET of url; its head, or nullopt when no answer came.
std::optional<answerHead> getOnce(const Context& ctx, const parsedURL& url, Clock::time_point deadline) {
  if (url.scheme != "http") return std::nullopt;
  const int port = portOf(url);
  const std::optional<std::string> target = requestTarget(url);
  if (port == 0 || !target) return std::nullopt;

  platform::UniqueFd fd = connectHost(url.host, port, deadline, ctx);
  if (!fd.valid()) return std::nullopt;
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string request = "GET " + *target + " HTTP/1.1\r\nHost: " + url.authority +
                              "\r\nUser-Agent: orvane-probe\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  if (!sendAll(fd.get(), request, deadline, ctx)) return std::nullopt;

  std::string buffer;
  for (;;) {
    std::optional<std::string> block = readHeaderBlock(fd.get(), buffer, deadline, ctx);
    if (!block) return std::nullopt;
    std::optional<answerHead> head = parseHead(*block);
    if (!head) return std::nullopt;
    // An interim answer ("100 Continue") is followed by the real one.
    if (head->answer.code >= 100 && head->answer.code < 200 && head->answer.code != 101) continue;
    return head;
  }
}

bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace

bool probeTCP(int port, std::chrono::milliseconds limit) {
  if (port < 1 || port > 65535) return false;
  return connectIPv4("127.0.0.1", port, Clock::now() + limit, nullptr).valid();
}

std::optional<httpAnswer> probeHTTP(const Context& ctx, std::string_view url, std::chrono::milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  if (const auto ctx_deadline = ctx.Deadline()) deadline = std::min(deadline, *ctx_deadline);

  std::string current(url);
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isLoopbackURL(current)) return std::nullopt;
    const std::optional<parsedURL> parsed = parseURL(current);
    std::optional<answerHead> head = getOnce(ctx, *parsed, deadline);
    if (!head) return std::nullopt;
    if (!isRedirect(head->answer.code) || head->location.empty()) return head->answer;
    std::optional<std::string> next = resolveReference(*parsed, head->location);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return std::nullopt;  // stopped after too many redirects
}

}  // namespace orvane::operations::internal
