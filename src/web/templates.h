// The page and fragment templates, parsed once at start-up and then only read.
//
// Every template is also a partial of every other, under its own name: pages share
// the page frame ("layout-top" and "layout-bottom"), cards are partials of the pages
// that list them, and a tree can include itself.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <kainjow/mustache.hpp>

#include "base/error.h"

namespace orvane::web::internal {

namespace mustache = kainjow::mustache;

class Templates {
 public:
  // Parses every embedded template (templates/<name>.mustache becomes <name>).
  // Fails with "template %s: %s" naming the first one that does not parse.
  [[nodiscard]] static Result<Templates> Parse();
  // Parses the given sources (name to text); for tests.
  [[nodiscard]] static Result<Templates> ParseSources(const std::map<std::string, std::string>& sources);

  bool Has(std::string_view name) const;
  // Renders a template with the view, every template available as a partial. Values
  // are HTML-escaped by the engine. Fails with "template %s: not defined" or the
  // engine's error text.
  [[nodiscard]] Result<std::string> Render(std::string_view name, mustache::data view) const;

 private:
  struct Parsed {
    mustache::mustache tmpl;
    std::string source;
  };
  // Shared and never changed after parsing; each render works on its own copy, since
  // the engine keeps per-render state in the parsed object.
  std::shared_ptr<const std::map<std::string, Parsed, std::less<>>> parsed_;
};

}  // namespace orvane::web::internal
