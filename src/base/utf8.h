// UTF-8 helpers on utf8proc. User text is measured in code points, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the code point at the start of s. Returns it and sets size to the bytes
// used; an invalid or incomplete sequence gives kRuneError with size 1 (size 0 for
// an empty s); an encoding longer than needed, a surrogate or a value beyond U+10FFFF
// counts as invalid.
char32_t DecodeRune(std::string_view s, size_t& size);

// Appends the UTF-8 encoding of r (kRuneError for an invalid code point).
void AppendRune(std::string& out, char32_t r);

// Number of code points; each invalid byte counts as one.
size_t Length(std::string_view s);

// True when s is entirely valid UTF-8.
bool Valid(std::string_view s);

// The first max_runes code points of s (s itself when it is shorter).
std::string_view Truncate(std::string_view s, size_t max_runes);

// Simple per-code-point lower-casing (no context rules); invalid bytes are kept.
std::string Lower(std::string_view s);

// True when r is printable: a letter, mark, number, punctuation or symbol, or the ASCII
// blank (no other space, no control or format character).
bool IsPrint(char32_t r);

}  // namespace orvane::utf8
