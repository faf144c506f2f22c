#include "operations/bounded_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::operations::internal {

void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };

  const size_t helpers = std::min(limit, count) > 1 ? std::min(limit, count) - 1 : 0;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the indices are claimed by whoever runs
    }
  }
  drain();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace orvane::operations::internal
