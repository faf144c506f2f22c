#include "operations/http_probe.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "operations/http_probe_tls.h"
#include "operations/loopback_url.h"
#include "operations/ports.h"
#include "platform/net.h"

namespace orvane::operations::internal {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects followed before giving up, as browsers and Go's client do.
constexpr int kMaxRedirects = 10;

// The socket for a loopback URL's host: "localhost" tries the IPv4 address first and
// then the IPv6 one, as a resolver listing both would.
std::optional<platform::TcpConnection> connectHost(const std::string& host, int port,
                                                   Clock::time_point deadline, const Context& ctx) {
  using platform::LoopbackAddress;
  using platform::TcpConnection;
  if (host == "::1") return TcpConnection::Connect(LoopbackAddress::IPv6, port, deadline, &ctx);
  std::optional<TcpConnection> connection =
      TcpConnection::Connect(LoopbackAddress::IPv4, port, deadline, &ctx);
  if (!connection && host == "localhost") {
    connection = TcpConnection::Connect(LoopbackAddress::IPv6, port, deadline, &ctx);
  }
  return connection;
}

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The request line's target: the path ("/" when empty) and the query. Bytes beyond
// ASCII are percent-escaped as a browser would. White space cannot be sent in a request
// line, and a "%" that does not start an escape of two hex digits ("/%zz") makes no
// valid URL: either leaves the URL unusable, and no request is made.
std::optional<std::string> requestTarget(const parsedURL& url) {
  std::string target = url.path.empty() ? "/" : url.path;
  if (!url.query.empty()) target += "?" + url.query;
  std::string out;
  for (size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (c == ' ') return std::nullopt;
    if (c == '%' && (i + 2 >= target.size() || !isHexDigit(target[i + 1]) || !isHexDigit(target[i + 2]))) {
      return std::nullopt;
    }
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

// The head of the first answer that is not interim, read from the connection; nullopt
// when the connection ends first or the head grows too large.
std::optional<std::string> readFinalHead(platform::TcpConnection& connection, Clock::time_point deadline,
                                         const Context& ctx) {
  std::string buffer;
  for (;;) {
    while (std::optional<std::string> block = takeHeadBlock(buffer)) {
      if (!isInterimHead(*block)) return block;
    }
    if (buffer.size() > kMaxHeadBytes) return std::nullopt;
    char chunk[4096];
    const std::optional<size_t> got = connection.Receive(chunk, sizeof chunk, deadline, ctx);
    if (!got || *got == 0) return std::nullopt;
    buffer.append(chunk, *got);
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
  if (code.size() != 3 || (head.answer.status.size() > 3 && head.answer.status[3] != ' '))
    return std::nullopt;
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

// One GET of url over plain HTTP or TLS; its head, or nullopt when no answer came.
std::optional<answerHead> getOnce(const Context& ctx, const parsedURL& url, Clock::time_point deadline,
                                  int own_port) {
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  const int port = portOf(url);
  const std::optional<std::string> target = requestTarget(url);
  if (port == 0 || port == own_port || !target) return std::nullopt;

  std::optional<std::string> head;
  if (url.scheme == "https") {
    head = getHeadOverTLS(ctx, url, port, *target, deadline);
  } else {
    std::optional<platform::TcpConnection> connection = connectHost(url.host, port, deadline, ctx);
    if (!connection) return std::nullopt;
    const std::string request = "GET " + *target + " HTTP/1.1\r\nHost: " + url.authority +
                                "\r\nUser-Agent: orvane-probe\r\nAccept: */*\r\n" +
                                std::string(kProbeHeader) + ": 1\r\nConnection: close\r\n\r\n";
    if (!connection->SendAll(request, deadline, ctx)) return std::nullopt;
    head = readFinalHead(*connection, deadline, ctx);
  }
  if (!head) return std::nullopt;
  return parseHead(*head);
}

bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace

std::optional<std::string> takeHeadBlock(std::string& buffer) {
  size_t end = buffer.find("\r\n\r\n");
  size_t skip = 4;
  if (const size_t bare = buffer.find("\n\n"); bare != std::string::npos && bare < end) {
    end = bare;
    skip = 2;
  }
  if (end == std::string::npos) return std::nullopt;
  std::string block = buffer.substr(0, end);
  buffer.erase(0, end + skip);
  return block;
}

bool isInterimHead(std::string_view block) {
  // "HTTP/1.1 1xx": the code's first digit sits after the protocol and one blank.
  const size_t space = block.find(' ');
  if (space == std::string_view::npos || block.size() < space + 4) return false;
  return block[space + 1] == '1' && block.substr(space + 1, 3) != "101";
}

int ownLoopbackPort(std::string_view listen_address) {
  const size_t colon = listen_address.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view host = listen_address.substr(0, colon);
  if (HasPrefix(host, "[") && HasSuffix(host, "]")) host = host.substr(1, host.size() - 2);
  long long port = 0;
  const std::string_view digits = listen_address.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || !ParseInt(digits, port) || port < 1 || port > 65535) return 0;
  // The hosts through which a loopback URL reaches the listener: the loopback ones, and
  // the wildcard addresses, which listen on loopback as well.
  constexpr std::string_view kReachable[] = {"", "localhost", "127.0.0.1", "::1", "0.0.0.0", "::"};
  const std::string lower = AsciiLower(host);
  for (std::string_view reachable : kReachable) {
    if (lower == reachable) return static_cast<int>(port);
  }
  return 0;
}

bool probeTCP(int port, std::chrono::milliseconds limit) {
  if (port < 1 || port > 65535) return false;
  return platform::TcpConnection::Connect(platform::LoopbackAddress::IPv4, port, Clock::now() + limit,
                                          nullptr)
      .has_value();
}

std::optional<httpAnswer> probeHTTP(const Context& ctx, std::string_view url, std::chrono::milliseconds limit,
                                    int own_port) {
  Clock::time_point deadline = Clock::now() + limit;
  if (const auto ctx_deadline = ctx.Deadline()) deadline = std::min(deadline, *ctx_deadline);

  std::string current(url);
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isLoopbackURL(current)) return std::nullopt;
    const std::optional<parsedURL> parsed = parseURL(current);
    std::optional<answerHead> head = getOnce(ctx, *parsed, deadline, own_port);
    if (!head) return std::nullopt;
    if (!isRedirect(head->answer.code) || head->location.empty()) return head->answer;
    std::optional<std::string> next = resolveReference(*parsed, head->location);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return std::nullopt;  // stopped after too many redirects
}

}  // namespace orvane::operations::internal
