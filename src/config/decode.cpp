#include "config/decode.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "config/yaml_text.h"

namespace orvane::config::detail {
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
    {"true", true},   {"True", true},   {"TRUE", true},   {"false", false}, {"False", false},
    {"FALSE", false}, {"y", true},      {"Y", true},      {"yes", true},    {"Yes", true},
    {"YES", true},    {"on", true},     {"On", true},     {"ON", true},     {"n", false},
    {"N", false},     {"no", false},    {"No", false},    {"NO", false},    {"off", false},
    {"Off", false},   {"OFF", false},
}};

std::string_view kindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return "null";
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Undefined: break;
  }
  return "nothing";
}

[[noreturn]] void fail(const YAML::Node& n, const std::string& message) {
  throw YAML::ParserException(n.Mark(), message);
}

[[noreturn]] void wrongKind(const YAML::Node& n, std::string_view field, std::string_view want) {
  std::string found = n.IsScalar() ? Quote(n.Scalar()) : std::string(kindName(n));
  fail(n, std::string(field) + ": cannot decode " + found + " as " + std::string(want));
}

bool quotedOrForeignTag(const YAML::Node& n, std::string_view own_tag) {
  return n.Tag() != kPlainTag && n.Tag() != own_tag;
}

std::string decodeString(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return {};
  if (!n.IsScalar()) wrongKind(n, field, "a text");
  return n.Scalar();
}

int decodeInt(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return 0;
  long long value = 0;
  if (!n.IsScalar() || quotedOrForeignTag(n, kIntTag) || !ParseInt(n.Scalar(), value)) {
    wrongKind(n, field, "an integer");
  }
  // The record keeps an int; a depth or interval beyond it means "as large as possible".
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool decodeBool(const YAML::Node& n, std::string_view field) {
  if (n.IsNull()) return false;
  if (n.IsScalar() && !quotedOrForeignTag(n, kBoolTag)) {
    for (const BoolWord& word : kBoolWords) {
      if (word.text == n.Scalar()) return word.value;
    }
  }
  wrongKind(n, field, "a boolean");
}

// Calls on_key(key, value) for every entry of a mapping node, in order. A null node
// is an empty mapping; keys that are not scalars are ignored, as unknown keys are.
template <typename OnKey>
void decodeMapping(const YAML::Node& n, std::string_view field, OnKey&& on_key) {
  if (n.IsNull()) return;
  if (!n.IsMap()) wrongKind(n, field, "a mapping");
  std::vector<std::pair<std::string, YAML::Mark>> seen;
  for (const auto& entry : n) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    for (const auto& [earlier, mark] : seen) {
      if (earlier == key) {
        fail(entry.first, "mapping key " + Quote(key) + " already defined at line " +
                              std::to_string(mark.line + 1));
      }
    }
    seen.emplace_back(key, entry.first.Mark());
    on_key(key, entry.second);
  }
}

template <typename DecodeItem>
auto decodeList(const YAML::Node& n, std::string_view field, DecodeItem&& decode_item) {
  std::vector<decltype(decode_item(n, std::string()))> out;
  if (n.IsNull()) return out;
  if (!n.IsSequence()) wrongKind(n, field, "a list");
  size_t i = 0;
  for (const auto& item : n) {
    out.push_back(decode_item(item, std::string(field) + "[" + std::to_string(i++) + "]"));
  }
  return out;
}

LauncherConfig decodeLauncher(const YAML::Node& n, const std::string& field) {
  LauncherConfig launcher;
  decodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) {
    if (key == "enabled") launcher.Enabled = decodeBool(v, field + ".enabled");
    if (key == "command") launcher.Command = decodeString(v, field + ".command");
  });
  return launcher;
}

RootConfig decodeRoot(const YAML::Node& n, const std::string& field) {
  RootConfig root;
  decodeMapping(n, field, [&](const std::string& key, const YAML::Node& v) {
    if (key == "name") root.Name = decodeString(v, field + ".name");
    if (key == "path") root.Path = decodeString(v, field + ".path");
  });
  return root;
}

Config decodeDocument(const YAML::Node& doc) {
  Config cfg;
  if (!doc.IsNull() && !doc.IsMap()) {
    fail(doc, "configuration must be a mapping, found " + std::string(kindName(doc)));
  }
  decodeMapping(doc, "config", [&](const std::string& key, const YAML::Node& v) {
    if (key == "server") {
      decodeMapping(v, "server", [&](const std::string& k, const YAML::Node& x) {
        if (k == "listen") cfg.Server.Listen = decodeString(x, "server.listen");
      });
    } else if (key == "database") {
      decodeMapping(v, "database", [&](const std::string& k, const YAML::Node& x) {
        if (k == "path") cfg.Database.Path = decodeString(x, "database.path");
      });
    } else if (key == "roots") {
      cfg.Roots = decodeList(v, "roots", decodeRoot);
    } else if (key == "scanner") {
      decodeMapping(v, "scanner", [&](const std::string& k, const YAML::Node& x) {
        if (k == "max_depth") cfg.Scanner.MaxDepth = decodeInt(x, "scanner.max_depth");
        if (k == "ignore_dirs") {
          cfg.Scanner.IgnoreDirs = decodeList(x, "scanner.ignore_dirs", decodeString);
        }
      });
    } else if (key == "launchers") {
      decodeMapping(v, "launchers", [&](const std::string& k, const YAML::Node& x) {
        if (k == "vscode") cfg.Launchers.VSCode = decodeLauncher(x, "launchers.vscode");
        if (k == "sublime") cfg.Launchers.Sublime = decodeLauncher(x, "launchers.sublime");
        if (k == "terminal") cfg.Launchers.Terminal = decodeLauncher(x, "launchers.terminal");
        if (k == "explorer") cfg.Launchers.Explorer = decodeLauncher(x, "launchers.explorer");
      });
    } else if (key == "monitoring") {
      decodeMapping(v, "monitoring", [&](const std::string& k, const YAML::Node& x) {
        if (k == "refresh_seconds") {
          cfg.Monitoring.RefreshSeconds = decodeInt(x, "monitoring.refresh_seconds");
        }
      });
    }
  });
  return cfg;
}

}  // namespace

Result<Config> decodeConfig(std::string_view text) {
  try {
    return decodeDocument(LoadYamlDocument(text));
  } catch (const std::exception& e) {
    return Fail(e.what(), ErrorKind::Parse);
  }
}

}  // namespace orvane::config::detail
