/*
 * Turns bytes into padded base64 text and back, passing each group of three bytes and four
 * characters through a 24-bit number. Both directions rest on one alphabet: the encoder indexes
 * it, and the decoder uses a reverse table built from it at compile time. Bad input yields no
 * result at all, not the part decoded so far.
 */
#include "backup/base64.h"

#include <array>
#include <cstdint>

namespace orvane::backup::internal {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1, and so does '=', which is why a fill character in a wrong
// place is refused.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                       static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint8_t>(data[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(data[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;

  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    size_t fill = 0;
    uint32_t n = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = clean[i + j];
      if (c == '=' && last && j >= 2) {
        ++fill;
        // The shift keeps the earlier bits in place. For "TQ==" n ends as 0x4D0000 with fill 2, so
        // only 0x4D, "M", is written.
        n <<= 6;
        continue;
      }
      const int8_t value = kValues[static_cast<unsigned char>(c)];
      if (value < 0 || fill > 0) return std::nullopt;  // also a character after a fill
      n = (n << 6) | static_cast<uint32_t>(value);
    }
    out += static_cast<char>(n >> 16);
    if (fill < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (fill < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace orvane::backup::internal
