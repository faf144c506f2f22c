/*
 * Reports the store's data version as a plain-text answer for polling pages, and as a string that
 * followCatalogue puts into a page's view model. A failed read is returned as an error in the
 * first case; in the second it becomes "", and the page is left without the polling script.
 */
#include "web/live.h"

#include <string>

#include "web/assets.h"
#include "web/server_context.h"

namespace orvane::web::internal {

PageResult handleLiveVersion(const ServerContext& server, PageRequest& /*request*/) {
  const int64_t version = TRY(server.store.DataVersion());
  http::Response res = http::TextResponse(200, std::to_string(version));
  res.headers.Set("Cache-Control", "no-store");
  return res;
}

std::string liveVersion(const ServerContext& server) {
  auto version = server.store.DataVersion();
  return version ? std::to_string(*version) : std::string();
}

namespace {

// page[name] with item appended: the frame's lists are values, so the list is copied.
void appendTo(mustache::data& page, const std::string& name, const mustache::data& item) {
  const mustache::data* existing = page.get(name);
  // A missing or non-list value starts a new list, so the page need not have set one.
  mustache::data list = existing != nullptr && existing->is_list() ? *existing : mustache::data::type::list;
  list.push_back(item);
  page.set(name, list);
}

}  // namespace

void followCatalogue(mustache::data& page, const std::string& version) {
  if (version.empty()) return;
  appendTo(page, "page_scripts", mustache::data(std::string(kStaticPath) + "/live.js"));
  mustache::data setting;
  setting.set("name", "orvane-live-version");
  setting.set("value", version);
  appendTo(page, "page_settings", setting);
}

}  // namespace orvane::web::internal
