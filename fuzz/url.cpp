// The address parser the cross-site guard and the return targets judge addresses with:
// a parsed address never holds a control byte, its host only host characters, and its
// parts never come from more bytes than the text has.
#include <string>
#include <string_view>

#include "check.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  auto url = http::ParseURL(text);
  if (!url) {
    FUZZ_CHECK(url.error().Is(ErrorKind::Parse), "failure of another kind");
    return 0;
  }
  for (unsigned char c : text) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control byte accepted");
  size_t parts =
      url->scheme.size() + url->host.size() + url->path.size() + url->raw_query.size() + url->fragment.size();
  FUZZ_CHECK(parts <= text.size(), "parts longer than the text");
  for (char c : url->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "scheme not lower-cased");
  FUZZ_CHECK(url->has_authority || url->host.empty(), "a host without an authority");
  for (char c : url->host) {
    FUZZ_CHECK(c != '/' && c != '?' && c != '#' && c != '@' && c != '%' && c != '\\',
               "host holds a delimiter");
  }
  if (url->has_userinfo) FUZZ_CHECK(url->has_authority, "userinfo without an authority");
  // The parse is a function of the text.
  auto again = http::ParseURL(text);
  FUZZ_CHECK(again && again->host == url->host && again->path == url->path, "two parses differ");
  return 0;
}
