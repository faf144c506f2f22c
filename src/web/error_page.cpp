#include "web/error_page.h"

#include <utility>

#include "http/url.h"
#include "platform/fs.h"
#include "web/layout.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

// The address of the page that failed, for a link that tries it again: each path
// segment escaped on its own, so that a decoded "?" or "#" stays part of the path.
std::string retryAddress(const PageRequest& request) {
  std::string address;
  std::string_view rest = request.Path();
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/" before the segment
    const size_t slash = rest.find('/');
    address += "/" + http::QueryComponentEscape(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (address.empty()) address = "/";
  if (!request.RawQuery().empty()) address += "?" + request.RawQuery();
  return http::EncodeLocation(address);
}

// The configured roots that cannot be walked: a scan, and so every page that needs one,
// fails on the first of them.
mustache::data missingRoots(const config::Config& cfg) {
  mustache::data list = mustache::data::type::list;
  for (const auto& root : cfg.Roots) {
    auto info = fs::Stat(root.Path);
    if (info && info->is_dir) continue;
    mustache::data item;
    item.set("name", root.Name);
    item.set("path", root.Path);
    list.push_back(item);
  }
  return list;
}

}  // namespace

http::Response renderErrorPage(const ServerContext& server, const PageRequest& request,
                               const errorPage& error) {
  if (request.HasHeader("HX-Request")) return http::TextResponse(error.status, error.message);
  mustache::data page = pageFrame({.title = error.heading + " · Orvane", .scripts = {}, .settings = {}});
  page.set("heading", error.heading);
  page.set("message", error.message);
  mustache::data hints = mustache::data::type::list;
  for (const auto& hint : error.hints) hints.push_back(mustache::data(hint));
  page.set("hints", hints);
  if (error.explain_setup) {
    const mustache::data roots = missingRoots(server.cfg);
    page.set("has_missing_roots", roots.is_non_empty_list());
    page.set("missing_roots", roots);
    page.set("no_database", server.cfg.Database.Path.empty());
    page.set("config_file", server.cfg.File);
    page.set("has_config_file", !server.cfg.File.empty());
  }
  // Trying again is a fresh GET; a form that failed is not sent a second time.
  const bool get = request.Method() == "GET" || request.Method() == "HEAD";
  page.set("retry", get);
  if (get) page.set("retry_href", retryAddress(request));
  page.set("back_href", error.back_href);
  page.set("back_label", error.back_label);
  auto html = server.templates.Render("error-page", std::move(page));
  if (!html) return http::TextResponse(error.status, error.message);
  http::Response res = HtmlPage(std::move(*html));
  res.status = error.status;
  return res;
}

http::Response serverErrorPage(const ServerContext& server, const PageRequest& request,
                               std::string_view message) {
  return renderErrorPage(server, request,
                         {.status = 500,
                          .heading = "Die Seite konnte nicht geladen werden",
                          .message = std::string(message),
                          .hints = {},
                          .explain_setup = true});
}

}  // namespace orvane::web::internal
