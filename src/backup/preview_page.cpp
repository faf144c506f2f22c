/*
 * Builds the confirmation page in one string: fixed markup, five counts, then a form holding the
 * payload in a hidden field. Nothing is stored between preview and import; the browser sends the
 * document back.
 */
#include "backup/preview_page.h"

#include "base/html.h"

namespace orvane::backup {

std::string RenderImportPreviewPage(const ImportPreview& preview) {
  std::string page;
  // The payload makes up nearly all of a large page; reserving its size plus room for the markup
  // avoids repeated copying as the string grows.
  page.reserve(preview.Payload.size() + 2048);
  page +=
      "<!doctype html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Import-Vorschau</title>\n"
      "<style>"
      "body{margin:0;padding:2rem;background:#0f172a;color:#e2e8f0;font-family:system-ui,sans-serif}"
      "main{max-width:40rem;margin:0 auto}"
      "a{color:#38bdf8}"
      "button{background:#38bdf8;color:#0f172a;border:0;border-radius:.4rem;padding:.5rem 1rem;font-weight:600;"
      "cursor:pointer;margin-right:1rem}"
      "</style>\n</head>\n<body>\n<main>\n<h1>Import-Vorschau</h1>\n<ul>\n";
  page += "<li>" + std::to_string(preview.Projects) + " Projekte mit Metadaten</li>\n";
  page += "<li>" + std::to_string(preview.Collections) + " Projektmappen</li>\n";
  page += "<li>" + std::to_string(preview.Snapshots) + " Snapshots</li>\n";
  page += "<li>" + std::to_string(preview.ScannerRules) + " Scanner-Regeln</li>\n";
  page += "<li>" + std::to_string(preview.Dependencies) + " Abhängigkeiten</li>\n";
  page +=
      "</ul>\n<p>Projektdateien und Repository-Inhalte werden nicht verändert.</p>\n"
      "<form method=\"post\" action=\"/operations/backup/import\">\n"
      "<input type=\"hidden\" name=\"mode\" value=\"apply\">\n"
      "<input type=\"hidden\" name=\"payload\" value=\"";
  // Lands inside a double-quoted attribute, where an unescaped quote would end the value early and
  // cut the payload short.
  page += EscapeHtml(preview.Payload);
  page +=
      "\">\n<button type=\"submit\">Import anwenden</button>\n"
      "<a href=\"/operations\">Abbrechen</a>\n</form>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace orvane::backup
