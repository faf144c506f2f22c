/*
 * Decodes and encodes the text of URLs and queries, without shared state. ParseURL cuts off
 * fragment, scheme, query and authority in that order and unescapes a part only after the cut, so
 * an escaped delimiter never splits anything. It stops at the first error and leaves the query
 * raw; ParseQuery, which decodes such text, keeps the first error and goes on with the remaining
 * pairs.
 */
#include "http/url.h"

#include <array>

#include "base/quote.h"

namespace orvane::http {

// A name stored twice gives the value of its first pair. A missing name and an empty value look
// the same here; Has tells them apart.
std::string Values::Get(std::string_view name) const {
  for (const auto& [key, value] : pairs_) {
    if (key == name) return value;
  }
  return {};
}

bool Values::Has(std::string_view name) const {
  for (const auto& pair : pairs_) {
    if (pair.first == name) return true;
  }
  return false;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The byte is unsigned so that the shift gives an index from 0 to 15: 0xE9 becomes %E9.
void AppendPercent(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool HasControlByte(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

Result<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // The length is tested first, so the two digits are never read past the end: "%4" fails with
      // 0 + 2 >= 2, while "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
        std::string_view broken = text.substr(i, 3);
        return Fail("invalid URL escape " + Quote(broken), ErrorKind::Parse);
      }
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery parsed;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Tested before decoding, so an escaped semicolon (%3B) is still allowed in a value. The whole
    // pair is dropped, not split.
    if (pair.find(';') != std::string_view::npos) {
      if (!parsed.error) parsed.error = Error("invalid semicolon separator in query", ErrorKind::Parse);
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // The first equals sign splits, so "a=b=c" gives the value "b=c"; without one, the whole pair
    // is a name with an empty value.
    std::string_view raw_name = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto name = Unescape(raw_name, true);
    if (!name) {
      if (!parsed.error) parsed.error = name.error();
      continue;
    }
    auto value = Unescape(raw_value, true);
    if (!value) {
      if (!parsed.error) parsed.error = value.error();
      continue;
    }
    parsed.values.Add(std::move(*name), std::move(*value));
  }
  return parsed;
}

// A space becomes %20 and a plus %2B, so Unescape restores the text whether or not it reads plus
// as a space.
std::string QueryComponentEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

// The percent sign passes unchanged, so a target that is already escaped is not escaped twice.
// Line ends become %0D and %0A and cannot end a header line.
std::string EncodeLocation(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    if (c >= 0x80 || c < 0x20 || c == 0x7F) {
      AppendPercent(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// Characters a host may hold besides letters, digits and "-._~" (sub-delimiters, the
// colon of a port and the brackets of an IPv6 literal).
bool HostCharAllowed(unsigned char c) {
  if (c >= 0x80 || IsUnreserved(c)) return true;
  static constexpr std::string_view kAllowed = "!$&'()*+,;=:[]<>\"";
  return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Status CheckHost(std::string_view host) {
  std::string_view name = host;
  if (!host.empty() && host[0] == '[') {
    // Brackets are handled first because an IPv6 address has colons of its own: "[::1]:80" splits
    // into "[::1]" and ":80".
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host", ErrorKind::Parse);
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port))
      return Fail("invalid port " + Quote(port) + " after host", ErrorKind::Parse);
    name = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port))
      return Fail("invalid port " + Quote(port) + " after host", ErrorKind::Parse);
    name = host.substr(0, colon);
  }
  for (unsigned char c : name) {
    if (c == '%') return Fail("invalid URL escape in host", ErrorKind::Parse);
    if (!HostCharAllowed(c)) {
      return Fail("invalid character " + Quote(std::string(1, static_cast<char>(c))) + " in host name",
                  ErrorKind::Parse);
    }
  }
  return Ok();
}

// The scheme at the start of text, or "" when text does not start with one.
Result<std::string_view> SchemeOf(std::string_view text) {
  // A colon after at least one character ends a scheme, and a colon at the start is an error. A
  // leading digit or another character such as '/' means there is none, so "/a:b" is no scheme.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool later = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter) continue;
    if (later) {
      if (i == 0) return std::string_view();
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme", ErrorKind::Parse);
      return text.substr(0, i);
    }
    return std::string_view();
  }
  return std::string_view();
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  if (HasControlByte(text)) return Fail("net/url: invalid control character in URL", ErrorKind::Parse);
  URL url;
  std::string_view rest = text;
  // The fragment goes first, because a '?' or ':' behind the '#' belongs to it.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = TRY(Unescape(rest.substr(hash + 1), false));
    rest = rest.substr(0, hash);
  }
  std::string_view scheme = TRY(SchemeOf(rest));
  if (!scheme.empty()) {
    for (char c : scheme) url.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    rest = rest.substr(scheme.size() + 1);
  }
  // Cut before the authority is looked for, so a slash inside the query cannot be taken for the
  // start of the path.
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.path = std::string(rest);  // opaque form such as "mailto:x"
      return url;
    }
    // Without a scheme, "1a:b" is refused here, while "a/b:c" passes because its slash comes
    // before the colon.
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return Fail("first path segment in URL cannot contain colon", ErrorKind::Parse);
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.has_userinfo = true;
      authority = authority.substr(at + 1);
    }
    TRY(CheckHost(authority));
    url.has_authority = true;
    url.host = std::string(authority);
  }
  // A plus stays a plus in a path. An escaped slash turns into a real one here, after the host has
  // been settled.
  url.path = TRY(Unescape(rest, false));
  return url;
}

}  // namespace orvane::http
