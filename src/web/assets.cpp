#include "web/assets.h"

#include "web/embedded.h"

namespace orvane::web::internal {

const std::string_view kHtmxPath = "/assets/htmx.org@" ORVANE_HTMX_VERSION "/htmx.min.js";
const std::string_view kCodeMirrorPath = "/assets/codemirror@" ORVANE_CODEMIRROR_VERSION;
const std::string_view kStaticPath = "/assets/orvane@" ORVANE_STATIC_VERSION;

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType kContentTypes[] = {
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
};

// Every asset address carries its version, so an address never changes its content
// and browsers may keep it for a year without asking again.
constexpr std::string_view kAssetCaching = "public, max-age=31536000, immutable";

}  // namespace

std::string_view AssetContentType(std::string_view name) {
  for (const auto& entry : kContentTypes) {
    if (name.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

std::optional<std::string_view> FindAsset(std::string_view path) {
  static constexpr std::string_view kPrefix = "/assets/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string name = "asset/";
  name += path.substr(kPrefix.size());
  return FindEmbedded(name);
}

PageResult handleAsset(const ServerContext& /*server*/, PageRequest& request) {
  auto data = FindAsset(request.RoutePath());
  if (!data) return NotFound();
  http::Response res;
  res.headers.Set("Content-Type", std::string(AssetContentType(request.RoutePath())));
  res.headers.Set("Cache-Control", std::string(kAssetCaching));
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.static_body = *data;  // embedded: lives as long as the program
  return res;
}

}  // namespace orvane::web::internal
