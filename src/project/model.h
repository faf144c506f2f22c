// The shared records of the catalogue and the views derived from a project.
//
// Plain values, copied freely between scanner, service, store and pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace orvane::project {

// A project's life-cycle state: "active", "paused", "experimental" or "archived".
using State = std::string;
inline constexpr std::string_view kStateActive = "active";
inline constexpr std::string_view kStatePaused = "paused";
inline constexpr std::string_view kStateExperimental = "experimental";
inline constexpr std::string_view kStateArchived = "archived";

// "good", "warning" or "muted".
using HealthLevel = std::string;
inline constexpr std::string_view kHealthGood = "good";
inline constexpr std::string_view kHealthWarning = "warning";
inline constexpr std::string_view kHealthMuted = "muted";

struct GitInfo {
  bool IsRepo = false;
  std::string Branch;
  bool Dirty = false;
  int64_t Ahead = 0;
  int64_t Behind = 0;
  std::string LastCommitHash;
  std::string LastCommitSubject;
  Time LastCommitAt;

  friend bool operator==(const GitInfo&, const GitInfo&) = default;
};

struct Project {
  std::string ID;
  std::string Name;
  std::string RootName;
  std::string Path;
  std::string PrimaryType;
  std::vector<std::string> Tags;
  ::orvane::project::State State;
  bool Favorite = false;
  std::string Description;
  std::string Notes;
  std::vector<std::string> Labels;
  Time LastOpenedAt;
  GitInfo Git;
  std::vector<std::string> MiseTools;
  std::vector<int> Ports;
  std::vector<std::string> ComposeFiles;
  std::string TodoPath;
  std::string ReadmePath;
  std::vector<std::string> Markers;
  Time LastModified;
  Time LastScannedAt;

  // True when Markers holds name, compared byte for byte.
  bool HasMarker(std::string_view name) const;
  // True when the project pins tools in a ".mise.toml".
  bool HasMise() const;
  // True when a compose file was found or a compose marker is present.
  bool HasDockerCompose() const;
  // "muted" outside git without README and TODO file; "warning" when dirty or either
  // file is missing; "good" otherwise.
  HealthLevel Health() const;
  // "Healthy", "Needs attention" or "Basic" for the three health levels.
  std::string HealthLabel() const;
  // "Uncommitted changes", "README missing", "TODO missing", in that order, as apply.
  std::vector<std::string> Warnings() const;
  // "mise", "docker", "ports", in that order, as apply.
  std::vector<std::string> SummarySignals() const;

  friend bool operator==(const Project&, const Project&) = default;
};

struct Collection {
  int64_t ID = 0;
  std::string Name;
  std::string Color;
  int64_t SortOrder = 0;
  std::vector<std::string> ProjectIDs;

  friend bool operator==(const Collection&, const Collection&) = default;
};

struct Snapshot {
  int64_t ID = 0;
  std::string Name;
  std::vector<std::string> ProjectIDs;
  Time CreatedAt;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct Event {
  int64_t ID = 0;
  std::string Level;  // "info", "warning" or "error"
  std::string Message;
  Time CreatedAt;

  friend bool operator==(const Event&, const Event&) = default;
};

struct ScannerRule {
  std::string Path;
  std::string Kind;  // "manual" or "ignore"

  friend bool operator==(const ScannerRule&, const ScannerRule&) = default;
};

struct Dependency {
  std::string ProjectID;
  std::string DependsOnProjectID;

  friend bool operator==(const Dependency&, const Dependency&) = default;
};

// The project identifier: the SHA-1 of the lexically cleaned path (host rules, no case
// folding, no link resolution) as 40 lower-case hexadecimal digits.
std::string IDFromPath(std::string_view path);

// The SHA-1 digest of data as 40 lower-case hexadecimal digits; IDFromPath applies it
// to the cleaned path.
std::string SHA1Hex(std::string_view data);

}  // namespace orvane::project
