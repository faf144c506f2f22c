// Writing the command line's output.
#pragma once

#include <cstdio>
#include <string_view>

namespace orvane::cli {

// Writes text to stream byte for byte: it may hold any byte, NUL included, which a
// format string would stop at.
void WriteOut(std::FILE* stream, std::string_view text);

}  // namespace orvane::cli
