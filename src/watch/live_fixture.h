// A workspace with real git repositories, a real SQLite store, the project service and
// a live catalogue over them, for the live catalogue's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/service.h"
#include "git/git.h"
#include "git_repo.h"
#include "launcher/launcher.h"
#include "project/model.h"
#include "scanner/scanner.h"
#include "storage/store.h"
#include "temp_dir.h"
#include "watch/live_catalogue.h"

namespace orvane::watch {

// Tests call Rescan to fill the store, StartLive to begin watching, then change files, call Settle
// and read Stored. Settle dereferences live_, so it must not run before StartLive has succeeded.
class LiveTest : public ::testing::Test {
 protected:
  LiveTest() {
    root_ = tmp_.MakeDir("ws");
    // The database lies in a folder beside the workspace, so its own writes raise no events below
    // the watched root.
    auto store = storage::Store::Open(tmp_.Path("data/orvane.db"));
    // Throws because gtest's ASSERT macros need a function returning void and cannot be used in a
    // constructor.
    if (!store) throw std::runtime_error(store.error().Message());
    store_ = *store;
    cfg_.Roots = {config::RootConfig{"Work", root_}};
    cfg_.Scanner.MaxDepth = 2;
    cfg_.Scanner.IgnoreDirs = {"node_modules", "build"};
  }
  ~LiveTest() override {
    // The catalogue works on the store, so it has to go before Close; left to the member
    // destructors, it would go only after this body.
    live_.reset();
    (void)store_.Close();
  }

  app::Service MakeService() {
    app::ServiceOptions options;
    options.log = [](std::string_view) {};
    return app::NewService(cfg_.Roots, scanner::New(cfg_.Scanner.MaxDepth, cfg_.Scanner.IgnoreDirs),
                           git::Client{}, launcher::New({}), store_, std::move(options));
  }

  void StartLive(LiveOptions options = {}) {
    // Replaces whatever quiet time the caller passed; the other options go through unchanged.
    options.quiet = std::chrono::milliseconds(150);
    auto live = LiveCatalogue::Start(MakeService(), store_, cfg_, std::move(options));
    ASSERT_TRUE(live) << live.error().Message();
    live_ = std::move(*live);
  }

  void Rescan() {
    auto r = MakeService().Refresh(ctx_);
    ASSERT_TRUE(r) << r.error().Message();
  }

  // Waits until the live catalogue has been idle for a moment after the last change
  // on disk (events arrive a little after the change).
  void Settle(std::chrono::milliseconds longest = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + longest;
    int quiet_rounds = 0;
    while (std::chrono::steady_clock::now() < end && quiet_rounds < 4) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // One busy poll sets the count back to zero, so four idle polls in a row are needed, about
      // 400 ms at the least. That outlasts the 150 ms quiet time set in StartLive.
      quiet_rounds = live_->Idle() ? quiet_rounds + 1 : 0;
    }
    ASSERT_GE(quiet_rounds, 4) << "the live catalogue did not settle";
  }

  std::vector<project::Project> Stored() {
    auto list = store_.ListProjects(ctx_);
    // Not fatal, since an ASSERT cannot return a value; the caller gets an empty list and the test
    // is still marked as failed.
    EXPECT_TRUE(list) << list.error().Message();
    return list.value_or(std::vector<project::Project>{});
  }

  std::optional<project::Project> StoredAt(const std::string& path) {
    for (project::Project& p : Stored()) {
      if (p.Path == path) return p;
    }
    return std::nullopt;
  }

  // Members are built in this order and destroyed in reverse: the isolation is in place before any
  // repository is made, and the folder outlives the store opened in it.
  testing::GitIsolation git_isolation_;
  testing::TempDir tmp_;
  std::string root_;
  storage::Store store_;
  config::Config cfg_;
  Context ctx_ = Context::Background();
  std::unique_ptr<LiveCatalogue> live_;
};

}  // namespace orvane::watch
