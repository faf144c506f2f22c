// The threads that run request handlers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvane::http {

// A pool that keeps min_workers threads and grows up to max_workers while every
// worker is busy, so that one slow handler (a rescan) does not make other requests
// wait. Workers above the minimum end after idle_exit without work. Workers are
// detached threads counted in live_; Shutdown waits until none is left.
// Guarded by mu_: jobs_, live_, idle_, shutdown_.
class WorkerPool {
 public:
  WorkerPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Enqueue(std::function<void()> job);
  // Lets queued jobs finish, then waits for every worker to end.
  void Shutdown();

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

}  // namespace orvane::http
