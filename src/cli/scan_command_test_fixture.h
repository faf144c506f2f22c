// The workspace, configuration and store that the scan command's tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "cli/binary_test_util.h"
#include "git_repo.h"
#include "project/model.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace orvane::cli {

// The whole usage text, so a comparison with it also pins the four spaces and the tab before the
// description.
const std::string kScanUsage = "Usage of scan:\n  -config string\n    \tPath to config file\n";
const std::string kServeUsage = "Usage of serve:\n  -config string\n    \tPath to config file\n";

// Settings of the child processes: the test's git must not see the user's configuration.
const std::vector<std::string> kGitEnv = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};

// Each test gets its own directory with the configuration, the workspace "ws" and the database
// side by side, so nothing the command stores shows up among the projects it scans.
class ScanCommandTest : public ::testing::Test {
 protected:
  ScanCommandTest() {
    // Must come before WriteConfig, which copies root_ into the roots section.
    root_ = tmp_.MakeDir("ws");
    // The database path is relative and so is joined to the configuration's directory: the store
    // lands in data/orvane.db under tmp_, where OpenStore looks for it.
    config_ = WriteConfig("database:\n  path: data/orvane.db\n");
  }

  // A configuration file with one root "Work" at root_ and the extra text.
  std::string WriteConfig(const std::string& extra, const std::string& name = "config.yaml") {
    // The extra text goes in front of "roots:", so it has to end with a newline when it is not
    // empty.
    return tmp_.WriteFile(name, extra + "roots:\n  - name: Work\n    path: " + root_ + "\n");
  }

  std::string P(std::string_view rel) const { return path::Join(root_, rel); }

  // Five projects of different kinds.
  void MakeWorkspace() {
    // The order of the two commits matters: the report shows only the latest, "Plan the work",
    // whose date is asked for with index 1.
    testing::GitRepo api = testing::GitRepo::Init(P("api"));
    api.CommitFile("go.mod", "module api\n", "first");
    api.CommitFile("TODO.md", "# TODO\n", "Plan the work");
    // Initialised but never committed to: the untracked file makes it dirty, and the report has no
    // "last commit" line for it.
    testing::GitRepo::Init(P("empty")).Write("Cargo.toml", "[package]\n");
    tmp_.WriteFile("ws/web/package.json", "{}\n");
    tmp_.WriteFile("ws/docs/README.md", "# Docs\n");
    // Two levels below the root, which is as deep as the default max_depth of 2 reaches.
    tmp_.WriteFile("ws/tools/mise/.mise.toml", "[tools]\ngo = \"1.22\"\n");
  }

  // Must be kept in step with MakeWorkspace. Projects appear sorted by name, not in the order they
  // are created there.
  std::string ExpectedReport() const {
    return "api [go]\n"
           "  path: " +
           P("api") +
           "\n"
           "  git: branch=main dirty=false ahead=0 behind=0\n"
           "  last commit: Plan the work (" +
           testing::FixtureCommitDate(1) +
           ")\n"
           "  todo: " +
           P("api/TODO.md") +
           "\n"
           "docs [docs]\n"
           "  path: " +
           P("docs") +
           "\n"
           "  git: no repository\n"
           "  todo: missing (" +
           P("docs/.orvane/todo.md") +
           ")\n"
           "empty [rust]\n"
           "  path: " +
           P("empty") +
           "\n"
           "  git: branch=main dirty=true ahead=0 behind=0\n"
           "  todo: missing (" +
           P("empty/.orvane/todo.md") +
           ")\n"
           "mise [mise]\n"
           "  path: " +
           P("tools/mise") +
           "\n"
           "  git: no repository\n"
           "  todo: missing (" +
           P("tools/mise/.orvane/todo.md") +
           ")\n"
           "web [node]\n"
           "  path: " +
           P("web") +
           "\n"
           "  git: no repository\n"
           "  todo: missing (" +
           P("web/.orvane/todo.md") + ")\n";
  }

  Outcome Scan(const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = kGitEnv;
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return RunOrvane({"scan", "-config", config_}, env);
  }

  // A failed open is recorded as a test failure and yields a default store, so the calling test
  // runs on instead of reading a missing value.
  storage::Store OpenStore() {
    auto store = storage::Store::Open(tmp_.Path("data/orvane.db"));
    EXPECT_TRUE(store) << store.error().Message();
    return store.value_or(storage::Store{});
  }

  // Opens a connection of its own and closes it before returning, so no handle is left open
  // between two scans.
  std::vector<project::Project> Stored() {
    storage::Store store = OpenStore();
    auto list = store.ListProjects(Context::Background());
    EXPECT_TRUE(list) << list.error().Message();
    (void)store.Close();
    return list.value_or(std::vector<project::Project>{});
  }

  // Declared first, so it is set up before the directory and taken down after it.
  testing::GitIsolation git_isolation_;
  testing::TempDir tmp_;
  std::string root_;
  std::string config_;
};

// Sorted so that tests can compare without depending on the order the store lists in; duplicates
// stay visible.
inline std::vector<std::string> Paths(const std::vector<project::Project>& records) {
  std::vector<std::string> paths;
  for (const auto& p : records) paths.push_back(p.Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace orvane::cli
