// Runs independent pieces of work on a bounded number of threads. The probes and the
// TODO board use it to wait for many slow, independent things at once (a health address
// that takes most of a second, a TODO file on a slow disk) instead of one after another.
#pragma once

#include <cstddef>
#include <functional>

namespace orvane::operations::internal {

// Calls work(i) for every i in [0, count), on up to `limit` threads at once (the calling
// thread is one of them), and returns when every call has returned. Each work(i) must
// only touch state of its own index; results go into a slot the caller sized
// beforehand, so the caller sees them in input order. When the system refuses a thread,
// the remaining work runs on the threads that exist, so every index is still done.
void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& work);

}  // namespace orvane::operations::internal
