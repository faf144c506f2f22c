// Go-style %q quoting: a double-quoted string literal with escapes.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Returns s as a double-quoted literal. Printable Unicode is kept as it is; \a \b \f
// \n \r \t \v \\ and \" are escaped; an invalid UTF-8 byte becomes \xNN; other
// non-printable code points become \xNN (below U+0020 and U+007F), \uNNNN or
// \UNNNNNNNN.
std::string Quote(std::string_view s);

}  // namespace orvane
