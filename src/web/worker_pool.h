// The task queue behind the HTTP server: one worker per connection in progress.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace orvane::web {

// A pool that keeps min_workers threads and grows up to max_workers while every
// worker is busy, so that connections held open by idle clients do not make new
// requests wait. Workers above the minimum end after idle_exit without work.
// Workers are detached threads counted in live_; shutdown waits until none is left.
// Guarded by mu_: jobs_, live_, idle_, shutdown_.
class WorkerPool : public httplib::TaskQueue {
 public:
  WorkerPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit);
  ~WorkerPool() override;

  void enqueue(std::function<void()> job) override;
  // Lets queued jobs finish, then joins every worker.
  void shutdown() override;

 private:
  void Work();
  void SpawnLocked();

  const size_t min_workers_;
  const size_t max_workers_;
  const std::chrono::milliseconds idle_exit_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::condition_variable all_done_;
  size_t live_ = 0;
  size_t idle_ = 0;
  bool shutdown_ = false;
};

}  // namespace orvane::web
