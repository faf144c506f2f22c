/*
 * Parses options with one or two dashes into the values of an OptionSet and builds the usage text
 * from the same set. ParseOptions changes the set as it goes, so options read before an error or a
 * help request keep their new values; callers read them with Value.
 */
#include "cli/flags.h"

#include <cstddef>

namespace orvane::cli {

namespace {

// The pointer leads into set.options, so it holds only while that vector does not grow.
TextOption* findOption(OptionSet& set, std::string_view name) {
  for (TextOption& option : set.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

ParseResult failure(std::string message) {
  ParseResult result;
  result.outcome = ParseOutcome::kError;
  result.message = std::move(message);
  return result;
}

}  // namespace

std::string OptionSet::Value(std::string_view option) const {
  for (const TextOption& o : options) {
    if (o.name == option) return o.value;
  }
  return "";
}

ParseResult ParseOptions(OptionSet& set, const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-option ends the options
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }
    ++i;

    bool has_value = false;
    std::string value;
    // Only the first = splits: -config=a=b gives the value a=b, and -config= gives an empty value
    // without taking the next argument.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }

    TextOption* option = findOption(set, name);
    // Help is tried only after the lookup fails, so a set may define its own help or h.
    if (option == nullptr) {
      if (name == "help" || name == "h") {
        ParseResult help;
        help.outcome = ParseOutcome::kHelp;
        return help;
      }
      return failure("flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i == args.size()) return failure("flag needs an argument: -" + name);
      // Taken whatever it looks like, even with a leading dash; i then stands past the value.
      value = args[i++];
    }
    // A repeated option overwrites the earlier value, so the last one wins.
    option->value = std::move(value);
  }

  ParseResult result;
  result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

std::string Usage(const OptionSet& set) {
  std::string text = "Usage of " + set.name + ":\n";
  for (const TextOption& option : set.options) {
    text += "  -" + option.name + " string\n    \t" + option.description + "\n";
  }
  return text;
}

}  // namespace orvane::cli
