/*
 * Completes a decoded Config in place. Scalar settings get their defaults first, then the roots
 * are checked, named and resolved in order, then the database path, and last the launchers. A
 * failure returns at once, so the steps after it have not run.
 */
#include "config/defaults.h"

#include <utility>

#include "base/quote.h"
#include "base/strings.h"

namespace orvane::config::internal {

void applyLauncherDefault(LauncherConfig& launcher, std::string_view default_command) {
  const bool blank = TrimSpace(launcher.Command).empty();
  // Must run before the command is filled in. With no command, even enabled: false becomes true.
  if (!launcher.Enabled && blank) launcher.Enabled = true;
  if (blank) launcher.Command = std::string(default_command);
}

Status applyDefaults(Config& cfg, std::string_view base_dir, const PathRules& rules) {
  if (cfg.Server.Listen.empty()) cfg.Server.Listen = std::string(kDefaultListen);
  // Zero also means "not set", so a configured 0 becomes the default of 2.
  if (cfg.Scanner.MaxDepth <= 0) cfg.Scanner.MaxDepth = kDefaultMaxDepth;
  if (cfg.Monitoring.RefreshSeconds <= 0) cfg.Monitoring.RefreshSeconds = kDefaultRefreshSeconds;
  if (cfg.Scanner.IgnoreDirs.empty()) {
    cfg.Scanner.IgnoreDirs.assign(kDefaultIgnoreDirs.begin(), kDefaultIgnoreDirs.end());
  }

  if (cfg.Roots.empty()) return Fail("config requires at least one root", ErrorKind::Invalid);
  for (size_t i = 0; i < cfg.Roots.size(); ++i) {
    RootConfig& root = cfg.Roots[i];
    // Named before the path is checked, so that the errors below can quote a name; the second root
    // becomes "root-2".
    if (root.Name.empty()) root.Name = "root-" + std::to_string(i + 1);
    if (root.Path.empty()) {
      return Fail("root " + Quote(root.Name) + " has empty path", ErrorKind::Invalid);
    }
    root.Path =
        TRY_WRAP(expandPath(root.Path, base_dir, rules), "resolve root " + Quote(root.Name) + " path");
  }

  if (!cfg.Database.Path.empty()) {
    cfg.Database.Path = TRY_WRAP(expandPath(cfg.Database.Path, base_dir, rules), "resolve database path");
  }

  applyLauncherDefault(cfg.Launchers.VSCode, "code");
  applyLauncherDefault(cfg.Launchers.Sublime, "subl");
  // Overrides whatever the file said for these two; their commands are left as decoded.
  cfg.Launchers.Terminal.Enabled = true;
  cfg.Launchers.Explorer.Enabled = true;
  return Ok();
}

}  // namespace orvane::config::internal
