/*
 * Turns a path into a finished Config by choosing the file, reading it, decoding it and filling
 * the defaults, with the first failing step ending the load.
 */
#include "config/config.h"

#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/decode.h"
#include "config/default_path.h"
#include "config/defaults.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace orvane::config {

namespace internal {

std::string defaultPath(const Result<std::string>& executable) {
  // A blank path counts as unknown too, leaving the bare name to the working directory.
  if (!executable || TrimSpace(*executable).empty()) return kConfigFileName;
  return path::Join(path::Dir(*executable), kConfigFileName);
}

}  // namespace internal

std::string DefaultPath() { return internal::defaultPath(platform::ExecutablePath()); }

Result<Config> Load(const std::string& path) {
  const std::string config_path = path.empty() ? DefaultPath() : path;
  std::string text = TRY_WRAP(fs::ReadFile(config_path), "read config " + Quote(config_path));
  Config cfg = TRY_WRAP(internal::decodeConfig(text), "parse config " + Quote(config_path));
  // Relative paths are joined to this directory: "projects" in etc/config.yaml becomes
  // etc/projects.
  TRY(internal::applyDefaults(cfg, path::Dir(config_path)));
  cfg.File = config_path;
  return cfg;
}

}  // namespace orvane::config
