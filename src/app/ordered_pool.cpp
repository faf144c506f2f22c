#include "app/ordered_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::app {

size_t DefaultInspectWorkers() {
  // Each inspection alternates between a little CPU work in this process and waiting
  // for git to start, run and exit, so twice the cores keeps them busy without
  // flooding a small machine with processes.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(2 * cores, 2, 32);
}

void RunOrdered(size_t count, size_t workers, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& deliver) {
  workers = std::min(workers, count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) {
      work(i);
      deliver(i);
    }
    return;
  }

  std::atomic<size_t> next{0};  // the next index a worker claims
  std::mutex mu;                // guards done and wakes the deliverer
  std::condition_variable finished;
  std::vector<char> done(count, 0);

  auto worker = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      work(i);
      {
        std::lock_guard<std::mutex> lock(mu);
        done[i] = 1;
      }
      finished.notify_one();
    }
  };

  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (size_t t = 0; t < workers; ++t) threads.emplace_back(worker);

  // Deliver strictly in order: wait for index i even when later ones are already done,
  // so the observable sequence is that of the plain loop above.
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mu);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    deliver(i);
  }
}

}  // namespace orvane::app
