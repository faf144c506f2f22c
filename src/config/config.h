// The configuration file: its record, loading and defaults.
//
// Load reads one YAML file into Config, fills every default, checks the roots and
// turns root and database paths into cleaned paths. The record is only read after.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::config {

struct ServerConfig {
  std::string Listen;
};

struct DatabaseConfig {
  std::string Path;
};

struct RootConfig {
  std::string Name;
  std::string Path;
};

struct ScannerConfig {
  int MaxDepth = 0;
  std::vector<std::string> IgnoreDirs;
};

struct LauncherConfig {
  bool Enabled = false;
  std::string Command;
};

struct LaunchersConfig {
  LauncherConfig VSCode;
  LauncherConfig Sublime;
  LauncherConfig Terminal;
  LauncherConfig Explorer;
};

struct MonitoringConfig {
  int RefreshSeconds = 0;
  // `watch`: keep the catalogue current by watching the projects while `serve` runs.
  // On unless the file says `watch: false`.
  bool Watch = true;
};

struct Config {
  ServerConfig Server;
  DatabaseConfig Database;
  std::vector<RootConfig> Roots;
  ScannerConfig Scanner;
  LaunchersConfig Launchers;
  MonitoringConfig Monitoring;
  // The file this configuration was read from, as named on the command line or found
  // beside the executable: the place the pages point the user to when a setting is wrong.
  std::string File;
};

// Loads and completes the configuration at path (DefaultPath() when empty): reads and
// decodes the YAML file, fills the defaults, checks the roots and expands root and
// database paths against the file's directory. Fails with "read config %q: %w",
// "parse config %q: %w", "config requires at least one root", "root %q has empty
// path", "resolve root %q path: %w" or "resolve database path: %w".
[[nodiscard]] Result<Config> Load(const std::string& path);

// "config.yaml" beside the running executable, or "config.yaml" when that is unknown.
std::string DefaultPath();

}  // namespace orvane::config
