// The dashboard view a user last looked at (page, search, filters, sort and view),
// remembered in a cookie, so that the way back from a project page leads to that view
// rather than to the first page. A cookie, not a query parameter, so that the project
// page's own addresses and every redirect back to it stay as they are.
#pragma once

#include <string>
#include <string_view>

#include "web/page.h"

namespace orvane::web::internal {

inline constexpr std::string_view kDashboardCookie = "orvane_dashboard";

// The Set-Cookie value that remembers `address`, a dashboard view's path and query.
// Scoped to this server's pages, never sent along from another site, and not readable
// by scripts.
std::string dashboardCookie(std::string_view address);

// The dashboard view the request's cookie remembers, or "/" when there is none. Other
// programs on this host share the host's cookies, so only a value that names the
// dashboard ("/" or "/projects", with a query of URL characters) is taken.
std::string rememberedDashboard(const PageRequest& request);

}  // namespace orvane::web::internal
