// The backup routes: the export as a download, and the import in two steps (a preview
// of every entry of the uploaded file, then the confirming form that applies it).
//
//   GET  /operations/backup         the document "orvane-backup.json"; 500 with the
//                                   error's text when any part cannot be listed, so a
//                                   backup that lacks a part is never handed out
//   POST /operations/backup/import  the form value "payload" (the document as standard
//                                   base64) or else the multipart file "backup"; with
//                                   "mode" "apply" and "plan" the digest of the preview
//                                   that was shown, the document is applied and the
//                                   answer redirects to "/operations" with the outcome;
//                                   otherwise (also when the store changed since the
//                                   preview, or an upload asks to apply unseen) the
//                                   preview page answers
//
// The import's 400 answers: "invalid backup payload", "invalid upload", "backup file
// missing", "read backup", "unsupported or invalid backup". Nothing is written before
// the whole document has been validated and shown.
#pragma once

#include "backup/import.h"
#include "http/multipart.h"
#include "web/page.h"

namespace orvane::web::internal {

// The import's upload: the file keeps the first kMaxBackupSize bytes and a longer one
// is cut there (and then fails to decode) rather than refused as a form, so the body may
// be as large as the route accepts (10 MiB, room for the base64 "payload" of a whole
// document). The plain fields may hold a document too ("payload"): 6 MiB of them.
inline constexpr http::MultipartLimits kBackupUploadLimits = {
    .max_body_bytes = size_t{10} << 20,
    .max_field_bytes = size_t{6} << 20,
    .max_file_bytes = backup::kMaxBackupSize,
};

PageResult handleBackup(const ServerContext& server, PageRequest& request);
PageResult handleBackupImport(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
