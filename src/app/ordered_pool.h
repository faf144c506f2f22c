// Runs independent pieces of work on a bounded number of threads while handing their
// results to the caller in the order of the input, as a sequential loop would.
#pragma once

#include <cstddef>
#include <functional>

namespace orvane::app {

// A sensible number of concurrent project inspections for this machine: inspecting a
// project is mostly waiting for short git processes, so a few more than the number of
// cores keeps the cores busy.
size_t DefaultInspectWorkers();

// Runs work(i) for every i in [0, count) on up to `workers` threads and calls deliver(i)
// on the calling thread in ascending order of i, each as soon as work(i) and the work of
// every smaller index have finished. Everything work(i) wrote is visible to deliver(i).
// With workers <= 1 (or a single item) no thread is started and the calls alternate on
// the calling thread: work(0), deliver(0), work(1), deliver(1), ...
// work may run concurrently with other work calls and with deliver; deliver never runs
// concurrently with itself. Returns after the last deliver.
void RunOrdered(size_t count, size_t workers, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& deliver);

}  // namespace orvane::app
