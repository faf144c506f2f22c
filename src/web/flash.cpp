#include "web/flash.h"

#include "base/strings.h"
#include "web/url.h"

namespace orvane::web {

flashMessage readFlash(const Request& request) {
  std::string text = request.Query().Get("flash");
  if (text.empty()) return {};
  std::string kind = request.Query().Get("flash_kind");
  if (kind.empty()) kind = "info";
  return {std::move(kind), std::move(text)};
}

std::string withFlash(std::string_view target, std::string_view kind, std::string_view text) {
  std::string params;
  if (!kind.empty()) params += "flash_kind=" + urlQueryEscape(kind);
  if (!text.empty()) {
    if (!params.empty()) params += "&";
    params += "flash=" + urlQueryEscape(text);
  }
  std::string location(target);
  if (!params.empty()) {
    location += location.find('?') == std::string::npos ? "?" : "&";
    location += params;
  }
  return location;
}

void redirectWithFlash(httplib::Response& res, const Request& /*request*/, std::string_view target,
                       std::string_view kind, std::string_view text) {
  res.status = 303;
  res.set_header("Location", EncodeLocation(withFlash(target, kind, text)));
}

std::string backTo(Request& request, std::string_view fallback) {
  std::string value(TrimSpace(request.FormValue("return_to")));
  if (value.empty()) return std::string(fallback);
  auto url = ParseURL(value);
  if (!url || !url->scheme.empty() || url->has_authority || !url->host.empty()) return std::string(fallback);
  const std::string& path = url->path;
  if (path.empty() || path[0] != '/' || path.starts_with("//") || path.starts_with("/\\")) {
    return std::string(fallback);
  }
  return value;
}

}  // namespace orvane::web
