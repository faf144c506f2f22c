/*
 * Brings a database to the current layout, creating tables before altering them because ALTER
 * TABLE needs its table to exist. Replaying is harmless: existing tables and columns are passed
 * over, while another error stops the run.
 */
#include "storage/schema.h"

#include <string>

#include "base/strings.h"

namespace orvane::storage {

Status init(Connection& conn) {
  for (std::string_view create : kCreateTables) {
    TRY_WRAP(conn.Exec(std::string(create).c_str()), "init schema");
  }
  for (std::string_view migration : kMigrations) {
    auto done = conn.Exec(std::string(migration).c_str());
    if (!done && !Contains(done.error().Message(), "duplicate column name")) {
      return FailWrap("migrate schema", done.error());
    }
  }
  return Ok();
}

}  // namespace orvane::storage
