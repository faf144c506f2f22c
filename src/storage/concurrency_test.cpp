// Web requests, background action tasks and overlapping rescans use the store at the
// same time; none of them may see "database is locked" or any other failure.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/store.h"
#include "storage/test_util.h"

namespace orvane::storage {
namespace {

using testing::kCtx;
using testing::SampleBatch;

class ConcurrencyTest : public testing::StoreTest {
 protected:
  void Record(const Status& done, const char* what) {
    if (done.has_value()) return;
    std::lock_guard lock(mu_);
    failures_.push_back(std::string(what) + ": " + done.error().Message());
  }
  template <typename T>
  void Record(const Result<T>& done, const char* what) {
    if (done.has_value()) return;
    std::lock_guard lock(mu_);
    failures_.push_back(std::string(what) + ": " + done.error().Message());
  }

  std::mutex mu_;
  std::vector<std::string> failures_;
};

TEST_F(ConcurrencyTest, EditsEventsAndTwoLargeUpsertsAllSucceed) {
  constexpr size_t kProjects = 2000;
  constexpr int kEditors = 4;
  constexpr int kUpsertRounds = 3;
  const auto batch = SampleBatch(kProjects);
  ASSERT_TRUE(store_.UpsertProjects(kCtx, batch).has_value());
  ASSERT_TRUE(store_.CreateCollection(kCtx, "A").has_value());
  ASSERT_TRUE(store_.CreateCollection(kCtx, "B").has_value());

  std::atomic<int> upserts_running{2};
  std::vector<std::thread> threads;
  for (int u = 0; u < 2; ++u) {
    threads.emplace_back([&] {
      for (int round = 0; round < kUpsertRounds; ++round) {
        Record(store_.UpsertProjects(kCtx, batch, UserFields::kFromStoredRows), "upsert");
      }
      upserts_running.fetch_sub(1);
    });
  }

  std::vector<char> last_favorite(kEditors);  // not vector<bool>: written from several threads
  std::vector<std::string> last_description(kEditors);
  std::atomic<int> events_added{0};
  for (int e = 0; e < kEditors; ++e) {
    threads.emplace_back([&, e] {
      const std::string id = batch[static_cast<size_t>(e) * 10].ID;
      bool favorite = false;
      // At least a few rounds, and on until both upserts are through.
      for (int i = 0; i < 5 || upserts_running.load() > 0; ++i) {
        favorite = !favorite;
        Record(store_.SetFavorite(kCtx, id, favorite), "favorite");
        const std::string description = "Bearbeitung " + std::to_string(i) + " für 🚀";
        Record(store_.SetProjectMetadata(kCtx, id, description, "notiz", "a,b"), "metadata");
        last_description[static_cast<size_t>(e)] = description;
        Record(store_.AddEvent(kCtx, "info", "editor " + std::to_string(e)), "event");
        events_added.fetch_add(1);
        Record(store_.AssignProjectCollection(kCtx, id, 1 + (i % 2)), "assign");
        Record(store_.MoveCollection(kCtx, 1, i % 2 == 0 ? 1 : -1), "move");
      }
      last_favorite[static_cast<size_t>(e)] = favorite;
    });
  }
  threads.emplace_back([&] {
    while (upserts_running.load() > 0) {
      auto listed = store_.ListProjects(kCtx);
      Record(listed, "list");
      if (listed && listed->size() != kProjects)
        Record(Fail("listed " + std::to_string(listed->size())), "list");
      Record(store_.GetProject(kCtx, batch[7].ID), "get");
    }
  });
  for (auto& t : threads) t.join();

  EXPECT_TRUE(failures_.empty()) << failures_.size() << " failures, first: " << failures_.front();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM events"), events_added.load());
  // The upserts took the user fields from the stored rows, so the last edit of each
  // project is what remains.
  for (int e = 0; e < kEditors; ++e) {
    auto p = store_.GetProject(kCtx, batch[static_cast<size_t>(e) * 10].ID);
    ASSERT_TRUE(p.has_value() && p->has_value());
    EXPECT_EQ((*p)->Favorite, last_favorite[static_cast<size_t>(e)] != 0);
    EXPECT_EQ((*p)->Description, last_description[static_cast<size_t>(e)]);
    EXPECT_EQ((*p)->Labels, (std::vector<std::string>{"a", "b"}));
  }
}

// A writer waiting for the lock gives up when its context ends, with the context's
// error rather than the database's.
TEST_F(ConcurrencyTest, AWaitingWriterStopsWithItsContext) {
  auto holder = Raw();
  holder.exec("BEGIN IMMEDIATE");
  const Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  auto done = store_.AddEvent(ctx, "info", "wartet");
  const auto waited = std::chrono::steady_clock::now() - started;
  holder.exec("ROLLBACK");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "context deadline exceeded");
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(store_.AddEvent(kCtx, "info", "danach").has_value());
}

}  // namespace
}  // namespace orvane::storage
