// A workspace in a temporary folder, a real SQLite store and real git, shared by the
// project service's tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/service.h"
#include "git_repo.h"
#include "project/model.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace orvane::app {

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    root_ = tmp_.MakeDir("ws");
    db_path_ = tmp_.Path("data/orvane.db");
    auto store = storage::Store::Open(db_path_);
    if (!store) throw std::runtime_error(store.error().Message());
    store_ = *store;
  }
  ~ServiceTest() override { (void)store_.Close(); }

  // A service over root_ with the fixture's store (or another one), recording its log.
  Service MakeService(size_t workers = 0, std::optional<storage::Store> store = std::nullopt,
                      config::LaunchersConfig launchers = {}) {
    ServiceOptions options;
    options.inspect_workers = workers;
    options.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mu_);
      log_.emplace_back(line);
    };
    return NewService({config::RootConfig{"Work", root_}},
                      scanner::New(2, {"node_modules", ".venv", "target", "build"}), git::Client{},
                      launcher::New(std::move(launchers)), store.value_or(store_), std::move(options));
  }

  // A project folder below root_ holding the given marker file.
  std::string MakeProject(std::string_view rel, std::string_view marker = "package.json") {
    return tmp_.WriteFile("ws/" + std::string(rel) + "/" + std::string(marker), "{}\n");
  }
  std::string ProjectPath(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> lock(log_mu_);
    return std::exchange(log_, {});
  }

  std::vector<project::Project> Stored() {
    auto list = store_.ListProjects(ctx_);
    EXPECT_TRUE(list) << list.error().Message();
    return list.value_or(std::vector<project::Project>{});
  }

  project::Project StoredAt(std::string_view rel) {
    auto found = store_.GetProject(ctx_, project::IDFromPath(ProjectPath(rel)));
    EXPECT_TRUE(found && found->has_value()) << rel << " is not stored";
    return found && *found ? **found : project::Project{};
  }

  testing::GitIsolation git_isolation_;
  testing::TempDir tmp_;
  std::string root_;
  std::string db_path_;
  storage::Store store_;
  Context ctx_ = Context::Background();
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

// Names of the records in order.
inline std::vector<std::string> Names(const std::vector<project::Project>& records) {
  std::vector<std::string> names;
  for (const auto& p : records) names.push_back(p.Name);
  return names;
}

}  // namespace orvane::app
