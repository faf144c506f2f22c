/*
 * Holds the rules that turn project records into what the dashboard shows: the text a search looks
 * through, the sort orders, the warnings and the grouping of cards by collection. Both sort entry
 * points run through one template, so positions and pointer lists are ordered alike. Warnings are
 * worked out as kinds first and get their texts and priorities from one table. Apart from the
 * check of a project's folder, everything is computed from the arguments, with no state kept
 * between calls.
 */
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/fs.h"
#include "web/dashboard.h"

namespace orvane::web::internal {

namespace {

void AppendJoined(std::string& out, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += items[i];
  }
}

// The texts of each warningKind, in its order.
struct WarningText {
  std::string_view message;
  std::string_view level;
  int priority;
};
// Indexed by the numeric value of warningKind, so a new kind needs its row at the matching place.
// A lower priority number is listed earlier.
constexpr WarningText kWarningTexts[] = {
    {"Projektpfad nicht erreichbar", "critical", 0},
    {"Nicht gespeicherte Git-Änderungen", "warning", 1},
    {"README fehlt", "notice", 2},
    {"TODO fehlt", "notice", 3},
};

}  // namespace

std::string searchText(const project::Project& p) {
  std::string text;
  // Puts a space before each part but the first, even an empty one: "api", "" and "/x" become
  // "api", two spaces, "/x". The space keeps a match from running across two neighbouring fields
  // unnoticed.
  auto add = [&text, first = true](std::string_view part) mutable {
    if (!first) text.push_back(' ');
    first = false;
    text += part;
  };
  add(p.Name);
  add(p.RootName);
  add(p.Path);
  add(p.PrimaryType);
  add(p.Git.Branch);
  std::string joined;
  AppendJoined(joined, p.MiseTools);
  add(joined);
  joined.clear();
  AppendJoined(joined, p.ComposeFiles);
  add(joined);
  add(p.Description);
  joined.clear();
  AppendJoined(joined, p.Labels);
  add(joined);
  // Ports are added as decimal text, so a search for 8080 can find them.
  for (int port : p.Ports) add(std::to_string(port));
  // The whole text is lower-cased once here, so a search word has to be lower-cased too before it
  // is compared.
  return utf8::Lower(text);
}

namespace {

// Orders positions 0..n-1 of `at(i)` records by the key; the records stay where they are.
template <typename At>
std::vector<size_t> sortedOrder(size_t n, At at, std::string_view key) {
  // The lower-cased names computed once, not at every comparison.
  std::vector<std::string> names(n);
  for (size_t i = 0; i < n; ++i) names[i] = utf8::Lower(at(i).Name);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto by_name = [&](size_t a, size_t b) { return names[a] < names[b]; };
  if (key == "state") {
    // States are compared by their bytes, so "Archived" sorts before "active"; names decide within
    // a state.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (at(a).State != at(b).State) return at(a).State < at(b).State;
      return by_name(a, b);
    });
  } else if (key == "commit") {
    // Latest commit first. Equal times keep the listed order and are not sorted by name.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return at(a).Git.LastCommitAt > at(b).Git.LastCommitAt; });
  } else if (key == "opened") {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const Time& ta = at(a).LastOpenedAt;
      const Time& tb = at(b).LastOpenedAt;
      // Projects never opened go last. Two of them compare as equal, which the sort requires of
      // its comparison, and so keep their listed order.
      if (ta.IsZero() || tb.IsZero()) return !ta.IsZero() && tb.IsZero();
      return ta > tb;
    });
  } else {
    std::stable_sort(order.begin(), order.end(), by_name);
  }
  return order;
}

}  // namespace

std::vector<size_t> sortedPositions(std::span<const project::Project> projects, std::string_view key) {
  // The explicit reference return type matters: without it the lambda would copy a whole record at
  // each access.
  return sortedOrder(
      projects.size(), [&](size_t i) -> const project::Project& { return projects[i]; }, key);
}

// Reorders only the pointers. The sorted list is built aside because `order` refers to places in
// the old one.
void sortProjectRefs(projectRefs& projects, std::string_view key) {
  std::vector<size_t> order = sortedOrder(
      projects.size(), [&](size_t i) -> const project::Project& { return *projects[i]; }, key);
  projectRefs sorted;
  sorted.reserve(projects.size());
  for (size_t i : order) sorted.push_back(projects[i]);
  projects = std::move(sorted);
}

dashboardWarning warningOf(warningKind kind, const project::Project& p) {
  const WarningText& text = kWarningTexts[static_cast<size_t>(kind)];
  return dashboardWarning{p.ID, p.Name, std::string(text.message), std::string(text.level), text.priority};
}

int warningPriority(warningKind kind) { return kWarningTexts[static_cast<size_t>(kind)].priority; }

// Judges by the stored record alone, without looking at the disk. The kinds come out in rising
// priority.
std::vector<warningKind> recordWarnings(const project::Project& p) {
  std::vector<warningKind> kinds;
  if (p.Git.IsRepo && p.Git.Dirty) kinds.push_back(warningKind::kDirty);
  if (p.ReadmePath.empty()) kinds.push_back(warningKind::kNoReadme);
  if (p.TodoPath.empty()) kinds.push_back(warningKind::kNoTodo);
  return kinds;
}

std::vector<dashboardWarning> dashboardWarnings(const project::Project& p) {
  // A folder that cannot be examined replaces all other warnings, so the record is not consulted.
  if (!fs::Stat(p.Path)) return {warningOf(warningKind::kUnreachable, p)};
  std::vector<dashboardWarning> warnings;
  for (warningKind kind : recordWarnings(p)) warnings.push_back(warningOf(kind, p));
  return warnings;
}

dashboardView buildDashboardView(const projectRefs& page,
                                 const std::vector<project::Collection>& collections) {
  std::unordered_map<std::string_view, int64_t> collection_of;
  for (const auto& c : collections) {
    // A later collection overwrites an earlier one that lists the same project, the same rule as
    // in dashboardIndex::Build.
    for (const auto& id : c.ProjectIDs) collection_of[id] = c.ID;
  }
  std::vector<int64_t> ids;
  ids.reserve(page.size());
  for (const project::Project* p : page) {
    auto it = collection_of.find(p->ID);
    ids.push_back(it == collection_of.end() ? 0 : it->second);
  }
  return buildDashboardView(page, ids, collections);
}

// collection_ids runs parallel to `page` and must have an entry for each of its projects, with 0
// for none.
dashboardView buildDashboardView(const projectRefs& page, std::span<const int64_t> collection_ids,
                                 const std::vector<project::Collection>& collections) {
  dashboardView view;
  std::unordered_map<int64_t, size_t> position;
  for (const auto& c : collections) {
    // Stores an index and not a pointer, because view.Collections may move its elements as it
    // grows. Collections without a project on this page are kept, with an empty list.
    position[c.ID] = view.Collections.size();
    view.Collections.push_back({c.ID, c.Name, c.Color, c.SortOrder, {}});
  }
  for (size_t i = 0; i < page.size(); ++i) {
    dashboardProject card{*page[i], collection_ids[i], collections};
    // A card whose CollectionID matches no collection, such as 0 for none, goes to Unassigned.
    if (auto it = position.find(card.CollectionID); it != position.end()) {
      view.Collections[it->second].Projects.push_back(card);
    } else {
      view.Unassigned.push_back(card);
    }
    // Each card appears twice, in its group and in the full list. The group gets a copy, and the
    // move comes last because the card is not used again.
    view.Projects.push_back(std::move(card));
  }
  return view;
}

}  // namespace orvane::web::internal
