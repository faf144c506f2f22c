#include "web/assets.h"

#include "web/embedded.h"
#include "web/request.h"
#include "web/response.h"
#include "web/server.h"

namespace orvane::web {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType kContentTypes[] = {
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
};

// The libraries' addresses carry their version, so an address never changes its
// content and browsers may keep it for a year without asking again.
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

void Server::handleAsset(Request& request, httplib::Response& res) const {
  if (request.Method() != "GET" && request.Method() != "HEAD") return WriteMethodNotAllowed(res);
  auto data = FindAsset(request.RoutePath());
  if (!data) return WriteNotFound(res);
  res.status = 200;
  res.set_header("Cache-Control", std::string(kAssetCaching));
  res.set_header("X-Content-Type-Options", "nosniff");
  // The data lives as long as the program; hand it out without a copy.
  std::string_view body = *data;
  res.set_content_provider(body.size(), std::string(AssetContentType(request.RoutePath())),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body.data() + offset, length);
                           });
}

}  // namespace orvane::web
