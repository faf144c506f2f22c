// The progress box of a running rescan: part of the dashboard and the operations page,
// and a small fragment those pages poll while the rescan runs.
#pragma once

#include "web/templates.h"

#include "web/page.h"

namespace orvane::web::internal {

// Where the pages poll the box.
inline constexpr std::string_view kScanProgressPath = "/projects/rescan/progress";

// The template values of the box, which a page sets as its "scan" value: "scan_running",
// "scan_text", "scan_has_total", "scan_done", "scan_total", "scan_progress_url".
mustache::data scanProgressData(const ServerContext& server);

// GET kScanProgressPath: the box alone ("scan-progress"), answered from memory.
PageResult handleScanProgress(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
