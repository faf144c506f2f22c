// Query strings and percent decoding: decoded pairs never hold more bytes than the
// query, encoding the pairs again reads back the same pairs, and escaping then
// unescaping any text gives the text back.
#include <string>
#include <string_view>

#include "check.h"
#include "http/url.h"

// Runs three round trips over the same text: parsed query pairs are encoded and parsed again, the
// raw text is escaped and unescaped, and an encoded Location is decoded.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);

  http::ParsedQuery parsed = http::ParseQuery(text);
  size_t bytes = 0;
  std::string again;
  for (const auto& [name, value] : parsed.values.Pairs()) {
    bytes += name.size() + value.size();
    // Even an empty name and value append "=", so this test is false only for the first pair.
    if (!again.empty()) again += '&';
    again += http::QueryComponentEscape(name) + "=" + http::QueryComponentEscape(value);
  }
  // For example, "a=%41" has 5 bytes and decodes to "a" and "A", 2 bytes.
  FUZZ_CHECK(bytes <= text.size(), "decoded pairs hold more bytes than the query");
  http::ParsedQuery reread = http::ParseQuery(again);
  FUZZ_CHECK(!reread.error, "encoded pairs do not read back");
  FUZZ_CHECK(reread.values.Pairs() == parsed.values.Pairs(), "pairs change when encoded again");

  for (bool plus_is_space : {false, true}) {
    auto decoded = http::Unescape(text, plus_is_space);
    if (decoded) {
      FUZZ_CHECK(decoded->size() <= text.size(), "decoding made the text longer");
    } else {
      FUZZ_CHECK(text.find('%') != std::string_view::npos, "failure without a percent sign");
    }
    // Passing in both modes means a space cannot be written as '+', nor a '+' left raw.
    auto round = http::Unescape(http::QueryComponentEscape(text), plus_is_space);
    FUZZ_CHECK(round && *round == text, "escape then unescape changed the text");
  }

  std::string location = http::EncodeLocation(text);
  for (unsigned char c : location) {
    FUZZ_CHECK(c >= 0x20 && c < 0x7F, "a control or non-ASCII byte in a Location");
  }
  // A '%' may already begin an escape: "%41" passed through unchanged would decode to "A", not to
  // the text.
  if (text.find('%') == std::string_view::npos) {
    auto back = http::Unescape(location, false);
    FUZZ_CHECK(back && *back == text, "a Location does not decode to its target");
  }
  return 0;
}
