#include "config/paths.h"

#include <algorithm>

#include "platform/system.h"

namespace orvane::config::internal {
namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> translateWindowsPath(std::string_view p, const PathRules& rules) {
  if (p.size() <= 2) return std::nullopt;
  std::string slashed(p);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed[1] != ':' || slashed[2] != '/' || !isAsciiLetter(slashed[0])) return std::nullopt;
  return rules.Clean(slashed);
}

Result<std::string> expandPath(std::string_view p, std::string_view base_dir, const PathRules& rules) {
  if (p.empty()) return std::string();

  // A drive path names the root of a drive. Where drive letters exist it is absolute
  // already; elsewhere it still must not be glued under the configuration directory,
  // so it is kept as its cleaned text in both cases.
  if (std::optional<std::string> drive = translateWindowsPath(p, rules)) return *std::move(drive);

  std::string expanded(p);
  if (p == "~" || p.starts_with("~/")) {
    Result<std::string> home = platform::HomeDir();
    if (!home) return FailWrap("determine home directory", std::move(home).error());
    expanded = p == "~" ? *home : rules.Join({*home, p.substr(2)});
  }

  if (rules.IsAbs(expanded)) return rules.Clean(expanded);
  return rules.Join({base_dir, expanded});
}

}  // namespace orvane::config::internal
