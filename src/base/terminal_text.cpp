/*
 * Turns control and direction characters in a string into readable backslash escapes, and folds
 * several lines into one. VisibleText walks the bytes once: it settles ASCII by value, decodes the
 * rest with utf8::DecodeRune and asks IsControlOrBidi whether a code point needs an escape.
 * OneLine stands apart: it folds white space but escapes nothing.
 */
#include "base/terminal_text.h"

#include <array>
#include <cstdio>

#include "base/strings.h"
#include "base/utf8.h"

namespace orvane {

namespace {

struct NamedEscape {
  char byte;
  std::string_view text;
};

constexpr std::array<NamedEscape, 7> kNamedEscapes = {{
    {'\a', "\\a"},
    {'\b', "\\b"},
    {'\f', "\\f"},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\t', "\\t"},
    {'\v', "\\v"},
}};

struct RuneRange {
  char32_t first;
  char32_t last;
};

// The characters that change the direction of the text shown after them.
constexpr std::array<RuneRange, 4> kBidiFormatting = {{
    {0x061C, 0x061C},
    {0x200E, 0x200F},
    {0x202A, 0x202E},
    {0x2066, 0x2069},
}};

void appendByteEscape(std::string& out, unsigned char byte) {
  for (const NamedEscape& named : kNamedEscapes) {
    if (named.byte == static_cast<char>(byte)) {
      out.append(named.text);
      return;
    }
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  out.append(buf);
}

void appendRuneEscape(std::string& out, char32_t r) {
  // Room for the backslash, the u, up to eight hex digits of a 32-bit value and the closing NUL:
  // 11 bytes at most. The 4 in %04x is a minimum width, not a limit.
  char buf[12];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
  out.append(buf);
}

}  // namespace

bool IsControlOrBidi(char32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F)) return true;
  for (const RuneRange& range : kBidiFormatting) {
    if (r >= range.first && r <= range.last) return true;
  }
  return false;
}

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        appendByteEscape(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    size_t size = 0;
    const char32_t r = utf8::DecodeRune(text.substr(i), size);
    // A genuine U+FFFD in the text also decodes to kRuneError, but with size 3, so the size tells
    // it from an invalid byte.
    if (r == utf8::kRuneError && size == 1) {
      // A stray byte: an 8-bit terminal reads 0x80..0x9F as C1 controls (0x9b is CSI).
      if (byte <= 0x9F) {
        appendByteEscape(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
    } else if (IsControlOrBidi(r)) {
      appendRuneEscape(out, r);
    } else {
      out.append(text.substr(i, size));
    }
    i += size;
  }
  return out;
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (std::string_view line : Split(text, "\n")) {
    line = TrimSpace(line);
    // Blank lines vanish here, so "a\n\n b\r\n" leaves the pieces a and b and the result is "a b".
    if (line.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(line);
  }
  return out;
}

}  // namespace orvane
