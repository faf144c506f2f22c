#include "yaml/yaml.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <utility>

#include "base/quote.h"
#include "base/strings.h"

namespace orvane::yaml {

namespace {

// yaml-cpp's tags: "?" for a plain scalar, "!" for a quoted one.
constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

struct BoolWord {
  std::string_view text;
  bool value;
};
// The YAML 1.2 words plus the 1.1 yes/no/on/off forms people still write for flags.
constexpr std::array<BoolWord, 22> kBoolWords = {{
    {"true", true}, {"True", true}, {"TRUE", true}, {"false", false}, {"False", false}, {"FALSE", false},
    {"y", true},    {"Y", true},    {"yes", true},  {"Yes", true},    {"YES", true},    {"on", true},
    {"On", true},   {"ON", true},   {"n", false},   {"N", false},     {"no", false},    {"No", false},
    {"NO", false},  {"off", false}, {"Off", false}, {"OFF", false},
}};

Error wrongKind(const YAML::Node& n, std::string_view field, std::string_view want) {
  std::string found = n.IsScalar() ? Quote(n.Scalar()) : std::string(KindName(n));
  return NodeError(n, std::string(field) + ": cannot decode " + found + " as " + std::string(want));
}

bool quotedOrForeignTag(const YAML::Node& n, std::string_view own_tag) {
  return n.Tag() != kPlainTag && n.Tag() != own_tag;
}

YAML::Node load(const std::string& text) { return YAML::Load(text); }

}  // namespace

Result<YAML::Node> ParseDocument(std::string_view text) {
  try {
    const size_t end = text.find_last_not_of(" \t\r\n");
    const std::string_view trimmed = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    // Without the trailing white space an unclosed quote ends inside the quotes and is
    // refused; with it yaml-cpp would accept it.
    if (trimmed.size() != text.size()) (void)load(std::string(trimmed));
    return load(std::string(text));
  } catch (const std::exception& e) {
    return Fail(e.what(), ErrorKind::Parse);
  }
}

Error NodeError(const YAML::Node& n, std::string_view message) {
  // yaml-cpp words a position as its parser does; the exception is only built for its text.
  return Error(YAML::ParserException(n.Mark(), std::string(message)).what(), ErrorKind::Parse);
}

std::string_view KindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Scalar:
      return "a scalar";
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Map:
      return "a mapping";
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

Result<std::string> DecodeText(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return std::string();
  if (!n.IsScalar()) return Fail(wrongKind(n, field, "a text"));
  return n.Scalar();
}

Result<int> DecodeInt(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return 0;
  long long value = 0;
  if (!n.IsScalar() || quotedOrForeignTag(n, kIntTag) || !ParseInt(n.Scalar(), value)) {
    return Fail(wrongKind(n, field, "an integer"));
  }
  // The records keep an int; beyond it means "as large as possible" (and stays beyond
  // every valid port).
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

Result<bool> DecodeBool(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return false;
  if (n.IsScalar() && !quotedOrForeignTag(n, kBoolTag)) {
    for (const BoolWord& word : kBoolWords) {
      if (word.text == n.Scalar()) return word.value;
    }
  }
  return Fail(wrongKind(n, field, "a boolean"));
}

Status DecodeMapping(const YAML::Node& n, std::string_view field, const EntryDecoder& on_entry) {
  if (n.IsNull()) return Ok();
  if (!n.IsMap()) return Fail(wrongKind(n, field, "a mapping"));
  std::vector<std::pair<std::string, YAML::Mark>> seen;
  for (const auto& entry : n) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    for (const auto& [earlier, mark] : seen) {
      if (earlier == key) {
        return Fail(NodeError(entry.first, "mapping key " + Quote(key) + " already defined at line " +
                                               std::to_string(mark.line + 1)));
      }
    }
    seen.emplace_back(key, entry.first.Mark());
    TRY(on_entry(key, entry.second));
  }
  return Ok();
}

}  // namespace orvane::yaml
