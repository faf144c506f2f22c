#include "http/head_check.h"

#include <cstdint>
#include <optional>

#include "base/strings.h"

namespace orvane::http {

namespace {

// RFC 9110 token characters, which a method and a field name consist of.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// A field value may hold visible characters, spaces, tabs and bytes of 128 and above,
// never other control bytes.
bool IsFieldValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// The request target: visible ASCII only (no spaces, no control bytes; non-ASCII must
// be percent-encoded by the client).
bool IsTarget(std::string_view target) {
  if (target.empty()) return false;
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Optional white space around a field value is spaces and tabs only.
std::string_view trimOws(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

HeadRefusal Bad(std::string reason) { return {400, std::move(reason)}; }

HeadRefusal CheckRequestLine(std::string_view line) {
  size_t first = line.find(' ');
  size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return Bad("malformed request line");
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, last - first - 1);
  std::string_view version = line.substr(last + 1);
  if (!IsToken(method)) return Bad("malformed request method");
  // Methods are case-sensitive: "get" is no GET, and serving it as one would let a
  // request slip past checks that look for the exact name.
  for (char c : method) {
    if (c >= 'a' && c <= 'z') return Bad("malformed request method");
  }
  if (!IsTarget(target)) return Bad("malformed request target");
  if (!version.starts_with("HTTP/") || version.size() != 8 || version[6] != '.' ||
      !IsDigits(version.substr(5, 1)) || !IsDigits(version.substr(7, 1))) {
    return Bad("malformed HTTP version");
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return {505, "HTTP version not supported"};
  return {};
}

}  // namespace

HeadRefusal CheckRequestHead(std::string_view block) {
  if (!block.ends_with("\r\n\r\n")) return Bad("malformed request head");
  block.remove_suffix(2);  // keep the last field's CRLF, drop the blank line's

  bool request_line = true;
  std::optional<std::string_view> length;
  int transfer_encodings = 0;
  int hosts = 0;
  bool http10 = false;
  while (!block.empty()) {
    size_t end = block.find("\r\n");
    if (end == std::string_view::npos) return Bad("malformed request head");
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end + 2);
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) {
      return Bad("bare CR or LF in request head");
    }
    if (request_line) {
      if (HeadRefusal refusal = CheckRequestLine(line); refusal.Refused()) return refusal;
      http10 = line.ends_with("HTTP/1.0");
      request_line = false;
      continue;
    }
    if (line.empty()) return Bad("malformed request head");
    if (line[0] == ' ' || line[0] == '\t') return Bad("obsolete line folding in header");
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Bad("header line without colon");
    std::string_view name = line.substr(0, colon);
    if (!IsToken(name)) return Bad("malformed header name");
    std::string_view value = trimOws(line.substr(colon + 1));
    if (!IsFieldValue(value)) return Bad("malformed header value");
    std::string lower = AsciiLower(name);
    if (lower == "content-length") {
      // Repeated lengths are tolerated only when every value is the same number.
      if (!IsDigits(value) || value.size() > 18) return Bad("malformed Content-Length");
      if (length && *length != value) return Bad("conflicting Content-Length");
      length = value;
    } else if (lower == "transfer-encoding") {
      ++transfer_encodings;
      if (AsciiLower(value) != "chunked") return {501, "unsupported transfer coding"};
    } else if (lower == "host") {
      ++hosts;
    }
  }
  if (request_line) return Bad("malformed request head");
  if (transfer_encodings > 1) return Bad("repeated Transfer-Encoding");
  if (transfer_encodings > 0 && length) return Bad("Content-Length with Transfer-Encoding");
  if (transfer_encodings > 0 && http10) return Bad("Transfer-Encoding in HTTP/1.0");
  if (hosts > 1 || (hosts == 0 && !http10)) return Bad("missing or repeated Host");
  return {};
}

}  // namespace orvane::http
