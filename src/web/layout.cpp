/*
 * Builds the view model of the shared page frame from a page's title, scripts and settings.
 */
#include "web/layout.h"

#include "web/assets.h"

namespace orvane::web::internal {

mustache::data pageFrame(const pageFrameOptions& options) {
  mustache::data page;
  page.set("page_title", options.title);
  page.set("stylesheet", std::string(kStaticPath) + "/orvane.css");
  // Both lists are set even when empty; followCatalogue may later replace them with longer copies.
  mustache::data scripts = mustache::data::type::list;
  for (const auto& script : options.scripts) scripts.push_back(mustache::data(script));
  page.set("page_scripts", scripts);
  mustache::data settings = mustache::data::type::list;
  for (const auto& [name, value] : options.settings) {
    mustache::data item;
    item.set("name", name);
    item.set("value", value);
    settings.push_back(item);
  }
  page.set("page_settings", settings);
  return page;
}

}  // namespace orvane::web::internal
