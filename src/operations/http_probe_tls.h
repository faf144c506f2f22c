// The https half of the health probe: one GET over TLS to a loopback URL, its answer's
// head returned for the plain-HTTP code to judge. The system's own TLS does the work:
// OpenSSL through Boost.Asio on Linux (http_probe_tls_posix.cpp), WinHTTP on Windows
// (http_probe_tls_win.cpp), so the certificate is checked against the roots the system
// trusts and the host name as a browser checks it. A certificate that fails any check
// gives no answer: the probe does not know better than the system which certificates
// to trust.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "operations/loopback_url.h"

namespace orvane::operations::internal {

using probeClock = std::chrono::steady_clock;

// Sends "GET target" to url's host on port over TLS, with the headers every probe sends
// (User-Agent, Accept, kProbeHeader, Connection: close) and without following redirects.
// Returns the head of the final answer (status line and headers, without the blank line
// after them; an interim 1xx answer is skipped), or nullopt when none comes before the
// deadline or the end of ctx: a refused connection, a failed handshake or certificate
// check, a malformed or oversized head.
std::optional<std::string> getHeadOverTLS(const Context& ctx, const parsedURL& url, int port,
                                          std::string_view target, probeClock::time_point deadline);

// The head block at the front of buffer (everything before the first blank line, whose
// lines end in "\r\n" or "\n"), removed from buffer together with that blank line;
// nullopt while buffer holds no blank line yet.
std::optional<std::string> takeHeadBlock(std::string& buffer);

// True for the head of an interim answer ("HTTP/1.1 100 Continue"), after which the real
// answer follows on the same connection. 101 is not interim: it ends the HTTP exchange.
bool isInterimHead(std::string_view block);

// The most head bytes read from an answer; a status line needs far fewer.
inline constexpr size_t kMaxHeadBytes = 64 * 1024;

}  // namespace orvane::operations::internal
