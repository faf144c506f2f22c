/*
 * Finds files by walking the project folder and comparing lower-case text. findProjectFiles
 * prepares the query and its words, walk goes through the folders and hands each file to consider,
 * and consider stores the matches with a rank. One searchState is passed through the whole
 * recursion, so the visit count and the matches cover the complete walk. Sorting and cutting wait
 * until the walk has ended, since a better match may come last.
 */
#include "web/file_tree_search.h"

#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/dir.h"
#include "web/file_tree.h"

namespace orvane::web::internal {

namespace {

// How well a match fits the query; lower is better.
enum class fit { kNameIs, kNameBegins, kNameHoldsAll, kPathHoldsAll };

// Ranks are compared with "<", so the order of the values in fit is the order of the results.
struct match {
  fit rank;
  fileSearchHit hit;
};

// ctx and ignored point to objects that findProjectFiles keeps alive during the walk.
struct searchState {
  const Context* ctx = nullptr;
  const ignoreSet* ignored = nullptr;
  fileSearchLimits limits;
  std::string query;               // lower case, trimmed
  std::vector<std::string> words;  // of query
  size_t visits = 0;
  std::vector<match> matches;
  fileSearchResult result;
};

// True for an empty word list, which is why a query without words must return before the walk.
bool holdsAll(std::string_view text, const std::vector<std::string>& words) {
  return std::ranges::all_of(words, [&](const std::string& w) { return Contains(text, w); });
}

// The name is part of the path, so the path decides whether there is a match and the name only
// improves the rank. For "main", remain.go gets kNameHoldsAll and main/readme.md kPathHoldsAll.
void consider(searchState& s, const std::string& name, const std::string& rel) {
  const std::string lower_path = utf8::Lower(slashPath(rel));
  if (!holdsAll(lower_path, s.words)) return;
  const std::string lower_name = utf8::Lower(name);
  fit rank = fit::kPathHoldsAll;
  if (lower_name == s.query) {
    rank = fit::kNameIs;
  } else if (HasPrefix(lower_name, s.query)) {
    rank = fit::kNameBegins;
  } else if (holdsAll(lower_name, s.words)) {
    rank = fit::kNameHoldsAll;
  }
  s.matches.push_back({rank, {name, rel}});
}

// Walks the open folder dir (shown in messages, rel inside the project) depth first.
// Returns false once the walk is to stop.
Result<bool> walk(searchState& s, const fs::Dir& dir, const std::string& shown, const std::string& rel) {
  TRY(s.ctx->Err());
  auto names = dir.Names(shown);
  if (!names.has_value()) {
    ++s.result.Unreadable;
    return true;
  }
  for (const std::string& name : *names) {
    // Checked before the next entry is counted, so a project with exactly max_visits entries still
    // counts as complete.
    if (s.visits >= s.limits.max_visits) {
      s.result.Incomplete = true;
      return false;
    }
    ++s.visits;
    const std::string entry_shown = path::Join(shown, name);
    auto info = dir.Entry(name, entry_shown);
    if (!info.has_value() || fs::Dir::IsLink(*info)) continue;
    std::string entry_rel = rel;
    if (!rel.empty()) entry_rel += path::kSeparator;
    entry_rel += name;
    if (!info->is_dir) {
      consider(s, name, entry_rel);
      continue;
    }
    // Applies to folders only; a file with an ignored name was considered above.
    if (isHiddenTreeDir(*s.ignored, name)) continue;
    auto sub = dir.OpenDir(name, entry_shown);
    if (!sub.has_value()) {
      ++s.result.Unreadable;
      continue;
    }
    if (!TRY(walk(s, *sub, entry_shown, entry_rel))) return false;
  }
  return true;
}

std::vector<std::string> wordsOf(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  size_t at = 0;
  while (at < query.size()) {
    size_t size = 0;
    const char32_t rune = utf8::DecodeRune(query.substr(at), size);
    if (IsSpaceRune(rune)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(query.substr(at, size));
    }
    at += size;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

Result<fileSearchResult> findProjectFiles(const Context& ctx, const std::string& project_dir,
                                          const std::vector<std::string>& ignored_dirs,
                                          std::string_view query, const fileSearchLimits& limits) {
  const ignoreSet ignored = makeIgnoreSet(ignored_dirs);
  searchState s;
  s.ctx = &ctx;
  s.ignored = &ignored;
  s.limits = limits;
  s.query = utf8::Lower(TrimSpace(utf8::Truncate(query, kMaxFileSearchQuery)));
  s.words = wordsOf(s.query);
  // Returns before the folder is opened, so an empty query succeeds even for a missing project.
  if (s.words.empty()) return fileSearchResult{};
  const fs::Dir root = TRY(fs::Dir::Open(project_dir));
  (void)TRY(walk(s, root, project_dir, ""));

  // Paths are unique, so the last comparison settles every tie.
  std::ranges::sort(s.matches, [](const match& a, const match& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.hit.Path.size() != b.hit.Path.size()) return a.hit.Path.size() < b.hit.Path.size();
    return a.hit.Path < b.hit.Path;
  });
  s.result.Matched = s.matches.size();
  const size_t kept = std::min(s.matches.size(), limits.max_results);
  for (size_t i = 0; i < kept; ++i) s.result.Hits.push_back(std::move(s.matches[i].hit));
  return std::move(s.result);
}

}  // namespace orvane::web::internal
