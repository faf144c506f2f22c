// The import preview page: a small self-contained German page (inline dark styling, no
// page template) with the entry counts of the uploaded document and the form that
// confirms the import by posting the same bytes again as "payload" with mode "apply".
#pragma once

#include <string>
#include <string_view>

#include "backup/import.h"

namespace orvane::backup {

inline constexpr std::string_view kPreviewContentType = "text/html; charset=utf-8";

// The whole page for preview, ready to send with status 200.
std::string RenderImportPreviewPage(const ImportPreview& preview);

}  // namespace orvane::backup
