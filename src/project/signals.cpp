#include "project/signals.h"
#include "project/signal_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "base/path.h"
#include "base/strings.h"
#include "platform/fs.h"

namespace orvane::project {
namespace {

// A signal file beyond this size counts as unreadable: real ones are a few kilobytes,
// and a file that never ends (a link to a device) must not exhaust memory.
constexpr size_t kMaxSignalFileBytes = 4 << 20;

constexpr std::array<std::string_view, 2> kComposeFileNames = {"docker-compose.yml", "compose.yml"};
constexpr std::array<std::string_view, 4> kPortFileNames = {"docker-compose.yml", "compose.yml", ".env",
                                                            "README.md"};

// The three patterns, compiled once and only read afterwards (RE2 is safe to share).
// Latin-1 makes them work byte by byte: every literal in them is ASCII, and a file
// that is not valid UTF-8 is still searched rather than stopping at the first odd byte.
struct Patterns {
  RE2 tool_line;
  RE2 port_pair;
  RE2 port_variable;

  static RE2::Options options() {
    RE2::Options opts;
    opts.set_encoding(RE2::Options::EncodingLatin1);
    return opts;
  }

  Patterns()
      : tool_line(R"re((?m)^\s*([A-Za-z0-9._-]+)\s*=\s*["']?([^"'\n]+)["']?\s*$)re", options()),
        port_pair(R"re((?m)(\d{2,5})\s*:\s*(\d{2,5}))re", options()),
        port_variable(R"re((?m)\b(?:PORT|EXPOSE_PORT|VITE_PORT|DEV_PORT)\s*[:=]\s*["']?(\d{2,5})["']?)re",
                      options()) {}
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Adds the first group of every non-overlapping match of re in text, left to right,
// when it is a port number. Matching resumes in the whole text rather than in a cut
// remainder, so \b still sees the character before the resume point.
void collectPorts(const RE2& re, std::string_view text, std::set<int>& ports) {
  const re2::StringPiece whole(text.data(), text.size());
  std::array<re2::StringPiece, 2> groups;
  size_t pos = 0;
  while (pos <= whole.size() &&
         re.Match(whole, pos, whole.size(), RE2::UNANCHORED, groups.data(), groups.size())) {
    long long port = 0;
    if (ParseInt(std::string_view(groups[1].data(), groups[1].size()), port) && port >= 1 && port <= 65535) {
      ports.insert(static_cast<int>(port));
    }
    const size_t end = static_cast<size_t>(groups[0].data() - whole.data()) + groups[0].size();
    pos = groups[0].empty() ? end + 1 : end;
  }
}

// The whole file when it is a regular file (after links) of at most the cap; a pipe, a
// device or a directory is never opened for reading, so it cannot stall the scan.
Result<std::string> readSignalFile(const std::string& dir, std::string_view name) {
  return fs::ReadRegularFile(path::Join(dir, name), kMaxSignalFileBytes);
}

}  // namespace

namespace internal {

std::vector<std::string> miseToolsFromText(std::string_view text) {
  std::vector<std::string> tools;
  bool in_tools = false;
  for (std::string_view raw : Split(text, "\n")) {
    const std::string_view line = TrimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_tools = line == "[tools]";
      continue;
    }
    if (!in_tools) continue;
    re2::StringPiece name, version;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), patterns().tool_line, &name,
                          &version)) {
      std::string entry(name.data(), name.size());
      entry.push_back(' ');
      entry.append(TrimSpace(std::string_view(version.data(), version.size())));
      tools.push_back(std::move(entry));
    }
  }
  std::sort(tools.begin(), tools.end());
  return tools;
}

void collectPortsFromText(std::string_view text, std::set<int>& ports) {
  collectPorts(patterns().port_pair, text, ports);
  collectPorts(patterns().port_variable, text, ports);
}

}  // namespace internal

std::vector<std::string> DiscoverMiseTools(const std::string& dir) {
  Result<std::string> text = readSignalFile(dir, ".mise.toml");
  if (!text) return {};
  return internal::miseToolsFromText(*text);
}

std::vector<std::string> DiscoverComposeFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (std::string_view name : kComposeFileNames) {
    if (fs::Stat(path::Join(dir, name))) found.emplace_back(name);
  }
  return found;
}

std::vector<int> DiscoverPorts(const std::string& dir) {
  std::set<int> ports;
  for (std::string_view name : kPortFileNames) {
    Result<std::string> text = readSignalFile(dir, name);
    if (!text) continue;
    internal::collectPortsFromText(*text, ports);
  }
  return {ports.begin(), ports.end()};
}

}  // namespace orvane::project
