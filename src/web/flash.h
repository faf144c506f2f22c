// Flash messages, which travel in the query string of a redirect target, and the
// return targets that forms may ask to be sent back to.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

#include "web/request.h"

namespace orvane::web {

struct flashMessage {
  std::string Kind;  // "success", "error" or "info"
  std::string Text;  // empty: no message
};

// The message in the query parameters "flash_kind" and "flash": none when "flash" is
// empty; the kind defaults to "info".
flashMessage readFlash(const Request& request);

// Answers 303 to target with "flash_kind=" and "flash=" (each only when not empty,
// escaped with urlQueryEscape) appended after "?" or, when target already holds one,
// "&". Bytes of 128 and above are percent-encoded in the Location header.
void redirectWithFlash(httplib::Response& res, const Request& request, std::string_view target,
                       std::string_view kind, std::string_view text);

// The form field "return_to" (body or query), trimmed, when it is a path on this
// server: it parses as an address without scheme and host and its path starts with
// "/" but not "//" (nor "/\", which browsers read as "//"). Otherwise fallback.
std::string backTo(Request& request, std::string_view fallback);

// The redirect target with the flash parameters appended, as redirectWithFlash
// builds it before encoding.
std::string withFlash(std::string_view target, std::string_view kind, std::string_view text);

}  // namespace orvane::web
