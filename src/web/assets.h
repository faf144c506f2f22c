// The files the pages load (the program's own stylesheet and scripts, htmx and
// CodeMirror), served from the binary itself so that the interface works without any
// network, under addresses that change whenever their content does.
#pragma once

#include <optional>
#include <string_view>

#include "web/page.h"

namespace orvane::web::internal {

// Addresses of the embedded files, for the page templates. Defined in assets.cpp, the
// only file compiled with the versions, so that an edited stylesheet or script
// recompiles that one file rather than everything that shows a page.
extern const std::string_view kHtmxPath;
extern const std::string_view kCodeMirrorPath;
// The program's own stylesheet and scripts; the version is a digest of their content.
extern const std::string_view kStaticPath;

// The content type for an asset's file name by its extension.
std::string_view AssetContentType(std::string_view name);

// The embedded file served at the given path ("/assets/..."), if there is one.
std::optional<std::string_view> FindAsset(std::string_view path);

// GET/HEAD of an embedded file, cached for a year; 404 for any other path.
PageResult handleAsset(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
