/*
 * Turns the manifest's YAML into a Manifest, all or nothing. LoadManifest reads the file with a
 * size limit and passes the text to decodeManifest, which runs decodeDocument and its per-item
 * decoders. An error in any nested value leaves through the TRY of each level, and decodeManifest
 * reduces it to false, so the reason is not passed on.
 */
#include "operations/manifest.h"

#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "yaml/yaml.h"

namespace orvane::operations {

namespace {

// A manifest is a few lines; beyond this the file counts as unreadable. A pipe or a
// device under the manifest's name is never opened for reading.
constexpr size_t kMaxManifestBytes = 4 << 20;

using yaml::DecodeInt;
using yaml::DecodeList;
using yaml::DecodeMapping;
using yaml::DecodeText;

// Missing keys leave their fields empty, and an unknown key falls through to Ok(). The kind is not
// compared with the action table here.
Result<Action> decodeAction(const YAML::Node& n, const std::string& field) {
  Action action;
  TRY(DecodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) -> Status {
    if (key == "name") action.Name = TRY(DecodeText(v, field + ".name"));
    if (key == "kind") action.Kind = TRY(DecodeText(v, field + ".kind"));
    return Ok();
  }));
  return action;
}

Result<ServiceProfile> decodeService(const YAML::Node& n, const std::string& field) {
  ServiceProfile service;
  TRY(DecodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) -> Status {
    if (key == "name") service.Name = TRY(DecodeText(v, field + ".name"));
    // A number outside the port range is kept; an error here would empty the whole manifest.
    if (key == "port") service.Port = TRY(DecodeInt(v, field + ".port"));
    if (key == "url") service.URL = TRY(DecodeText(v, field + ".url"));
    if (key == "health_path") service.HealthPath = TRY(DecodeText(v, field + ".health_path"));
    return Ok();
  }));
  return service;
}

// Gives DecodeText the same form as decodeAction and decodeService, so DecodeList can call it per
// item.
Result<std::string> decodeTextItem(const YAML::Node& n, const std::string& field) {
  return DecodeText(n, field);
}

// The whole manifest or the first decoding error; nothing of a partly decoded text.
Result<Manifest> decodeDocument(std::string_view text) {
  const YAML::Node doc = TRY(yaml::ParseDocument(text));
  Manifest m;
  TRY(DecodeMapping(doc, "manifest", [&](const std::string& key, const YAML::Node& v) -> Status {
    if (key == "description") m.Description = TRY(DecodeText(v, "description"));
    if (key == "provider") m.Provider = TRY(DecodeText(v, "provider"));
    if (key == "dependencies") m.Dependencies = TRY(DecodeList(v, "dependencies", decodeTextItem));
    if (key == "actions") m.Actions = TRY(DecodeList(v, "actions", decodeAction));
    if (key == "services") m.Services = TRY(DecodeList(v, "services", decodeService));
    return Ok();
  }));
  return m;
}

}  // namespace

std::string ManifestPath(std::string_view project_dir) {
  return path::Join(project_dir, ".orvane", "project.yaml");
}

bool internal::decodeManifest(std::string_view text, Manifest& out) {
  Result<Manifest> decoded = decodeDocument(text);
  if (!decoded) return false;
  // Assigned after the check, so a failed decoding cannot leave a half-filled out.
  out = std::move(*decoded);
  return true;
}

Manifest LoadManifest(std::string_view project_dir) {
  Manifest manifest;
  auto text = fs::ReadRegularFile(ManifestPath(project_dir), kMaxManifestBytes);
  if (!text) return manifest;
  if (!internal::decodeManifest(*text, manifest)) return Manifest{};
  return manifest;
}

}  // namespace orvane::operations
