/*
 * Builds a set of mustache templates and renders them to text. Parse collects the embedded sources
 * and hands them to ParseSources, which stops at the first one that does not parse; Render then
 * reads the shared map.
 */
#include "web/templates.h"

#include "web/embedded.h"

namespace orvane::web::internal {

Result<Templates> Templates::ParseSources(const std::map<std::string, std::string>& sources) {
  auto parsed = std::make_shared<std::map<std::string, Parsed, std::less<>>>();
  for (const auto& [name, text] : sources) {
    mustache::mustache tmpl(text);
    if (!tmpl.is_valid()) return Fail("template " + name + ": " + tmpl.error_message(), ErrorKind::Parse);
    parsed->emplace(name, Parsed{std::move(tmpl), text});
  }
  Templates templates;
  templates.parsed_ = std::move(parsed);
  return templates;
}

Result<Templates> Templates::Parse() {
  static constexpr std::string_view kPrefix = "template/";
  std::map<std::string, std::string> sources;
  for (const auto& file : EmbeddedFiles()) {
    // The prefix is cut off, so "template/dashboard" is looked up as "dashboard".
    if (file.name.starts_with(kPrefix)) sources.emplace(file.name.substr(kPrefix.size()), file.data);
  }
  return ParseSources(sources);
}

bool Templates::Has(std::string_view name) const { return parsed_ && parsed_->contains(name); }

Result<std::string> Templates::Render(std::string_view name, mustache::data view) const {
  // A default-constructed Templates holds no map, and is answered like a set that lacks the name.
  if (!parsed_) return Fail("template " + std::string(name) + ": not defined");
  auto it = parsed_->find(name);
  if (it == parsed_->end()) return Fail("template " + std::string(name) + ": not defined");
  if (view.is_object()) {
    // Partials are set after the caller's values, so a view entry named like a template is
    // replaced by that template.
    for (const auto& [partial_name, parsed] : *parsed_) {
      const std::string* source = &parsed.source;  // lives as long as parsed_, which outlives the render
      view.set(partial_name, mustache::partial([source] { return *source; }));
    }
  }
  mustache::mustache tmpl = it->second.tmpl;
  std::string out = tmpl.render(view);
  // The engine returns a string even when rendering fails; only the state of the rendered object
  // tells.
  if (!tmpl.is_valid()) return Fail("template " + std::string(name) + ": " + tmpl.error_message());
  return out;
}

}  // namespace orvane::web::internal
