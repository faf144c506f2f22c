// The option parser of the command line: each command has its own set of text options.
//
// An option is written with one or two leading dashes, its value either after "=" or as
// the next argument ("-config x", "--config=x"). Parsing stops at the first argument that
// is not an option ("-" counts as a non-option) and consumes a lone "--". The option h or
// help asks for the usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

struct TextOption {
  std::string name;         // without dashes, e.g. "config"
  std::string description;  // e.g. "Path to config file"
  std::string value;        // empty until given
};

// The options of one command, named after the command.
struct OptionSet {
  std::string name;
  std::vector<TextOption> options;

  // The value of the option with that name; empty when there is none.
  std::string Value(std::string_view option) const;
};

enum class ParseOutcome {
  kOk,     // every option was understood
  kHelp,   // -h or -help was given
  kError,  // an option that does not exist, a malformed one, or one without its value
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kOk;
  // For kError the message to show before the usage, e.g.
  // "flag provided but not defined: -x".
  std::string message;
  // The arguments after the options (ignored by the commands).
  std::vector<std::string> rest;
};

// Parses args (the arguments after the command word) into set's option values. Values
// given more than once: the last wins. On kHelp or kError the values seen so far stay.
ParseResult ParseOptions(OptionSet& set, const std::vector<std::string>& args);

// The usage text of the command, one option per entry:
// "Usage of scan:\n  -config string\n    \tPath to config file\n".
std::string Usage(const OptionSet& set);

}  // namespace orvane::cli
