// The store's two hot paths against the bare SQLite C API on the same database file.
//
// Builds a catalogue of PROJECTS projects (default 5,000; every third with labels,
// every project with markers, tools, ports and a git summary), then times, in
// alternating rounds within one run:
//   list       Store::ListProjects (the dashboard's listing: projects with git summary
//              and labels, decoded into records);
//   select     reference: one plain SELECT of the same joined rows, in the same order,
//              through sqlite3_prepare/step/column on its own connection, every column
//              read as text or integer;
//   upsert     Store::UpsertProjects of the whole catalogue into the existing one (new
//              scan times, a changed git summary), with labels and the prune;
//   write      reference: the same project and git rows written with one prepared
//              INSERT ... ON CONFLICT DO UPDATE per table in one transaction through
//              the C API (no labels, no prune);
// and prints the best and median milliseconds per call of each and the ratios
// list/select (target: at most 2) and upsert/write.
//
//   orvane_storage_bench [--projects N] [--rounds R]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "project/model.h"
#include "series.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::project::Project;

// Every project row comes back once, with 26 columns. The LEFT JOIN keeps a project that has no
// git_cache row, whose g columns then read as NULL. Labels are not selected here.
constexpr const char* kReferenceSelect =
    "SELECT p.id, p.name, p.root_name, p.path, p.primary_type, p.state, p.favorite, p.description, p.notes, "
    "p.last_opened_at, p.mise_tools_json, p.ports_json, p.compose_files_json, p.todo_path, p.readme_path, "
    "p.markers_json, p.last_modified_at, p.last_scanned_at, g.is_repo, g.branch, g.dirty, g.ahead, g.behind, "
    "g.last_commit_hash, g.last_commit_subject, g.last_commit_at "
    "FROM projects p LEFT JOIN git_cache g ON g.project_id = p.id ORDER BY p.name, p.path";

// Builds every record from its index alone, so two runs with the same count measure the same data
// apart from the store's own work. The count must be at least 1 because the name takes a remainder
// by it; main clamps the flag for that reason.
std::vector<Project> Catalogue(int count) {
  static const char* kTypes[] = {"go", "node", "python", "rust", "docs"};
  std::vector<Project> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Project p;
    // Forty group folders are shared, but the index at the end keeps each path distinct: project
    // 41 lands in group1/project-41.
    p.Path = "/home/dev/src/group" + std::to_string(i % 40) + "/project-" + std::to_string(i);
    p.ID = "id" + std::to_string(1'000'000 + i);
    // Scatters the names so that insertion order is not name order and the ORDER BY has sorting to
    // do. With 5000 projects, index 1 becomes project-2919 and index 2 becomes project-838. 7919
    // is prime, so names repeat only when the count is a multiple of it.
    p.Name = "project-" + std::to_string((i * 7919) % count);
    p.RootName = "src";
    p.PrimaryType = kTypes[i % 5];
    p.State = "active";
    p.Favorite = i % 11 == 0;
    p.Description = i % 4 == 0 ? "Ein kleiner Dienst für Übersichten" : "";
    p.Markers = {".git", "go.mod", "README.md"};
    p.MiseTools = {"go 1.22.1", "node 20"};
    p.Ports = {8080 + i % 10, 5432};
    p.ComposeFiles = i % 3 == 0 ? std::vector<std::string>{"compose.yml"} : std::vector<std::string>{};
    p.TodoPath = p.Path + "/TODO.md";
    p.ReadmePath = p.Path + "/README.md";
    p.LastModified = orvane::Time::FromUnix(1'700'000'000 + i);
    p.LastScannedAt = orvane::Time::FromUnix(1'700'100'000);
    // The customer label takes one of 17 values, so labels are shared between projects instead of
    // being unique to each.
    if (i % 3 == 0) p.Labels = {"backend", "Kunde " + std::to_string(i % 17), "wichtig"};
    p.Git.IsRepo = true;
    p.Git.Branch = "main";
    p.Git.Dirty = i % 2 == 0;
    p.Git.Ahead = i % 3;
    // The prefix has 36 characters and the remainder keeps the suffix between 1000 and 9999,
    // always four digits, which gives the 40 characters of a SHA-1 commit hash.
    p.Git.LastCommitHash = "0123456789abcdef0123456789abcdef0123" + std::to_string(1000 + i % 9000);
    p.Git.LastCommitSubject = "Fix the thing number " + std::to_string(i);
    p.Git.LastCommitAt = orvane::Time::FromUnix(1'699'000'000 + i);
    out.push_back(std::move(p));
  }
  return out;
}

// Reads every column of every row; the sum keeps the reads from being optimised away.
size_t ReferenceSelect(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  // Zero doubles as the failure result: main treats a zero checksum as a failed call.
  if (sqlite3_prepare_v2(db, kReferenceSelect, -1, &stmt, nullptr) != SQLITE_OK) return 0;
  size_t checksum = 0;
  const int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      // The type has to be asked before the value is read, since SQLite leaves it undefined once a
      // column read has converted the value.
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
        checksum += static_cast<size_t>(sqlite3_column_int64(stmt, c));
      } else {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        // The byte count is taken after the text call, so it is the length of the UTF-8 form. The
        // text "main" adds 4 + 109 = 113; a NULL column has a null pointer and length 0 and adds
        // nothing.
        checksum += static_cast<size_t>(sqlite3_column_bytes(stmt, c)) + (text != nullptr ? text[0] : 0);
      }
    }
  }
  sqlite3_finalize(stmt);
  return checksum;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which lets callers pass
