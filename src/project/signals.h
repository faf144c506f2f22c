// Signal readers: what a project directory's own files say about its tools, compose
// files and ports. None of them fails: a missing or unreadable file contributes nothing,
// and so does anything that is not a regular file after following links (a named pipe,
// a device) and a file larger than 4 MiB.
#pragma once

#include <string>
#include <vector>

namespace orvane::project {

// The tools of the "[tools]" table in dir's ".mise.toml", each "<name> <version>",
// in ascending byte order; empty without a readable file or without tools.
std::vector<std::string> DiscoverMiseTools(const std::string& dir);

// The names of the compose files present in dir: "docker-compose.yml" before
// "compose.yml". An entry counts whatever its type, as long as its status can be read.
std::vector<std::string> DiscoverComposeFiles(const std::string& dir);

// The distinct port numbers (1 to 65535) named by port mappings and PORT-style
// assignments in dir's docker-compose.yml, compose.yml, .env and README.md, ascending.
std::vector<int> DiscoverPorts(const std::string& dir);

}  // namespace orvane::project
