/*
 * Turns the project service's rescan progress into template values and renders them as a fragment
 * for polling. The handler fills its box through the same function as the pages that embed it, so
 * both show the same fields.
 */
#include "web/scan_progress.h"

#include <string>

#include "web/server_context.h"

namespace orvane::web::internal {

mustache::data scanProgressData(const ServerContext& server) {
  // One snapshot feeds every value below, so the text and the separate counts agree.
  const app::RescanProgress progress = server.projects.Progress();
  mustache::data data;
  data.set("scan_running", progress.running);
  // Until the roots are walked the number of projects is not known.
  const bool has_total = progress.total > 0;
  data.set("scan_has_total", has_total);
  data.set("scan_done", std::to_string(progress.done));
  data.set("scan_total", std::to_string(progress.total));
  data.set("scan_text", has_total ? "Scan läuft: " + std::to_string(progress.done) + " von " +
                                        std::to_string(progress.total) + " Projekten"
                                  : std::string("Scan läuft: Projektordner werden gesucht …"));
  data.set("scan_progress_url", std::string(kScanProgressPath));
  return data;
}

PageResult handleScanProgress(const ServerContext& server, PageRequest&) {
  mustache::data view;
  view.set("scan", scanProgressData(server));
  std::string html = TRY(server.templates.Render("scan-progress", std::move(view)));
  http::Response res = HtmlPage(std::move(html));
  // Without this a poll could be answered from a cache with an old count.
  res.headers.Set("Cache-Control", "no-store");
  return res;
}

}  // namespace orvane::web::internal
