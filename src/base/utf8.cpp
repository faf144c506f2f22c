/*
 * Walks UTF-8 text one code point at a time on top of utf8proc. Beyond ASCII, the string functions
 * decode at the front with DecodeRune and move on by the size it reports. That size is at least 1
 * for non-empty input, which is what makes their loops end, and kRuneError with size 1 marks an
 * invalid byte.
 */
#include "base/utf8.h"

#include <utf8proc.h>

namespace orvane::utf8 {

char32_t DecodeRune(std::string_view s, size_t& size) {
  if (s.empty()) {
    size = 0;
    return kRuneError;
  }
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                        static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0 || cp < 0) {
    // One byte, not the whole broken sequence, so decoding resumes at the next byte and may find a
    // valid character there.
    size = 1;
    return kRuneError;
  }
  size = static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

void AppendRune(std::string& out, char32_t r) {
  utf8proc_uint8_t buf[4];
  // Replaced before encoding, so a surrogate such as 0xD800 comes out as the three bytes of
  // U+FFFD; the four bytes of buf hold the longest encoding.
  if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(r))) r = kRuneError;
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

size_t Length(std::string_view s) {
  size_t count = 0;
  while (!s.empty()) {
    // ASCII fast path: most user text is plain.
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      s.remove_prefix(1);
    } else {
      size_t size = 0;
      DecodeRune(s, size);
      s.remove_prefix(size);
    }
    ++count;
  }
  return count;
}

bool Valid(std::string_view s) {
  while (!s.empty()) {
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    size_t size = 0;
    char32_t r = DecodeRune(s, size);
    if (r == kRuneError && size == 1) return false;
    s.remove_prefix(size);
  }
  return true;
}

std::string_view Truncate(std::string_view s, size_t max_runes) {
  size_t offset = 0;
  for (size_t n = 0; n < max_runes && offset < s.size(); ++n) {
    size_t size = 0;
    DecodeRune(s.substr(offset), size);
    // offset moves by whole sequences, so the cut falls between code points: "Grüße" with
    // max_runes 3 gives offset 4, since ü takes two bytes.
    offset += size;
  }
  return s.substr(0, offset);
}

std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      s.remove_prefix(1);
      continue;
    }
    size_t size = 0;
    char32_t r = DecodeRune(s, size);
    if (r == kRuneError && size == 1) {
      out.push_back(s[0]);  // keep invalid bytes as they are
    } else {
      // The lower-case form may have another byte length, so the s.size() reserved above is only a
      // starting capacity.
      AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
    }
    s.remove_prefix(size);
  }
  return out;
}

bool IsPrint(char32_t r) {
  if (r == U' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(r))) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    // Separators, format, unassigned and private-use characters and the C1 controls end here, so a
    // no-break space is not printable.
    default:
      return false;
  }
}

}  // namespace orvane::utf8
