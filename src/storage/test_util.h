// Fixtures for the store's tests: a store on a fresh database file, sample project
// records, and direct SQL access to the file for checks the Store does not offer.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "project/model.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace orvane::storage::testing {

inline const Context kCtx = Context::Background();

// A project record with every scanned field filled; the id is derived from the path.
inline project::Project SampleProject(const std::string& path, const std::string& name = "") {
  project::Project p;
  p.ID = "id:" + path;
  p.Name = name.empty() ? path.substr(path.find_last_of('/') + 1) : name;
  p.RootName = "dev";
  p.Path = path;
  p.PrimaryType = "go";
  p.State = "active";
  p.Markers = {".git", "go.mod"};
  p.MiseTools = {"go 1.22"};
  p.Ports = {8080, 5432};
  p.ComposeFiles = {"compose.yml"};
  p.TodoPath = path + "/TODO.md";
  p.ReadmePath = path + "/README.md";
  p.LastModified = Time::FromUnix(1'700'000'000);
  p.LastScannedAt = Time::FromUnix(1'700'000'100);
  p.Git.IsRepo = true;
  p.Git.Branch = "main";
  p.Git.Dirty = true;
  p.Git.Ahead = 2;
  p.Git.Behind = 1;
  p.Git.LastCommitHash = "0123456789abcdef0123456789abcdef01234567";
  p.Git.LastCommitSubject = "Add the thing";
  p.Git.LastCommitAt = Time::FromUnix(1'699'999'000);
  return p;
}

// A batch of n projects below /dev with distinct paths.
inline std::vector<project::Project> SampleBatch(size_t n, const std::string& prefix = "/dev/p") {
  std::vector<project::Project> batch;
  batch.reserve(n);
  for (size_t i = 0; i < n; ++i) batch.push_back(SampleProject(prefix + std::to_string(i)));
  return batch;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.Path("data/orvane.db");
    auto opened = Store::Open(db_path_);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    store_ = *opened;
  }
  void TearDown() override { (void)store_.Close(); }

  // A separate connection to the same file, for checks and for setting up odd rows.
  SQLite::Database Raw() const { return SQLite::Database(db_path_, SQLite::OPEN_READWRITE); }
  int64_t Count(const std::string& sql) const {
    auto db = Raw();
    return db.execAndGet(sql).getInt64();
  }
  std::string Text(const std::string& sql) const {
    auto db = Raw();
    auto column = db.execAndGet(sql);
    return column.isNull() ? "<NULL>" : column.getString();
  }

  // Every row of every table as text, for checking that a failed write changed nothing.
  std::string Dump() const {
    auto db = Raw();
    std::string out;
    for (const char* table : {"projects", "git_cache", "collections", "project_collections", "project_labels",
                              "snapshots", "scanner_rules", "project_dependencies", "events"}) {
      std::vector<std::string> rows;
      SQLite::Statement select(db, std::string("SELECT * FROM ") + table);
      while (select.executeStep()) {
        std::string row;
        for (int i = 0; i < select.getColumnCount(); ++i) {
          auto column = select.getColumn(i);
          row += column.isNull() ? "<NULL>" : column.getString();
          row += '|';
        }
        rows.push_back(std::move(row));
      }
      std::sort(rows.begin(), rows.end());
      out += table;
      out += ":\n";
      for (const auto& row : rows) out += row + "\n";
    }
    return out;
  }

  orvane::testing::TempDir dir_;
  std::string db_path_;
  Store store_;
};

}  // namespace orvane::storage::testing
