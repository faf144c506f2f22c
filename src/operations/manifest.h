// The project manifest ".orvane/project.yaml": the services a project runs and the
// actions the operations page may run for it. An action only names a kind; the command
// line comes from the fixed action table (action_table.h), never from the manifest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::operations {

// A declared action: a label and the key of the action table.
struct Action {
  std::string Name;
  std::string Kind;

  friend bool operator==(const Action&, const Action&) = default;
};

// A declared service: where it listens and how its health is asked.
struct ServiceProfile {
  std::string Name;
  int Port = 0;  // probes skip values outside 1..65535
  std::string URL;
  std::string HealthPath;

  friend bool operator==(const ServiceProfile&, const ServiceProfile&) = default;
};

// The decoded manifest. The value-initialised record is the empty manifest, which is
// what a project without a (readable, valid) manifest has.
struct Manifest {
  std::string Description;
  std::string Provider;
  std::vector<std::string> Dependencies;
  std::vector<Action> Actions;
  std::vector<ServiceProfile> Services;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The manifest's place inside a project directory: <dir>/.orvane/project.yaml.
std::string ManifestPath(std::string_view project_dir);

// Reads and decodes the project's manifest. Never fails: a missing or unreadable file
// (anything but a regular file after links, or a file over 4 MiB, counts as unreadable),
// invalid YAML, a top level that is not a mapping, a duplicated key or a value of the
// wrong kind anywhere all give the empty manifest; nothing of a partly decoded file
// survives. Keys are matched exactly; unknown keys are ignored. Reads the file anew on
// every call.
Manifest LoadManifest(std::string_view project_dir);

namespace internal {

// The decoding step of LoadManifest, for text already read; false (and `out` untouched)
// when the text does not decode.
bool decodeManifest(std::string_view text, Manifest& out);

}  // namespace internal

}  // namespace orvane::operations
