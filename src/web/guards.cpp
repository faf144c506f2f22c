/*
 * Decides from a request's headers alone whether it may go on. The three guards answer independent
 * questions, keep no state and only return a verdict, so the caller chooses the refusal. Header
 * words and host names are lowercased before they are compared, since senders may vary their case.
 */
#include "web/guards.h"

#include <string>

#include "base/strings.h"
#include "http/url.h"
#include "platform/net.h"

namespace orvane::web::internal {

namespace {

bool EqualFold(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

bool IsIPv4(std::string_view text) { return platform::IsIPv4Literal(text); }

bool IsIPv6(std::string_view text) {
  text = text.substr(0, text.find('%'));  // a zone ("fe80::1%eth0") names no other host
  return platform::IsIPv6Literal(text);
}

// Only the form is checked, not whether it is the port listened on; an empty port, as in
// "localhost:", passes.
bool PortOK(std::string_view port) {
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool csrfGuard(const PageRequest& request) {
  if (request.Method() != "POST") return true;
  std::string fetch_site = AsciiLower(TrimSpace(request.Header("Sec-Fetch-Site")));
  if (fetch_site == "cross-site" || fetch_site == "same-site") return false;
  std::string source = request.Header("Origin");
  // Referer counts only without an Origin, so a matching Referer cannot outweigh a foreign Origin.
  if (source.empty()) source = request.Header("Referer");
  if (source.empty()) return true;
  auto url = http::ParseURL(source);
  if (!url || url->has_userinfo) return false;
  return EqualFold(url->host, request.Header("Host"));
}

bool fetchGuard(const PageRequest& request) {
  std::string site = AsciiLower(TrimSpace(request.Header("Sec-Fetch-Site")));
  if (site != "cross-site" && site != "same-site") return true;
  std::string mode = AsciiLower(TrimSpace(request.Header("Sec-Fetch-Mode")));
  if (!mode.empty() && mode != "navigate") return false;
  std::string dest = AsciiLower(TrimSpace(request.Header("Sec-Fetch-Dest")));
  // Still needed after the mode check, because <object> loads arrive with mode "navigate" too.
  return dest.empty() || dest == "document" || dest == "iframe" || dest == "frame";
}

bool hostAllowed(std::string_view host_header, std::string_view listen_host) {
  std::string_view host = host_header;
  if (host.empty()) return false;
  if (host.starts_with('[')) {
    // Brackets are handled first because the address has colons of its own. For "[::1]:8799" close
    // is 4, which leaves "::1" and ":8799".
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !PortOK(rest.substr(1)))) return false;
    return IsIPv6(host.substr(1, close - 1));
  }
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!PortOK(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  if (IsIPv4(host)) return true;
  std::string name = AsciiLower(host);
  if (name.ends_with('.')) name.pop_back();  // "localhost." is the same name
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  std::string listen = AsciiLower(listen_host);
  if (listen.starts_with('[') && listen.ends_with(']')) listen = listen.substr(1, listen.size() - 2);
  // A Host of "." is empty by now and would otherwise equal an empty listen host.
  return !listen.empty() && name == listen;
}

}  // namespace orvane::web::internal