// temporaries such as a freshly formatted time. Indexes start at 1.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The same rows the upsert writes, with the least the C API needs.
bool ReferenceWrite(sqlite3* db, const std::vector<Project>& projects) {
  // Fifteen parameters are bound. The JSON columns and last_opened_at are constants, so no JSON
  // encoding is part of the measured time. created_at is missing from the update list, so a row
  // that already exists keeps its first value.
  static const char* kProject =
      "INSERT INTO projects (id, name, root_name, path, primary_type, state, favorite, description, notes, "
      "last_opened_at, mise_tools_json, ports_json, compose_files_json, todo_path, readme_path, "
      "markers_json, "
      "last_modified_at, last_scanned_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, '[\"go 1.22.1\",\"node 20\"]', '[8080,5432]', '[]', ?, ?, "
      "'[\".git\",\"go.mod\",\"README.md\"]', ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, root_name = excluded.root_name, path = "
      "excluded.path, "
      "primary_type = excluded.primary_type, state = excluded.state, favorite = excluded.favorite, "
      "description = excluded.description, notes = excluded.notes, last_opened_at = excluded.last_opened_at, "
      "mise_tools_json = excluded.mise_tools_json, ports_json = excluded.ports_json, "
      "compose_files_json = excluded.compose_files_json, todo_path = excluded.todo_path, "
      "readme_path = excluded.readme_path, markers_json = excluded.markers_json, "
      "last_modified_at = excluded.last_modified_at, last_scanned_at = excluded.last_scanned_at, "
      "updated_at = excluded.updated_at";
  static const char* kGit =
      "INSERT INTO git_cache (project_id, is_repo, branch, dirty, ahead, behind, last_commit_hash, "
      "last_commit_subject, last_commit_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(project_id) DO UPDATE SET is_repo = excluded.is_repo, branch = excluded.branch, "
      "dirty = excluded.dirty, ahead = excluded.ahead, behind = excluded.behind, "
      "last_commit_hash = excluded.last_commit_hash, last_commit_subject = excluded.last_commit_subject, "
      "last_commit_at = excluded.last_commit_at, updated_at = excluded.updated_at";
  sqlite3_stmt* project_stmt = nullptr;
  sqlite3_stmt* git_stmt = nullptr;
  // Takes the write lock at the start, waiting up to the busy timeout main sets, instead of part
  // way through the rows. Nothing is prepared yet, so a failure can return without cleanup.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_prepare_v2(db, kProject, -1, &project_stmt, nullptr);
  sqlite3_prepare_v2(db, kGit, -1, &git_stmt, nullptr);
  const std::string now = orvane::FormatRFC3339UTC(orvane::Time::Now());
  // A failed prepare leaves its statement null, so this one test covers both results.
  bool ok = project_stmt != nullptr && git_stmt != nullptr;
  for (const Project& p : projects) {
    if (!ok) break;
    // A statement that has been stepped refuses new bindings until it is reset. On the first pass
    // the reset has no effect.
    sqlite3_reset(project_stmt);
    BindText(project_stmt, 1, p.ID);
    BindText(project_stmt, 2, p.Name);
    BindText(project_stmt, 3, p.RootName);
    BindText(project_stmt, 4, p.Path);
    BindText(project_stmt, 5, p.PrimaryType);
    BindText(project_stmt, 6, p.State);
    sqlite3_bind_int(project_stmt, 7, p.Favorite ? 1 : 0);
    BindText(project_stmt, 8, p.Description);
    BindText(project_stmt, 9, p.Notes);
    BindText(project_stmt, 10, p.TodoPath);
    BindText(project_stmt, 11, p.ReadmePath);
    BindText(project_stmt, 12, orvane::FormatRFC3339UTC(p.LastModified));
    BindText(project_stmt, 13, orvane::FormatRFC3339UTC(p.LastScannedAt));
    BindText(project_stmt, 14, now);
    BindText(project_stmt, 15, now);
    ok = sqlite3_step(project_stmt) == SQLITE_DONE;
    sqlite3_reset(git_stmt);
    BindText(git_stmt, 1, p.ID);
    sqlite3_bind_int(git_stmt, 2, p.Git.IsRepo ? 1 : 0);
    BindText(git_stmt, 3, p.Git.Branch);
    sqlite3_bind_int(git_stmt, 4, p.Git.Dirty ? 1 : 0);
    sqlite3_bind_int64(git_stmt, 5, p.Git.Ahead);
    sqlite3_bind_int64(git_stmt, 6, p.Git.Behind);
    BindText(git_stmt, 7, p.Git.LastCommitHash);
    BindText(git_stmt, 8, p.Git.LastCommitSubject);
    BindText(git_stmt, 9, orvane::FormatRFC3339UTC(p.Git.LastCommitAt));
    BindText(git_stmt, 10, now);
    // The git row is not written when its project row failed, and the loop stops at the next pass.
    ok = ok && sqlite3_step(git_stmt) == SQLITE_DONE;
  }
  // Finalizing a null statement is a harmless no-op, so this also serves the path where a prepare
  // failed.
  sqlite3_finalize(project_stmt);
  sqlite3_finalize(git_stmt);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // Reached after a failed row or a failed COMMIT; without it the connection could stay inside the
  // open transaction.
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

// A failing call ends the process, so no sample ever stands for work that did not complete.
double TimeMs(const std::function<bool()>& call) {
  const auto start = Clock::now();
  if (!call()) {
    std::fprintf(stderr, "a timed call failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Needs at least one sample, because Best dereferences the smallest element; main ensures it by
// running at least one round.
void Print(const Series& s) {
  std::printf("  %-8s best %8.2f ms   median %8.2f ms\n", s.name, s.Best(), s.Median());
}

}  // namespace

int main(int argc, char** argv) {
  int count = 5000;
  int rounds = 7;
  // Flags are read in pairs: a last flag without a value is ignored, and an unknown one is skipped
  // together with its value. Text that is not a number reads as 0 and is raised to 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--projects") count = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const orvane::Context ctx = orvane::Context::Background();
  orvane::testing::TempDir tmp;
  const std::string db_path = tmp.Path("orvane.db");
  auto opened = orvane::storage::Store::Open(db_path);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 1;
  }
  const orvane::storage::Store store = *opened;
  std::vector<Project> catalogue = Catalogue(count);
  // This first fill is not timed. It puts the rows in place that the listings read and the timed
  // writes update.
  if (auto done = store.UpsertProjects(ctx, catalogue); !done) {
    std::fprintf(stderr, "upsert: %s\n", done.error().Message().c_str());
    return 1;
  }
  sqlite3* raw = nullptr;
  // Opened without the create flag, so it depends on the store having made the file first.
  if (sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  // The store works on the same file, so a lock met here is waited for up to ten seconds instead
  // of failing at once.
  sqlite3_busy_timeout(raw, 10'000);

  Series list{"list", {}}, select{"select", {}}, upsert{"upsert", {}}, write{"write", {}};
  size_t listed = 0;
  for (int round = 0; round < rounds; ++round) {
    auto time_list = [&] {
      list.ms.push_back(TimeMs([&] {
        auto projects = store.ListProjects(ctx);
        listed = projects ? projects->size() : 0;
        return projects.has_value();
      }));
    };
    // A filled catalogue cannot sum to zero in practice, as its ids and names all add to the
    // checksum, so zero means the query did not deliver.
    auto time_select = [&] { select.ms.push_back(TimeMs([&] { return ReferenceSelect(raw) != 0; })); };
    // The order swaps each round so that neither side always profits from the caches the other has
    // just warmed. With seven rounds the listing goes first four times.
    if (round % 2 == 0) {
      time_list();
      time_select();
    } else {
      time_select();
      time_list();
    }
    // Done outside the timed calls, and once for both writers, so they store the same values. In
    // round 0 the scan time equals the one from Catalogue and only the dirty flag differs; round 1
    // moves the time on by one second.
    for (Project& p : catalogue) {
      p.LastScannedAt = orvane::Time::FromUnix(1'700'100'000 + round);
      p.Git.Dirty = !p.Git.Dirty;
    }
    auto time_upsert = [&] {
      upsert.ms.push_back(TimeMs([&] { return store.UpsertProjects(ctx, catalogue).has_value(); }));
    };
    auto time_write = [&] { write.ms.push_back(TimeMs([&] { return ReferenceWrite(raw, catalogue); })); };
    // Whichever runs second writes a catalogue the other has just stored, so that role alternates
    // too.
    if (round % 2 == 0) {
      time_upsert();
      time_write();
    } else {
      time_write();
      time_upsert();
    }
  }
  // Both reference functions finalize their statements before returning, which sqlite3_close
  // requires in order to succeed.
  sqlite3_close(raw);
  (void)store.Close();

  std::printf("storage: %d projects (%zu listed), %d rounds\n", count, listed, rounds);
  Print(list);
  Print(select);
  Print(upsert);
  Print(write);
  // Divides the two bests and the two medians, not the figures of single rounds: a best listing of
  // 12 ms and a best select of 8 ms, perhaps from different rounds, print 1.50.
  std::printf("ratio list/select:  best %.2f  median %.2f  (target <= 2)\n", list.Best() / select.Best(),
              list.Median() / select.Median());
  std::printf("ratio upsert/write: best %.2f  median %.2f\n", upsert.Best() / write.Best(),
              upsert.Median() / write.Median());
  return 0;
}
