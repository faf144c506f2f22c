// The backup routes: the export as a download, and the import in two steps (a preview
// of the uploaded file, then the confirming form that applies it).
//
//   GET  /operations/backup         the document "orvane-backup.json"; 500 with the
//                                   error's text when any part cannot be listed, so a
//                                   backup that lacks a part is never handed out
//   POST /operations/backup/import  the form value "payload" (the document as standard
//                                   base64) or else the multipart file "backup"; with
//                                   "mode" "apply" the document is applied and the
//                                   answer redirects to "/operations" with the outcome,
//                                   otherwise the preview page answers
//
// The import's 400 answers: "invalid backup payload", "invalid upload", "backup file
// missing", "read backup", "unsupported or invalid backup". Nothing is written before
// the whole document has been validated.
#pragma once

#include "web/page.h"

namespace orvane::web::internal {

PageResult handleBackup(const ServerContext& server, PageRequest& request);
PageResult handleBackupImport(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
