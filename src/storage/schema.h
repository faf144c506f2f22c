// The database schema: the nine tables and the column migrations replayed at every
// start.
#pragma once

#include <array>
#include <string_view>

#include "base/error.h"
#include "storage/connection_pool.h"

namespace orvane::storage {

// CREATE TABLE IF NOT EXISTS for each table, in creation order.
inline constexpr std::array<std::string_view, 9> kCreateTables = {
    "CREATE TABLE IF NOT EXISTS projects ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "root_name TEXT NOT NULL, "
    "path TEXT NOT NULL UNIQUE, "
    "primary_type TEXT, "
    "state TEXT NOT NULL DEFAULT 'active', "
    "favorite INTEGER NOT NULL DEFAULT 0, "
    "description TEXT NOT NULL DEFAULT '', "
    "notes TEXT NOT NULL DEFAULT '', "
    "last_opened_at TEXT, "
    "mise_tools_json TEXT NOT NULL DEFAULT '[]', "
    "ports_json TEXT NOT NULL DEFAULT '[]', "
    "compose_files_json TEXT NOT NULL DEFAULT '[]', "
    "todo_path TEXT, "
    "readme_path TEXT, "
    "markers_json TEXT NOT NULL DEFAULT '[]', "
    "last_modified_at TEXT, "
    "last_scanned_at TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS git_cache ("
    "project_id TEXT PRIMARY KEY, "
    "is_repo INTEGER NOT NULL, "
    "branch TEXT, "
    "dirty INTEGER NOT NULL DEFAULT 0, "
    "ahead INTEGER NOT NULL DEFAULT 0, "
    "behind INTEGER NOT NULL DEFAULT 0, "
    "last_commit_hash TEXT, "
    "last_commit_subject TEXT, "
    "last_commit_at TEXT, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS collections ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL COLLATE NOCASE UNIQUE, "
    "color TEXT NOT NULL DEFAULT '#38bdf8', "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS project_collections ("
    "project_id TEXT PRIMARY KEY, "
    "collection_id INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS project_labels ("
    "project_id TEXT NOT NULL, "
    "label TEXT NOT NULL COLLATE NOCASE, "
    "PRIMARY KEY (project_id, label))",

    "CREATE TABLE IF NOT EXISTS snapshots ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "project_ids_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS scanner_rules ("
    "path TEXT PRIMARY KEY, "
    "kind TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS project_dependencies ("
    "project_id TEXT NOT NULL, "
    "depends_on_project_id TEXT NOT NULL, "
    "PRIMARY KEY (project_id, depends_on_project_id))",

    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "level TEXT NOT NULL, "
    "message TEXT NOT NULL, "
    "created_at TEXT NOT NULL)",
};

// Columns added after the first release. No schema version is kept: every start runs
// them all, and one whose column exists fails with "duplicate column name", which
// counts as done.
inline constexpr std::array<std::string_view, 9> kMigrations = {
    "ALTER TABLE projects ADD COLUMN mise_tools_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE projects ADD COLUMN ports_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE projects ADD COLUMN compose_files_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE projects ADD COLUMN description TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE projects ADD COLUMN notes TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE projects ADD COLUMN last_opened_at TEXT",
    "ALTER TABLE collections ADD COLUMN color TEXT NOT NULL DEFAULT '#38bdf8'",
    "ALTER TABLE collections ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0",
    // The UTC offset of last_commit_at as git gave it (seconds east of UTC), so that a
    // rescan that finds HEAD at the stored commit reuses it exactly (ListLastCommits).
    "ALTER TABLE git_cache ADD COLUMN last_commit_offset INTEGER",
};

// Creates the missing tables, then adds the missing columns. Failures:
// "init schema: %w", "migrate schema: %w".
[[nodiscard]] Status init(Connection& conn);

}  // namespace orvane::storage
