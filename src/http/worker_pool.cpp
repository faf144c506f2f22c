/*
 * Runs queued jobs on detached threads. Enqueue adds a job and may start a worker, Work takes jobs
 * in arrival order, and Shutdown waits for live_ to reach zero. mu_ is released while a job runs,
 * so other workers can go on.
 */
#include "http/worker_pool.h"

#include <thread>

namespace orvane::http {

WorkerPool::WorkerPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit)
    : min_workers_(min_workers),
      max_workers_(max_workers < min_workers ? min_workers : max_workers),
      idle_exit_(idle_exit) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < min_workers_; ++i) SpawnLocked();
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::SpawnLocked() {
  ++live_;
  std::thread([this] { Work(); }).detach();
}

void WorkerPool::Enqueue(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // A notified worker counts as idle until it wakes, so idle_ is compared with the queue length:
  // one idle worker and two jobs (1 < 2) start another.
  if (idle_ < jobs_.size() && live_ < max_workers_) SpawnLocked();
  wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool woke = wake_.wait_for(lock, idle_exit_, [this] { return !jobs_.empty() || shutdown_; });
    --idle_;
    if (jobs_.empty()) {
      // Reached only with an empty queue, so shutdown still drains queued jobs.
      if (shutdown_ || (!woke && live_ > min_workers_)) {
        --live_;
        if (live_ == 0) all_done_.notify_all();
        return;
      }
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void WorkerPool::Shutdown() {
  std::unique_lock lock(mu_);
  shutdown_ = true;
  wake_.notify_all();
  all_done_.wait(lock, [this] { return live_ == 0; });
}

}  // namespace orvane::http
