#include "web/flash.h"

#include "base/strings.h"
#include "http/url.h"

namespace orvane::web::internal {

flashMessage readFlash(const PageRequest& request) {
  std::string text = request.Query().Get("flash");
  if (text.empty()) return {};
  std::string kind = request.Query().Get("flash_kind");
  if (kind.empty()) kind = "info";
  return {std::move(kind), std::move(text)};
}

std::string urlQueryEscape(std::string_view text) {
  // One table lookup per byte does what replacing "%" first and then the other 19
  // characters does: no code produced here is escaped a second time.
  static constexpr std::string_view kEscaped = "% !\"#$&'()+,/:;=?@[]";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (kEscaped.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

bool isFlashParameter(std::string_view pair) {
  std::string_view name = pair.substr(0, pair.find('='));
  return name == "flash_kind" || name == "flash";
}

}  // namespace

std::string withFlash(std::string_view target, std::string_view kind, std::string_view text) {
  // The fragment stays last, where browsers read it; a query after it would be part of
  // the fragment and never reach the page.
  std::string_view fragment;
  if (size_t hash = target.find('#'); hash != std::string_view::npos) {
    fragment = target.substr(hash);
    target = target.substr(0, hash);
  }
  std::string_view path = target;
  std::string_view query;
  if (size_t mark = target.find('?'); mark != std::string_view::npos) {
    path = target.substr(0, mark);
    query = target.substr(mark + 1);
  }

  // A return address taken from a page that showed a message still carries it; the
  // new message replaces it instead of standing beside it.
  std::string params;
  auto append = [&params](std::string_view pair) {
    if (!params.empty()) params += '&';
    params += pair;
  };
  if (!query.empty()) {
    for (std::string_view pair : Split(query, "&")) {
      if (!pair.empty() && !isFlashParameter(pair)) append(pair);
    }
  }
  if (!kind.empty()) append("flash_kind=" + urlQueryEscape(kind));
  if (!text.empty()) append("flash=" + urlQueryEscape(text));

  std::string location(path);
  if (!params.empty()) location.append("?").append(params);
  location.append(fragment);
  return location;
}

http::Response redirectWithFlash(std::string_view target, std::string_view kind, std::string_view text) {
  http::Response res;
  res.status = 303;
  res.headers.Set("Location", http::EncodeLocation(withFlash(target, kind, text)));
  return res;
}

std::string backTo(PageRequest& request, std::string_view fallback) {
  std::string value(TrimSpace(request.FormValue("return_to")));
  if (value.empty()) return std::string(fallback);
  auto url = http::ParseURL(value);
  if (!url || !url->scheme.empty() || url->has_authority || !url->host.empty()) return std::string(fallback);
  const std::string& path = url->path;
  if (path.empty() || path[0] != '/' || path.starts_with("//") || path.starts_with("/\\")) {
    return std::string(fallback);
  }
  return value;
}

http::Response finishWithFlash(const Status& outcome, std::string_view target, std::string_view success_text,
                               std::string_view error_target) {
  if (!outcome) return redirectWithFlash(error_target, "error", outcome.error().Message());
  return redirectWithFlash(target, success_text.empty() ? "" : "success", success_text);
}

}  // namespace orvane::web::internal
