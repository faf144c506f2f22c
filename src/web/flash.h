// Flash messages, which travel in the query string of a redirect target, and the
// return targets that forms may ask to be sent back to.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"
#include "web/page.h"

namespace orvane::web::internal {

struct flashMessage {
  std::string Kind;  // "success", "error" or "info"
  std::string Text;  // empty: no message
};

// The message in the query parameters "flash_kind" and "flash": none when "flash" is
// empty; the kind defaults to "info".
flashMessage readFlash(const PageRequest& request);

// A 303 answer to target with "flash_kind=" and "flash=" (each only when not empty,
// escaped with urlQueryEscape) appended to its query, after any earlier "flash_kind"
// and "flash" values of target have been dropped, and before its fragment. Bytes of
// 128 and above are percent-encoded in the Location header.
http::Response redirectWithFlash(std::string_view target, std::string_view kind, std::string_view text);

// The form field "return_to" (body or query), trimmed, when it is a path on this
// server: it parses as an address without scheme and host and its path starts with
// "/" but not "//" (nor "/\", which browsers read as "//"). Otherwise fallback.
std::string backTo(PageRequest& request, std::string_view fallback);

// The redirect target with the flash parameters appended, as redirectWithFlash
// builds it before encoding.
std::string withFlash(std::string_view target, std::string_view kind, std::string_view text);

// Replaces the 20 characters % space ! " # $ & ' ( ) + , / : ; = ? @ [ ] by their
// percent codes and leaves every other byte as it is (non-ASCII bytes included).
std::string urlQueryEscape(std::string_view text);

// The ending most actions share: an error flash with the operation's text to
// error_target, or the success flash (none when success_text is empty) to target.
http::Response finishWithFlash(const Status& outcome, std::string_view target, std::string_view success_text,
                               std::string_view error_target);

}  // namespace orvane::web::internal
