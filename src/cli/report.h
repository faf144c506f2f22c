// The report block that `orvane scan` prints for each project.
#pragma once

#include <string>

#include "project/model.h"

namespace orvane::cli {

// The block of one project, line by line: name and primary type, path, git summary (or
// "no repository"), the newest commit when there is one (its time with the commit's own
// UTC offset), and the TODO file or where a new one would be created. Control
// characters and bidirectional overrides in any of these texts are written escaped
// (VisibleText), and so is each byte that is no valid UTF-8 ("\xNN"); every other byte
// as it is.
std::string FormatReportBlock(const project::Project& p);

}  // namespace orvane::cli
