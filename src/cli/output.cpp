/*
 * Hands a text to a C stream in one fwrite call.
 */
#include "cli/output.h"

namespace orvane::cli {

void WriteOut(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace orvane::cli
