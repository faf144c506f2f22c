// Scanner rules: directories to ignore or to add by hand at every scan.
#include <string>
#include <vector>

#include "base/path.h"
#include "base/strings.h"
#include "storage/connection_pool.h"
#include "storage/conventions.h"
#include "storage/store.h"

namespace orvane::storage {

Status Store::SetScannerRule(const Context& ctx, std::string_view rule_path, std::string_view kind) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  // Rows are keyed by the cleaned path, so two spellings such as "/srv/./app" and "/srv/app" share
  // one rule.
  const std::string cleaned = path::Clean(TrimSpace(rule_path));
  // Kinds match by exact case, so "Ignore" is refused. The check comes before Acquire, so bad
  // input takes no connection.
  if (cleaned == "." || (kind != "manual" && kind != "ignore"))
    return Fail("invalid scanner rule", ErrorKind::Invalid);
  auto conn = TRY(pool_->Acquire(ctx));
  // Setting a path to "ignore" and later to "manual" leaves one row, with kind "manual".
  TRY(conn->Exec(
      "INSERT INTO scanner_rules(path, kind) VALUES(?, ?) ON CONFLICT(path) DO UPDATE SET kind=excluded.kind",
      cleaned, kind));
  return Ok();
}

Status Store::DeleteScannerRule(const Context& ctx, std::string_view rule_path) const {
  if (pool_ == nullptr) return Fail(StorageUnavailable());
  auto conn = TRY(pool_->Acquire(ctx));
  // The argument is cleaned because the stored key is. A path without a rule deletes nothing and
  // still succeeds.
  TRY(conn->Exec("DELETE FROM scanner_rules WHERE path = ?", path::Clean(rule_path)));
  return Ok();
}

Result<std::vector<project::ScannerRule>> Store::ListScannerRules(const Context& ctx) const {
  if (pool_ == nullptr) return std::vector<project::ScannerRule>{};
  auto conn = TRY(pool_->Acquire(ctx));
  return conn->Run([&] {
    std::vector<project::ScannerRule> rules;
    // "ignore" sorts before "manual" as text, which alone gives the group order; a new kind would
    // fall wherever its spelling puts it.
    SQLite::Statement select(conn->db(), "SELECT path, kind FROM scanner_rules ORDER BY kind, path");
    while (select.executeStep())
      rules.push_back({ColumnText(select.getColumn(0)), ColumnText(select.getColumn(1))});
    return rules;
  });
}

}  // namespace orvane::storage
