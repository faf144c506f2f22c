// The page and fragment templates, parsed once at start-up and then only read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <kainjow/mustache.hpp>

#include "base/error.h"

namespace orvane::web {

namespace mustache = kainjow::mustache;

class Templates {
 public:
  // Parses every embedded template (templates/<name>.mustache becomes <name>).
  // Fails with "template %s: %s" naming the first one that does not parse.
  [[nodiscard]] static Result<Templates> Parse();
  // Parses the given sources (name to text); for tests.
  [[nodiscard]] static Result<Templates> ParseSources(const std::map<std::string, std::string>& sources);

  bool Has(std::string_view name) const;
  // Renders a template with the view. Values are HTML-escaped by the engine. Fails with
  // "template %s: not defined" or the engine's error text.
  [[nodiscard]] Result<std::string> Render(std::string_view name, const mustache::data& view) const;

 private:
  // Shared and never changed after parsing; each render works on its own copy, since
  // the engine keeps per-render state in the parsed object.
  std::shared_ptr<const std::map<std::string, mustache::mustache, std::less<>>> parsed_;
};

}  // namespace orvane::web
