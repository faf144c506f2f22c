// Opening a project directory in an editor, a terminal or the file manager.
//
// The launcher turns one of four actions and a directory into a command line, from the
// user's configured command or a built-in default, and starts it detached: orvane
// neither waits for the program nor keeps a handle, and stopping the server does not
// stop it. A configured command line is split into words (command_spec.h) and started
// without a shell, so quotes and metacharacters in it never reach one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "launcher/command_spec.h"

namespace orvane::launcher {

// The launcher actions; names compare exactly (lower case).
inline constexpr std::string_view kVSCode = "vscode";
inline constexpr std::string_view kSublime = "sublime";
inline constexpr std::string_view kTerminal = "terminal";
inline constexpr std::string_view kExplorer = "explorer";

// The launcher: the four launcher settings, copied at construction and only read
// afterwards, so concurrent requests may share one Service without a lock.
class Service {
 public:
  explicit Service(config::LaunchersConfig cfg) : cfg_(std::move(cfg)) {}

  // Starts `action` ("vscode", "sublime", "terminal" or "explorer") for `dir`: the
  // program runs with `dir` as its working directory, orvane's environment, and no
  // standard input or output, and is released at once. Fails with the errors of
  // commandSpecs unchanged, "start <action>: <start error>" when no candidate could be
  // started (program not found, not executable), or "start <action>: no launcher
  // candidates". A program that starts and then fails on its own is not noticed.
  [[nodiscard]] Status Open(std::string_view action, const std::string& dir) const;

  // The commands Open would try for `action` and `dir`, in order. Fails with
  // "unsupported launcher action %q", "launcher disabled", "launcher command is empty"
  // or "no launcher command configured for this platform".
  [[nodiscard]] Result<std::vector<internal::commandSpec>> commandSpecs(std::string_view action,
                                                                        const std::string& dir) const;

 private:
  const config::LaunchersConfig cfg_;
};

// A launcher for the given settings.
inline Service New(config::LaunchersConfig cfg) { return Service(std::move(cfg)); }

}  // namespace orvane::launcher
