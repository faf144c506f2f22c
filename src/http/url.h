// URL texts of the web layer: query strings, escaping, and the small URL parser that
// the guards and return targets judge addresses with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::http {

// Decoded name/value pairs in the order they were written; a name may repeat.
class Values {
 public:
  void Add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }
  // The first value given for name, or "" when there is none.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }
  bool Empty() const { return pairs_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The result of reading a query string: every pair that decoded, and the first error
// met on the way (pairs with errors are skipped, the rest are still read).
struct ParsedQuery {
  Values values;
  std::optional<Error> error;
};

// Reads "a=1&b=x+y" as a query: pairs split at "&", name and value at the first "=",
// "+" read as a space and %XX decoded. A pair holding ";" fails with "invalid
// semicolon separator in query", a bad escape with "invalid URL escape %q".
ParsedQuery ParseQuery(std::string_view query);

// Decodes %XX sequences (and "+" as a space when plus_is_space). Fails with
// "invalid URL escape %q" naming the broken sequence.
[[nodiscard]] Result<std::string> Unescape(std::string_view text, bool plus_is_space);

// Percent-encodes every byte except letters, digits and "-._~": a value that can
// stand anywhere inside a link's query string.
std::string QueryComponentEscape(std::string_view text);

// A redirect location fit for a header: every byte of 128 or above and every control
// byte is percent-encoded, the rest is kept as written.
std::string EncodeLocation(std::string_view target);

// The parts of an address, as written (the host keeps its letter case).
struct URL {
  std::string scheme;  // lower-cased
  bool has_authority = false;
  bool has_userinfo = false;  // "user@" or "user:password@" before the host
  std::string host;           // host and port, e.g. "127.0.0.1:8799" or "[::1]:8799"
  std::string path;           // decoded
  std::string raw_query;
  std::string fragment;
};

// Parses an absolute or relative address with the rules common URL parsers share: a
// scheme only when the text starts with a letter followed by letters,
// digits, "+", "-" or "." and a colon; an authority after "//"; control bytes, bad
// escapes in path or fragment, a malformed port or a forbidden host character fail.
[[nodiscard]] Result<URL> ParseURL(std::string_view text);

}  // namespace orvane::http
