// The YAML kit shared by the configuration file and the project manifest: parsing a
// document and decoding its nodes into typed fields by exact key. yaml-cpp throws; this
// kit catches at its own border and returns errors, so no yaml-cpp exception leaves it.
//
// Decoding rules, the same for every reader: a null (or absent) value is the field's
// zero value; a text is any scalar; an integer and a boolean must be plain (unquoted)
// scalars or carry their own explicit tag; keys that are not scalars are ignored like
// unknown ones; a key given twice in one mapping is an error. Every decoding error is of
// kind Parse and reads "yaml-cpp: error at line <l>, column <c>: <field>: <what>", the
// position being that of the offending node.
#pragma once

#include <yaml-cpp/yaml.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::yaml {

// Parses text as one YAML document. Fails (kind Parse) with yaml-cpp's message on a
// syntax error. A quoted text that is never closed is an error even where yaml-cpp
// alone would run it on to the end of the file (it does so when only blank lines
// follow), so `name: "Tests` never swallows the rest of a file into one value.
[[nodiscard]] Result<YAML::Node> ParseDocument(std::string_view text);

// The error "<position of n>: <message>", kind Parse.
Error NodeError(const YAML::Node& n, std::string_view message);

// A scalar as text; null gives "". Fails with "<field>: cannot decode <kind> as a text".
[[nodiscard]] Result<std::string> DecodeText(const YAML::Node& n, std::string_view field);

// A plain integer scalar, clamped to int; null gives 0. A quoted number is a text, not
// an integer. Fails with "<field>: cannot decode <value> as an integer".
[[nodiscard]] Result<int> DecodeInt(const YAML::Node& n, std::string_view field);

// A plain boolean scalar (true/false and the yes/no/on/off/y/n forms in their three
// spellings); null gives false. Fails with "<field>: cannot decode <value> as a boolean".
[[nodiscard]] Result<bool> DecodeBool(const YAML::Node& n, std::string_view field);

// What a decoder does with one mapping entry.
using EntryDecoder = std::function<Status(const std::string& key, const YAML::Node& value)>;

// Calls on_entry for every entry of a mapping, in order, and stops at its first error.
// Null is the empty mapping. Fails with "<field>: cannot decode <kind> as a mapping" or
// "mapping key <key> already defined at line <l>".
[[nodiscard]] Status DecodeMapping(const YAML::Node& n, std::string_view field, const EntryDecoder& on_entry);

// The kind of a node for messages: "null", "a scalar", "a sequence", "a mapping".
std::string_view KindName(const YAML::Node& n);

// The items of a sequence, each decoded by decode_item(item, "<field>[<i>]"); null is the
// empty list. Fails with "<field>: cannot decode <kind> as a list" or the item's error.
template <typename DecodeItem>
auto DecodeList(const YAML::Node& n, std::string_view field, DecodeItem&& decode_item)
    -> Result<std::vector<typename decltype(decode_item(n, std::string()))::value_type>> {
  using Item = typename decltype(decode_item(n, std::string()))::value_type;
  std::vector<Item> out;
  if (n.IsNull()) return out;
  if (!n.IsSequence())
    return Fail(
        NodeError(n, std::string(field) + ": cannot decode " + std::string(KindName(n)) + " as a list"));
  size_t i = 0;
  for (const auto& item : n) {
    auto decoded = decode_item(item, std::string(field) + "[" + std::to_string(i++) + "]");
    if (!decoded) return Fail(std::move(decoded).error());
    out.push_back(std::move(*decoded));
  }
  return out;
}

}  // namespace orvane::yaml
