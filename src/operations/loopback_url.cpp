/*
 * Cuts a URL into views over the caller's text and copies the pieces into a parsedURL once each
 * has been checked. parseURL does the cutting; isLoopbackURL compares its lower-cased scheme and
 * host with fixed lists, without looking up a name. resolveReference goes the other way and joins
 * a parsed base with a Location value into new text. It does not judge the result, so that text
 * has to go through isLoopbackURL before it is contacted.
 */
#include "operations/loopback_url.h"

#include <array>

#include "base/strings.h"

namespace orvane::operations::internal {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasControl(std::string_view text) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
  // count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The characters a registered name or an IPv4 address may hold (RFC 3986 unreserved
// and sub-delims). Percent escapes are refused: no loopback name needs them, and
// decoding them would only open ways to disguise a host.
bool isHostChar(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=";
  return kAllowed.find(c) != std::string_view::npos;
}

// True for empty text too, so "localhost:" parses with an empty port. The size of the number is
// not checked.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The scheme of text ("http" of "http://..."), or empty when text has none.
std::string_view schemeOf(std::string_view text) {
  // "localhost:8080" yields the scheme "localhost"; parseURL then refuses it because no "//"
  // follows.
  if (text.empty() || !isAlpha(text[0])) return {};
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return text.substr(0, i);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

}  // namespace

std::optional<parsedURL> parseURL(std::string_view text) {
  if (hasControl(text)) return std::nullopt;
  const std::string_view scheme = schemeOf(text);
  if (scheme.empty()) return std::nullopt;
  std::string_view rest = text.substr(scheme.size() + 1);
  if (!HasPrefix(rest, "//")) return std::nullopt;
  rest.remove_prefix(2);

  // The fragment goes first, since a '/', '?' or '@' inside it would otherwise move the end of the
  // authority or change the host.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  // substr throws for a start of npos, so a URL that ends with its authority needs its own case.
  std::string_view target =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);

  parsedURL url;
  url.scheme = AsciiLower(scheme);
  url.authority = std::string(authority);
  std::string_view host;
  std::string_view port_part;  // ":digits" or empty
  if (HasPrefix(authority, "[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:80" close is 4, so host is "::1" and port_part is ":80".
    host = authority.substr(1, close - 1);
    port_part = authority.substr(close + 1);
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      if (!isDigit(c) && !isAlpha(c) && c != ':' && c != '.') return std::nullopt;
    }
    if (!port_part.empty() && port_part[0] != ':') return std::nullopt;
  } else {
    // An IPv6 address without brackets fails below: "::1" splits into host ":" and port "1", and
    // ':' is no host character.
    const size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_part = authority.substr(colon);
    for (char c : host) {
      if (!isHostChar(c)) return std::nullopt;
    }
  }
  if (!port_part.empty()) {
    port_part.remove_prefix(1);
    if (!allDigits(port_part)) return std::nullopt;
  }
  url.host = AsciiLower(host);
  url.port = std::string(port_part);

  // With "?x=1" as target the path is empty; with no '?' substr runs to the end and query stays
  // empty.
  const size_t question = target.find('?');
  url.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) url.query = std::string(target.substr(question + 1));
  return url;
}

bool isLoopbackURL(std::string_view text) {
  const std::optional<parsedURL> url = parseURL(text);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return false;
  constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "::1"};
  for (std::string_view host : kLoopbackHosts) {
    if (url->host == host) return true;
  }
  return false;
}

// The tests run from the most to the least complete form; "//" must come before "/", which would
// match it as well.
std::optional<std::string> resolveReference(const parsedURL& base, std::string_view location) {
  if (location.empty() || hasControl(location)) return std::nullopt;
  if (!schemeOf(location).empty()) return std::string(location);
  if (HasPrefix(location, "//")) return base.scheme + ":" + std::string(location);
  const std::string origin = base.scheme + "://" + base.authority;
  if (HasPrefix(location, "/")) return origin + std::string(location);
  if (HasPrefix(location, "?") || HasPrefix(location, "#")) return origin + base.path + std::string(location);
  // A relative path replaces the last segment of base's path.
  const size_t slash = base.path.rfind('/');
  // With path "/api/health" and location "live", slash is 4, the directory is "/api/" and the
  // result ends in "/api/live". An empty path counts as "/".
  const std::string directory = slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
  return origin + directory + std::string(location);
}

}  // namespace orvane::operations::internal
