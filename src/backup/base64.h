// Standard base64 (RFC 4648, with "=" fill): how the preview page carries the uploaded
// document back in its confirming form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::backup::internal {

// The encoding of data, with trailing fill characters.
std::string base64Encode(std::string_view data);

// The bytes text encodes; nullopt for a character outside the alphabet, a length that
// is not a multiple of four, or fill characters anywhere but at the end. Line breaks
// ("\r", "\n") are skipped, as a browser may fold long field values.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace orvane::backup::internal
