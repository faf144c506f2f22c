/*
 * Text that ends in white space is parsed twice, the trimmed form only for the exception it may
 * throw; the returned node comes from the full text.
 */
#include "config/yaml_text.h"

#include <string>

namespace orvane::config {

YAML::Node LoadYamlDocument(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t\r\n");
  const std::string_view trimmed = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (trimmed.size() != text.size()) (void)YAML::Load(std::string(trimmed));
  return YAML::Load(std::string(text));
}

}  // namespace orvane::config
