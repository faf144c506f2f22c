// The invariants of lexical path cleaning, shared by the targets of both rule sets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "check.h"

namespace orvane::fuzz {

struct PathRuleSet {
  std::string (*clean)(std::string_view);
  bool (*is_abs)(std::string_view);
  size_t (*volume_len)(std::string_view);
  char separator;
};

inline std::vector<std::string_view> PathElements(std::string_view p, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t end = p.find(separator, start);
    out.push_back(p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Cleaning is idempotent, keeps the volume and whether the path is absolute, writes
// the shortest form (no empty, "." or needless ".." element, no trailing separator
// but for a root), and never climbs above its root: a rooted path keeps no "..", and a
// relative one keeps ".." only in front.
inline void CheckClean(const PathRuleSet& rules, std::string_view input) {
  std::string cleaned = rules.clean(input);
  FUZZ_CHECK(!cleaned.empty(), "empty result");
  FUZZ_CHECK(rules.clean(cleaned) == cleaned, "cleaning is not idempotent");
  FUZZ_CHECK(rules.is_abs(cleaned) == rules.is_abs(input), "absoluteness changed");
  size_t volume = rules.volume_len(input);
  FUZZ_CHECK(rules.volume_len(cleaned) == volume, "volume name changed");

  std::string_view rest = std::string_view(cleaned).substr(volume);
  if (rest.empty()) return;  // a bare UNC share
  bool rooted = rest.front() == rules.separator;
  if (rooted) rest.remove_prefix(1);
  if (rest.empty()) return;  // the root itself
  if (rest == ".") {
    FUZZ_CHECK(!rooted, "\".\" after a root");
    return;
  }
  bool leading_dotdots = true, first = true;
  for (std::string_view element : PathElements(rest, rules.separator)) {
    FUZZ_CHECK(!element.empty(), "empty element or trailing separator");
    // Only a relative path that would otherwise start with a drive keeps a "." in front.
    FUZZ_CHECK(element != "." || (first && !rooted && rules.volume_len(rest.substr(2)) > 0), "\".\" element");
    first = false;
    if (element == "..") {
      FUZZ_CHECK(!rooted, "\"..\" climbs above the root");
      FUZZ_CHECK(leading_dotdots, "\"..\" after a name");
    } else {
      leading_dotdots = false;
    }
  }
}

}  // namespace orvane::fuzz
