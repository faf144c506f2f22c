// What the operations page is asked to show in the sections that grow with the
// workspace: a filter text and a page number per section, read from the query string
// and written back into every link and filter form of the page, so that paging one
// section keeps the place of the others.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/url.h"
#include "web/templates.h"

namespace orvane::web::internal {

// The sections that page. Their order is the order of kOpsSectionKeys.
enum class opsSection : uint8_t { kPorts, kTodos, kRepos, kEvents };
inline constexpr size_t kOpsSectionCount = 4;

// Per section: the prefix of its query values ("<prefix>_q", "<prefix>_page"), the
// element ID it is linked to, its title (named by its pager), how many entries one
// page holds, and the label of its filter field (empty: no filter).
struct opsSectionKey {
  std::string_view prefix;
  std::string_view anchor;
  std::string_view title;
  int64_t page_size;
  std::string_view filter_label;
};
inline constexpr std::array<opsSectionKey, kOpsSectionCount> kOpsSectionKeys = {{
    {.prefix = "ports",
     .anchor = "service-health",
     .title = "Dienste und Ports",
     .page_size = 25,
     .filter_label = ""},
    {.prefix = "todo",
     .anchor = "todo-board",
     .title = "TODO-Board",
     .page_size = 50,
     .filter_label = "Einträge filtern"},
    {.prefix = "git",
     .anchor = "git-center",
     .title = "Git-Arbeitszentrale",
     .page_size = 50,
     .filter_label = "Repositories filtern"},
    {.prefix = "events",
     .anchor = "events",
     .title = "Ereignisse",
     .page_size = 20,
     .filter_label = "Ereignisse filtern"},
}};

struct operationsQuery {
  struct sectionState {
    std::string Filter;  // trimmed
    int64_t Page = 1;    // parsePageNumber
  };
  std::array<sectionState, kOpsSectionCount> Sections;
  // "deps=all": the dependency form lists every project inline, for a browser without
  // script on a large workspace (see operations.cpp).
  bool AllDependencyOptions = false;
  // "actions=all": the table of declared actions is part of the page instead of being
  // loaded when it comes into view, for a browser without script.
  bool AllActions = false;

  static operationsQuery parse(const http::Values& query);

  const sectionState& at(opsSection s) const { return Sections[static_cast<size_t>(s)]; }
  sectionState& at(opsSection s) { return Sections[static_cast<size_t>(s)]; }

  // The query values of every section that differ from the default, with section s
  // at page `page`: "ports_page=2&todo_q=abc" (no "?"; empty when all are default).
  std::string queryWith(opsSection s, int64_t page) const;
  // "/operations?<queryWith>#<anchor of s>".
  std::string link(opsSection s, int64_t page) const;
  // The query of the health fragment's refresh: "/operations/health" with this page
  // of the services.
  std::string healthLink() const;
  // Hidden fields that a filter form of section s carries so that the other sections
  // keep their place: a list of {name, value} for the template.
  mustache::data hiddenFieldsExcept(opsSection s) const;
};

// One page of a list of `total` entries: the page asked for, moved into the range.
struct opsPage {
  int64_t number = 1;
  int64_t count = 1;  // number of pages, at least 1
  size_t begin = 0;   // first entry shown
  size_t end = 0;     // one past the last entry shown
};
opsPage pageOf(size_t total, int64_t asked, int64_t page_size);

// The pager of a section, for the partial "ops-pager": has_pager (more than one
// page), page, page_count, has_prev, prev_link, has_next, next_link, and the IDs of
// its links (they keep keyboard focus when the health panel is replaced).
mustache::data pagerData(const operationsQuery& query, opsSection s, const opsPage& page);

}  // namespace orvane::web::internal
