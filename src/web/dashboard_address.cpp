#include "web/dashboard_address.h"

#include <algorithm>

#include "base/strings.h"
#include "http/url.h"

namespace orvane::web::internal {

namespace {

// Characters a query written by the dashboard's own links may hold; anything else
// (quotes, angle brackets, spaces, a fragment, control characters) means the value
// was not written by this server.
bool isQueryCharacter(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("-._~%&=+").find(c) != std::string_view::npos;
}

bool isDashboardAddress(std::string_view address) {
  std::string_view path = address.substr(0, address.find('?'));
  if (path != "/" && path != "/projects") return false;
  std::string_view query = address.substr(path.size());
  if (!query.empty()) query.remove_prefix(1);
  return std::all_of(query.begin(), query.end(), isQueryCharacter);
}

}  // namespace

std::string dashboardCookie(std::string_view address) {
  return std::string(kDashboardCookie) + "=" + http::QueryComponentEscape(address) +
         "; Path=/; SameSite=Strict; HttpOnly";
}

std::string rememberedDashboard(const PageRequest& request) {
  const std::string cookies = request.Header("Cookie");
  for (std::string_view pair : Split(cookies, ";")) {
    pair = TrimSpace(pair);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != kDashboardCookie) continue;
    auto address = http::Unescape(pair.substr(equals + 1), false);
    if (address && isDashboardAddress(*address)) return *address;
    return "/";
  }
  return "/";
}

}  // namespace orvane::web::internal
