// The text-reading steps of the signal readers (signals.h), for text already read from
// a project's files. Not for use outside src/project and its tests.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::project::internal {

// The tools of the "[tools]" table of a .mise.toml text, each "<name> <version>", in
// ascending byte order.
std::vector<std::string> miseToolsFromText(std::string_view text);

// Adds the port numbers (1 to 65535) that port mappings ("8080:80") and PORT-style
// assignments ("PORT=3000") in text name.
void collectPortsFromText(std::string_view text, std::set<int>& ports);

}  // namespace orvane::project::internal
