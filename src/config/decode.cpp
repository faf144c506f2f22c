/*
 * Turns YAML text into a Config by walking the document one level at a time. decodeConfig parses
 * the text and hands each top-level key to decodeSection, which picks the section and decodes its
 * keys straight into the shared cfg. Launchers and roots are built as separate values first and
 * assigned once complete. The first error travels up through the nested callbacks and ends the
 * decoding, so a half-filled cfg is not returned. Values are checked for their kind here, while
 * defaults and ranges are left to applyDefaults.
 */
#include "config/decode.h"

#include <string>
#include <string_view>

#include "yaml/yaml.h"

namespace orvane::config::internal {
namespace {

using yaml::DecodeBool;
using yaml::DecodeInt;
using yaml::DecodeList;
using yaml::DecodeMapping;
using yaml::DecodeText;

Result<LauncherConfig> decodeLauncher(const YAML::Node& n, const std::string& field) {
  LauncherConfig launcher;
  // TRY inside the callback returns from the callback, not from decodeLauncher; the outer TRY then
  // passes the failure on. The callback therefore spells out Status as its return type.
  TRY(DecodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) -> Status {
    // The field prefix makes errors name the full key: with field "launchers.vscode" this one is
    // reported as "launchers.vscode.enabled".
    if (key == "enabled") launcher.Enabled = TRY(DecodeBool(v, field + ".enabled"));
    if (key == "command") launcher.Command = TRY(DecodeText(v, field + ".command"));
    return Ok();
  }));
  return launcher;
}

Result<RootConfig> decodeRoot(const YAML::Node& n, const std::string& field) {
  RootConfig root;
  TRY(DecodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) -> Status {
    if (key == "name") root.Name = TRY(DecodeText(v, field + ".name"));
    if (key == "path") root.Path = TRY(DecodeText(v, field + ".path"));
    return Ok();
  }));
  return root;
}

// Has the node-and-field shape that DecodeList calls for each element, as decodeRoot does for
// roots.
Result<std::string> decodeTextItem(const YAML::Node& n, const std::string& field) {
  return DecodeText(n, field);
}

Status decodeSection(const std::string& key, const YAML::Node& v, Config& cfg) {
  if (key == "server") {
    return DecodeMapping(v, "server", [&](const std::string& k, const YAML::Node& x) -> Status {
      if (k == "listen") cfg.Server.Listen = TRY(DecodeText(x, "server.listen"));
      return Ok();
    });
  }
  if (key == "database") {
    return DecodeMapping(v, "database", [&](const std::string& k, const YAML::Node& x) -> Status {
      if (k == "path") cfg.Database.Path = TRY(DecodeText(x, "database.path"));
      return Ok();
    });
  }
  if (key == "roots") {
    // The list is assigned only after every element has decoded.
    cfg.Roots = TRY(DecodeList(v, "roots", decodeRoot));
    return Ok();
  }
  if (key == "scanner") {
    return DecodeMapping(v, "scanner", [&](const std::string& k, const YAML::Node& x) -> Status {
      // Zero and negative numbers pass here; applyDefaults later replaces them, so max_depth: -3
      // ends up as 2.
      if (k == "max_depth") cfg.Scanner.MaxDepth = TRY(DecodeInt(x, "scanner.max_depth"));
      if (k == "ignore_dirs")
        cfg.Scanner.IgnoreDirs = TRY(DecodeList(x, "scanner.ignore_dirs", decodeTextItem));
      return Ok();
    });
  }
  if (key == "launchers") {
    return DecodeMapping(v, "launchers", [&](const std::string& k, const YAML::Node& x) -> Status {
      // The whole launcher is replaced, so a key left out has its zero value: {command: codium}
      // gives a disabled launcher, and it stays disabled because its command is not blank.
      if (k == "vscode") cfg.Launchers.VSCode = TRY(decodeLauncher(x, "launchers.vscode"));
      if (k == "sublime") cfg.Launchers.Sublime = TRY(decodeLauncher(x, "launchers.sublime"));
      if (k == "terminal") cfg.Launchers.Terminal = TRY(decodeLauncher(x, "launchers.terminal"));
      if (k == "explorer") cfg.Launchers.Explorer = TRY(decodeLauncher(x, "launchers.explorer"));
      return Ok();
    });
  }
  if (key == "monitoring") {
    return DecodeMapping(v, "monitoring", [&](const std::string& k, const YAML::Node& x) -> Status {
      if (k == "refresh_seconds")
        cfg.Monitoring.RefreshSeconds = TRY(DecodeInt(x, "monitoring.refresh_seconds"));
      if (k == "watch") cfg.Monitoring.Watch = TRY(DecodeBool(x, "monitoring.watch"));
      return Ok();
    });
  }
  // An unknown section is accepted without looking at its value.
  return Ok();
}

}  // namespace

Result<Config> decodeConfig(std::string_view text) {
  const YAML::Node doc = TRY(yaml::ParseDocument(text));
  Config cfg;
  // An empty document is null rather than a mapping and must get through, as it stands for the
  // zero record; a list or a scalar at the top is refused.
  if (!doc.IsNull() && !doc.IsMap()) {
    return Fail(
        yaml::NodeError(doc, "configuration must be a mapping, found " + std::string(yaml::KindName(doc))));
  }
  TRY(DecodeMapping(doc, "config",
                    [&](const std::string& key, const YAML::Node& v) { return decodeSection(key, v, cfg); }));
  return cfg;
}

}  // namespace orvane::config::internal
