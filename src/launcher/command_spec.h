// The steps that turn a launcher setting into a ready command: splitting a configured
// command line into words and choosing between the configured command and a default.
// Pure functions of their arguments; Service (launcher.h) puts them together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::launcher::internal {

// One ready command: the program (a bare name is looked up on PATH) and its arguments.
struct commandSpec {
  std::string name;
  std::vector<std::string> args;

  friend bool operator==(const commandSpec&, const commandSpec&) = default;
};

// Splits a configured command line into words. Blanks, tabs and line feeds separate
// words; a double or single quote starts a section that runs to the same quote (or to
// the end of the text) and may join text before and after it into one word; the
// quotes themselves are dropped. There is no escape character, so a backslash is an
// ordinary character and Windows paths need no doubling. Empty words are never emitted.
std::vector<std::string> splitCommandLine(std::string_view text);

// The configured command line as a command: its first word is the program, the other
// words followed by `extra_args` are the arguments. Fails with "launcher disabled" when
// not enabled and "launcher command is empty" when the line yields no word.
[[nodiscard]] Result<commandSpec> configuredCommand(bool enabled, std::string_view command_line,
                                                    const std::vector<std::string>& extra_args);

// As configuredCommand for a non-blank command line; a blank one uses `defaults`
// (program first, then its arguments, which already name the directory, so
// `extra_args` is not appended). Fails with "launcher disabled", "launcher command is
// empty", or "no launcher command configured for this platform" when the line is blank
// and there is no default.
[[nodiscard]] Result<commandSpec> platformCommand(bool enabled, std::string_view command_line,
                                                  const std::vector<std::string>& extra_args,
                                                  const std::vector<std::string>& defaults);

// The candidates of an editor action: the configured command with the directory
// appended, or, when the command is blank, `default_program` with the directory. Fails
// with "launcher disabled" or "launcher command is empty".
[[nodiscard]] Result<std::vector<commandSpec>> editorCommandSpecs(bool enabled, std::string_view command,
                                                                  std::string_view default_program,
                                                                  const std::string& dir);

}  // namespace orvane::launcher::internal
