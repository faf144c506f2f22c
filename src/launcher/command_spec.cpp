/*
 * Builds launcher commands from settings text without starting anything. splitCommandLine supplies
 * the words, configuredCommand makes them a program and its arguments, and platformCommand and
 * editorCommandSpecs either hand a non-blank line to it or fall back to a default. The three
 * builders test the enabled flag first, so a disabled launcher reports that even when its command
 * line is empty too.
 */
#include "launcher/command_spec.h"

#include <utility>

#include "base/strings.h"

namespace orvane::launcher::internal {

namespace {

bool isBlank(std::string_view text) { return TrimSpace(text).empty(); }

Error disabled() { return Error("launcher disabled", ErrorKind::Unavailable); }

}  // namespace

// Every character that matters here (separators and quotes) is ASCII, and no byte of a
// multi-byte UTF-8 sequence is ever an ASCII byte, so walking bytes splits exactly as
// walking code points would, and invalid bytes simply stay in their word.
std::vector<std::string> splitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  char quote = 0;  // the quote that opened the current section; 0 outside quotes
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current.push_back(c);
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
        // A run of separators finds current empty and adds nothing; the exchange leaves current
        // empty for the next word.
        if (!current.empty()) words.push_back(std::exchange(current, {}));
        break;
      case '"':
      case '\'':
        // Opening a quote does not end the word: abc"d e"f collects abc, then d e, then f into the
        // one word abcd ef.
        quote = c;
        break;
      default:
        current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

Result<commandSpec> configuredCommand(bool enabled, std::string_view command_line,
                                      const std::vector<std::string>& extra_args) {
  if (!enabled) return Fail(disabled());
  std::vector<std::string> words;
  if (!isBlank(command_line)) words = splitCommandLine(command_line);
  // A line of only quotes, such as "" '', is not blank but yields no word, so this check must come
  // before front() is used below.
  if (words.empty()) return Fail("launcher command is empty", ErrorKind::Invalid);

  commandSpec cmd;
  cmd.name = std::move(words.front());
  cmd.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  cmd.args.insert(cmd.args.end(), extra_args.begin(), extra_args.end());
  return cmd;
}

Result<commandSpec> platformCommand(bool enabled, std::string_view command_line,
                                    const std::vector<std::string>& extra_args,
                                    const std::vector<std::string>& defaults) {
  if (!enabled) return Fail(disabled());
  // A line holding just "" counts as configured and fails in configuredCommand instead of falling
  // back to the defaults.
  if (!isBlank(command_line)) return configuredCommand(enabled, command_line, extra_args);
  if (defaults.empty()) {
    return Fail("no launcher command configured for this platform", ErrorKind::Unavailable);
  }
  return commandSpec{defaults.front(), std::vector<std::string>(defaults.begin() + 1, defaults.end())};
}

Result<std::vector<commandSpec>> editorCommandSpecs(bool enabled, std::string_view command,
                                                    std::string_view default_program,
                                                    const std::string& dir) {
  if (!enabled) return Fail(disabled());
  if (!isBlank(command)) {
    commandSpec cmd = TRY(configuredCommand(enabled, command, {dir}));
    return std::vector<commandSpec>{std::move(cmd)};
  }
  return std::vector<commandSpec>{commandSpec{std::string(default_program), {dir}}};
}

}  // namespace orvane::launcher::internal
