#include "operations/manifest.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/strings.h"
#include "config/yaml_text.h"
#include "platform/fs.h"

namespace orvane::operations {

namespace {

// Decoding stops at the first value that does not fit its field; the caller then
// throws away everything read so far.
struct decodeFault {};

// A manifest is a few lines; beyond this the file counts as unreadable. A pipe or a
// device under the manifest's name is never opened for reading.
constexpr size_t kMaxManifestBytes = 4 << 20;

// yaml-cpp's tags: "?" for a plain scalar; an explicit integer tag is accepted too.
constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";

std::string decodeText(const YAML::Node& n) {
  if (n.IsNull()) return {};
  if (!n.IsScalar()) throw decodeFault{};
  return n.Scalar();
}

// Only a plain (unquoted) integer scalar is a number; "8080" in quotes is a text.
int decodeInt(const YAML::Node& n) {
  if (n.IsNull()) return 0;
  long long value = 0;
  if (!n.IsScalar() || (n.Tag() != kPlainTag && n.Tag() != kIntTag) || !ParseInt(n.Scalar(), value)) {
    throw decodeFault{};
  }
  // Beyond int stays beyond every valid port, so the probes still leave it out.
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Calls on_entry(key, value) for each entry of a mapping in order. Null is the empty
// mapping; non-text keys are ignored like unknown ones; a repeated key is a fault.
template <typename OnEntry>
void decodeMapping(const YAML::Node& n, OnEntry&& on_entry) {
  if (n.IsNull()) return;
  if (!n.IsMap()) throw decodeFault{};
  std::vector<std::string> seen;
  for (const auto& entry : n) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) throw decodeFault{};
    seen.push_back(key);
    on_entry(key, entry.second);
  }
}

template <typename DecodeItem>
auto decodeList(const YAML::Node& n, DecodeItem&& decode_item) {
  std::vector<decltype(decode_item(n))> out;
  if (n.IsNull()) return out;
  if (!n.IsSequence()) throw decodeFault{};
  for (const auto& item : n) out.push_back(decode_item(item));
  return out;
}

Action decodeAction(const YAML::Node& n) {
  Action action;
  decodeMapping(n, [&](const std::string& key, const YAML::Node& v) {
    if (key == "name") action.Name = decodeText(v);
    if (key == "kind") action.Kind = decodeText(v);
  });
  return action;
}

ServiceProfile decodeService(const YAML::Node& n) {
  ServiceProfile service;
  decodeMapping(n, [&](const std::string& key, const YAML::Node& v) {
    if (key == "name") service.Name = decodeText(v);
    if (key == "port") service.Port = decodeInt(v);
    if (key == "url") service.URL = decodeText(v);
    if (key == "health_path") service.HealthPath = decodeText(v);
  });
  return service;
}

Manifest decodeDocument(const YAML::Node& doc) {
  Manifest m;
  decodeMapping(doc, [&](const std::string& key, const YAML::Node& v) {
    if (key == "description") m.Description = decodeText(v);
    if (key == "provider") m.Provider = decodeText(v);
    if (key == "dependencies") m.Dependencies = decodeList(v, decodeText);
    if (key == "actions") m.Actions = decodeList(v, decodeAction);
    if (key == "services") m.Services = decodeList(v, decodeService);
  });
  return m;
}

}  // namespace

std::string ManifestPath(std::string_view project_dir) {
  return path::Join(project_dir, ".orvane", "project.yaml");
}

bool decodeManifest(std::string_view text, Manifest& out) {
  try {
    Manifest decoded = decodeDocument(config::LoadYamlDocument(text));
    out = std::move(decoded);
    return true;
  } catch (const decodeFault&) {
    return false;
  } catch (const std::exception&) {  // invalid YAML
    return false;
  }
}

Manifest LoadManifest(std::string_view project_dir) {
  Manifest manifest;
  auto text = fs::ReadRegularFile(ManifestPath(project_dir), kMaxManifestBytes);
  if (!text) return manifest;
  if (!decodeManifest(*text, manifest)) return Manifest{};
  return manifest;
}

}  // namespace orvane::operations
