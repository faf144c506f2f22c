// The browser libraries the pages load, served from the binary itself so that the
// interface works without any network.
#pragma once

#include <optional>
#include <string_view>

namespace orvane::web {

// Addresses of the embedded libraries, for the page templates.
inline constexpr std::string_view kHtmxPath = "/assets/htmx.org@" ORVANE_HTMX_VERSION "/htmx.min.js";
inline constexpr std::string_view kCodeMirrorPath = "/assets/codemirror@" ORVANE_CODEMIRROR_VERSION;

// The content type for an asset's file name by its extension.
std::string_view AssetContentType(std::string_view name);

// The embedded file served at the given path ("/assets/..."), if there is one.
std::optional<std::string_view> FindAsset(std::string_view path);

}  // namespace orvane::web
