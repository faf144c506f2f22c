// The URLs the port probes may contact: parsing a service's URL into what an HTTP
// request needs, deciding whether it names this machine, and resolving a redirect's
// Location against the URL that answered. The probes contact nothing these functions
// do not accept, so a manifest can never make orvane send a request to another machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::operations::internal {

// An absolute http(s) URL taken apart.
struct parsedURL {
  std::string scheme;     // lower case: "http" or "https" (or any other, for rejection)
  std::string host;       // lower case, without the brackets of an IPv6 literal
  std::string port;       // the digits after the host as written; empty when absent
  std::string authority;  // host and port as written (brackets kept), for the Host header
  std::string path;       // from the first "/" up to "?" or "#"; may be empty
  std::string query;      // after "?" up to "#", without the "?"; empty when absent
};

// Splits an absolute URL with an authority ("scheme://host[:port]/path?query#fragment").
// nullopt for text with a control character, without a scheme or authority, with a
// host character no host name has, or with a port that is not all digits. Userinfo
// ("user@") is dropped; the fragment is dropped.
std::optional<parsedURL> parseURL(std::string_view text);

// True exactly when text parses, its scheme is "http" or "https" (any letter case) and
// its host is "localhost", "127.0.0.1" or "::1" (any letter case). Other addresses of
// the 127 network and names that merely resolve to this machine are refused.
bool isLoopbackURL(std::string_view text);

// The absolute URL that a redirect's Location value names, seen from base: absolute
// values as they stand, "//host..." with base's scheme, "/path" and "?query" on base's
// authority, and relative paths beside base's last path segment. nullopt for an empty
// value or one with a control character.
std::optional<std::string> resolveReference(const parsedURL& base, std::string_view location);

}  // namespace orvane::operations::internal
