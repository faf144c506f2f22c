/*
 * Keeps the filter and page of the operations page's sections in its URL. parse reads them from
 * the query; queryWith, link and hiddenFieldsExcept write them back, so moving in one section
 * leaves the others as they were. pageOf then fits the requested page to the real number of rows,
 * and pagerData builds the pager from that result. An opsSection value serves as index into both
 * Sections and kOpsSectionKeys, so the two must keep the same order.
 */
#include "web/operations_query.h"

#include <algorithm>

#include "base/strings.h"
#include "web/dashboard_query.h"

namespace orvane::web::internal {

namespace {

std::string key(const opsSectionKey& k, std::string_view suffix) {
  return std::string(k.prefix) + std::string(suffix);
}

// Only the value is escaped; the name is written as given.
void append(std::string& query, const std::string& name, std::string_view value) {
  if (!query.empty()) query += '&';
  query += name + "=" + http::QueryComponentEscape(value);
}

}  // namespace

operationsQuery operationsQuery::parse(const http::Values& query) {
  operationsQuery q;
  for (size_t i = 0; i < kOpsSectionCount; ++i) {
    const opsSectionKey& k = kOpsSectionKeys[i];
    // A section without a filter label ignores its "_q" parameter; its filter stays empty and so
    // appears in no link.
    if (!k.filter_label.empty()) q.Sections[i].Filter = std::string(TrimSpace(query.Get(key(k, "_q"))));
    // The number may lie past the last page: the row count is not known here, and pageOf clamps it
    // later.
    q.Sections[i].Page = parsePageNumber(query.Get(key(k, "_page")));
  }
  q.AllDependencyOptions = query.Get("deps") == "all";
  q.AllActions = query.Get("actions") == "all";
  return q;
}

std::string operationsQuery::queryWith(opsSection s, int64_t page) const {
  std::string query;
  for (size_t i = 0; i < kOpsSectionCount; ++i) {
    const opsSectionKey& k = kOpsSectionKeys[i];
    // Section s gets the new page, the others keep theirs. Page 1 and empty filters are left out,
    // so the default state gives an empty query.
    const int64_t p = i == static_cast<size_t>(s) ? page : Sections[i].Page;
    if (!Sections[i].Filter.empty()) append(query, key(k, "_q"), Sections[i].Filter);
    if (p > 1) append(query, key(k, "_page"), std::to_string(p));
  }
  if (AllDependencyOptions) append(query, "deps", "all");
  if (AllActions) append(query, "actions", "all");
  return query;
}

std::string operationsQuery::link(opsSection s, int64_t page) const {
  const std::string query = queryWith(s, page);
  return "/operations" + (query.empty() ? std::string() : "?" + query) + "#" +
         std::string(kOpsSectionKeys[static_cast<size_t>(s)].anchor);
}

std::string operationsQuery::healthLink() const {
  const int64_t page = at(opsSection::kPorts).Page;
  return page > 1 ? "/operations/health?ports_page=" + std::to_string(page) : "/operations/health";
}

// Leaves out the filter and page of s itself, so a form that sends these fields supplies its own
// filter and does not carry the old page along.
mustache::data operationsQuery::hiddenFieldsExcept(opsSection s) const {
  mustache::data fields = mustache::data::type::list;
  auto add = [&fields](const std::string& name, const std::string& value) {
    mustache::data field;
    field.set("name", name);
    field.set("value", value);
    fields.push_back(field);
  };
  for (size_t i = 0; i < kOpsSectionCount; ++i) {
    if (i == static_cast<size_t>(s)) continue;
    const opsSectionKey& k = kOpsSectionKeys[i];
    if (!Sections[i].Filter.empty()) add(key(k, "_q"), Sections[i].Filter);
    if (Sections[i].Page > 1) add(key(k, "_page"), std::to_string(Sections[i].Page));
  }
  if (AllDependencyOptions) add("deps", "all");
  if (AllActions) add("actions", "all");
  return fields;
}

opsPage pageOf(size_t total, int64_t asked, int64_t page_size) {
  opsPage page;
  const auto size = static_cast<size_t>(std::max<int64_t>(page_size, 1));
  // Rounds up, and counts at least one page even without rows. With 45 rows, 20 to a page and page
  // 9 asked for, count is 3, number is clamped to 3 and the range is 40 to 45, end excluded.
  page.count = static_cast<int64_t>(std::max<size_t>((total + size - 1) / size, 1));
  page.number = std::clamp<int64_t>(asked, 1, page.count);
  page.begin = std::min(total, static_cast<size_t>(page.number - 1) * size);
  page.end = std::min(total, page.begin + size);
  return page;
}

mustache::data pagerData(const operationsQuery& query, opsSection s, const opsPage& page) {
  const std::string prefix(kOpsSectionKeys[static_cast<size_t>(s)].prefix);
  mustache::data pager;
  pager.set("has_pager", page.count > 1);
  pager.set("label", "Seiten: " + std::string(kOpsSectionKeys[static_cast<size_t>(s)].title));
  pager.set("page", std::to_string(page.number));
  pager.set("page_count", std::to_string(page.count));
  pager.set("has_prev", page.number > 1);
  // On the first page this link names page 0 and on the last page next_link names one too many;
  // has_prev and has_next tell the template which of them apply.
  pager.set("prev_link", query.link(s, page.number - 1));
  pager.set("prev_id", prefix + "-prev");
  pager.set("has_next", page.number < page.count);
  pager.set("next_link", query.link(s, page.number + 1));
  pager.set("next_id", prefix + "-next");
  return pager;
}

}  // namespace orvane::web::internal
