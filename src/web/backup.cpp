#include "web/backup.h"

#include <string>

#include "backup/export.h"
#include "backup/import.h"
#include "backup/preview_page.h"
#include "web/flash.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

http::Response badRequest(std::string_view text) { return http::TextResponse(400, text); }

}  // namespace

PageResult handleBackup(const ServerContext& server, PageRequest& request) {
  std::string document = TRY(backup::ExportBackup(request.Ctx(), server.projects, server.store));
  http::Response res;
  res.status = 200;
  res.headers.Set("Content-Type", std::string(backup::kBackupContentType));
  res.headers.Set("Content-Disposition", std::string(backup::kBackupContentDisposition));
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.body = std::move(document);
  return res;
}

PageResult handleBackupImport(const ServerContext& server, PageRequest& request) {
  std::string document;
  if (std::string payload = request.FormValue("payload"); !payload.empty()) {
    auto decoded = backup::DecodeBackupPayload(payload);
    if (!decoded) return badRequest(backup::kInvalidBackupPayload);
    document = std::move(*decoded);
  } else {
    if (!request.ParseMultipartForm(kUploadLimits)) return badRequest(backup::kInvalidUpload);
    const http::UploadedFile* file = request.File("backup");
    if (file == nullptr) return badRequest(backup::kBackupFileMissing);
    // The file arrived whole within the route's body limit and was cut to its first
    // 5 MiB while it was parsed; a document that runs past them fails to decode below.
    document = file->data;
  }

  if (request.FormValue("mode") == backup::kApplyMode) {
    auto outcome = backup::ApplyBackup(request.Ctx(), server.store, document);
    if (!outcome) return badRequest(backup::kInvalidBackup);
    return redirectWithFlash("/operations", outcome->FlashKind, outcome->FlashText);
  }
  auto preview = backup::PreviewImport(document);
  if (!preview) return badRequest(backup::kInvalidBackup);
  return HtmlPage(backup::RenderImportPreviewPage(*preview));
}

}  // namespace orvane::web::internal
