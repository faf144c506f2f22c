#include "project/model.h"

#include <algorithm>
#include <array>

#include "base/path.h"
#include "platform/sha1.h"

namespace orvane::project {

std::string SHA1Hex(std::string_view data) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const std::array<unsigned char, 20> digest = platform::Sha1(data);
  std::string hex;
  hex.reserve(40);
  // High half first, so the byte 0xa9 becomes "a9"; the 20 bytes fill the 40 reserved characters.
  for (size_t i = 0; i < 20; ++i) {
    hex.push_back(kHexDigits[digest[i] >> 4]);
    hex.push_back(kHexDigits[digest[i] & 0x0f]);
  }
  return hex;
}

std::string IDFromPath(std::string_view p) { return SHA1Hex(path::Clean(p)); }

bool Project::HasMarker(std::string_view name) const {
  return std::find(Markers.begin(), Markers.end(), name) != Markers.end();
}

bool Project::HasMise() const { return HasMarker(".mise.toml"); }

bool Project::HasDockerCompose() const {
  return !ComposeFiles.empty() || HasMarker("docker-compose.yml") || HasMarker("compose.yml");
}

HealthLevel Project::Health() const {
  // Has to come first: a record with neither file also meets the next test and would come out as
  // "warning", never "muted".
  if (!Git.IsRepo && ReadmePath.empty() && TodoPath.empty()) return HealthLevel(kHealthMuted);
  if (Git.Dirty || ReadmePath.empty() || TodoPath.empty()) return HealthLevel(kHealthWarning);
  return HealthLevel(kHealthGood);
}

std::string Project::HealthLabel() const {
  const HealthLevel level = Health();
  if (level == kHealthGood) return "Healthy";
  if (level == kHealthWarning) return "Needs attention";
  return "Basic";
}

std::vector<std::string> Project::Warnings() const {
  std::vector<std::string> warnings;
  if (Git.IsRepo && Git.Dirty) warnings.emplace_back("Uncommitted changes");
  if (ReadmePath.empty()) warnings.emplace_back("README missing");
  if (TodoPath.empty()) warnings.emplace_back("TODO missing");
  return warnings;
}

std::vector<std::string> Project::SummarySignals() const {
  std::vector<std::string> signals;
  if (HasMise() && !MiseTools.empty()) signals.emplace_back("mise");
  if (HasDockerCompose()) signals.emplace_back("docker");
  if (!Ports.empty()) signals.emplace_back("ports");
  return signals;
}

}  // namespace orvane::project
