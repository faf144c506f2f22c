// Parsing YAML text into a document, shared by the configuration file and the project
// manifest.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string_view>

namespace orvane::config {

// Parses text as one YAML document; throws yaml-cpp's exceptions on a syntax error.
//
// yaml-cpp accepts a quoted text that is never closed when only blank lines follow it,
// and runs it to the end of the file: `name: "Tests` would swallow the rest of the file
// into one value. Without the trailing white space the same text ends inside the quotes
// and is refused, so the text is checked in that form too.
YAML::Node LoadYamlDocument(std::string_view text);

}  // namespace orvane::config
