// The addresses the port probes may contact. The first line of an input is a service
// URL, the rest a redirect's Location. An accepted URL names this machine and gives a
// request line and Host header without line breaks; a relative redirect from it stays
// on the same host and port.
#include <string>
#include <string_view>

#include "check.h"
#include "operations/loopback_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  using namespace orvane::operations::internal;
  std::string_view input = fuzz::AsText(data, size);
  size_t nl = input.find('\n');
  std::string_view text = input.substr(0, nl);
  std::string_view location = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  std::optional<parsedURL> url = parseURL(text);
  bool loopback = isLoopbackURL(text);
  if (loopback) {
    FUZZ_CHECK(url.has_value(), "accepted without parsing");
    FUZZ_CHECK(url->scheme == "http" || url->scheme == "https", "accepted another scheme");
    FUZZ_CHECK(url->host == "localhost" || url->host == "127.0.0.1" || url->host == "::1",
               "accepted another host");
  }
  if (!url) return 0;
  for (const std::string* part : {&url->authority, &url->path, &url->query, &url->host, &url->port}) {
    FUZZ_CHECK(part->find_first_of("\r\n") == std::string::npos, "a line break in a request part");
  }
  for (char c : url->port) FUZZ_CHECK(c >= '0' && c <= '9', "port with a non-digit");
  FUZZ_CHECK(url->path.empty() || url->path.front() == '/', "path without its slash");
  FUZZ_CHECK(url->authority.find_first_of("/?#@") == std::string::npos, "authority holds a delimiter");

  std::optional<std::string> next = resolveReference(*url, location);
  if (!next) return 0;
  bool relative = !location.starts_with("//") && parseURL(location) == std::nullopt &&
                  location.find(':') == std::string_view::npos;
  if (loopback && relative) {
    std::optional<parsedURL> target = parseURL(*next);
    FUZZ_CHECK(target.has_value(), "a relative redirect gives no URL");
    FUZZ_CHECK(target->host == url->host && target->port == url->port, "a relative redirect left the host");
    FUZZ_CHECK(isLoopbackURL(*next), "a relative redirect from a loopback URL is refused");
  }
  return 0;
}
