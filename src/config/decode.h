// Decoding the YAML text of a configuration file into a zero-based Config.
#pragma once

#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace orvane::config::internal {

// Decodes text into a fresh Config: keys are matched exactly, unknown keys are
// ignored, absent or null values leave the zero value, and an empty document gives
// the zero record. Fails (kind Parse) on invalid YAML, a document that is not a
// mapping, a duplicated key, or a value of the wrong kind for its field.
[[nodiscard]] Result<Config> decodeConfig(std::string_view text);

}  // namespace orvane::config::internal
