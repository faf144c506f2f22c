// The page frame every page shares (the "layout-top" and "layout-bottom" partials):
// what it needs from a page's view model.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/templates.h"

namespace orvane::web::internal {

struct pageFrameOptions {
  std::string title;
  std::vector<std::string> scripts;  // addresses of the page's own scripts, loaded at the end
  std::vector<std::pair<std::string, std::string>> settings;  // <meta name content> pairs for the scripts
};

// A view model holding the frame's values; the page adds its own to it.
mustache::data pageFrame(const pageFrameOptions& options);

}  // namespace orvane::web::internal
