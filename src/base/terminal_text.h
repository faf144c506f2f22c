// Text from the file system or from git on its way to a terminal. A folder name or a
// commit subject is chosen by whoever made it; printed as it is, an escape sequence in
// it retitles or recolours the terminal, a line break forges report lines and a
// right-to-left override reverses what follows. These helpers make such characters
// visible and leave every other byte as it is.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// text with each control character (C0, DEL and the C1 range U+0080..U+009F, also when
// it appears as a stray byte 0x80..0x9F outside a valid UTF-8 sequence) and each
// bidirectional formatting character (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) written as an escape: "\n", "\t", "\r" and the like for the common
// ones, "\x1b" for other bytes below 0x80, "\u0085" or "\u202e" for code points. Text
// without such characters is returned unchanged.
std::string VisibleText(std::string_view text);

// True for the characters VisibleText escapes: C0 controls, DEL, C1 controls and the
// bidirectional formatting characters.
bool IsControlOrBidi(char32_t r);

// text on one line: every run of line breaks (with the white space around it) becomes
// one blank, and white space at both ends is removed. Multi-line tool output (git's
// hints) keeps its words in order.
std::string OneLine(std::string_view text);

}  // namespace orvane
