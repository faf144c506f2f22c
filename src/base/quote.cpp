/*
 * Decodes the input one code point at a time and picks the first form that fits: a hex byte for
 * invalid UTF-8, a backslash pair, the raw bytes, a short escape, or a numeric escape. Every pass
 * consumes at least one byte before it ends.
 */
#include "base/quote.h"

#include "base/utf8.h"

namespace orvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the highest digit first and pads with zeros: 0xA0 with 4 digits gives "00a0".
void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    size_t size = 0;
    char32_t r = utf8::DecodeRune(s, size);
    // The size matters: a genuine U+FFFD in the text takes three bytes and must not be treated as
    // a bad byte.
    if (r == utf8::kRuneError && size == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, size);
    s.remove_prefix(size);
    // Both characters are printable, so this test must come before IsPrint.
    if (r == U'"' || r == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (utf8::IsPrint(r)) {
      out.append(raw);
      continue;
    }
    switch (r) {
      case U'\a':
        out += "\\a";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (r < U' ' || r == 0x7F) {
      out += "\\x";
      AppendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(out, r, 4);
    } else {
      out += "\\U";
      AppendHex(out, r, 8);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace orvane
