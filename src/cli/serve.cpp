#include "cli/serve.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config/config.h"
#include "http/server.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "storage/store.h"
#include "watch/live_catalogue.h"
#include "web/server.h"

namespace orvane::cli {

namespace {

// How long requests in progress may run on after a stop signal.
constexpr auto kShutdownGrace = std::chrono::seconds(5);
// How long a client may take to send a request's head.
constexpr auto kHeadTimeout = std::chrono::seconds(5);

// What the serving thread, the signal watcher and the command share.
struct ServeState {
  std::mutex mu;
  std::condition_variable changed;
  bool interrupted = false;      // guarded by mu
  std::optional<Status> served;  // guarded by mu; set when Serve returned
};

// Serves until a stop signal or a failure of the listening socket; returns the outcome
// of serving as the command counts it.
Status ServeUntilInterrupt(const std::shared_ptr<http::Server>& transport,
                           const std::shared_ptr<ServeState>& state,
                           const std::shared_ptr<web::Server>& server) {
  std::thread serving([transport, state, server] {
    Status outcome = transport->Serve();
    std::lock_guard lock(state->mu);
    state->served = std::move(outcome);
    state->changed.notify_all();
  });

  std::unique_lock lock(state->mu);
  state->changed.wait(lock, [&] { return state->interrupted || state->served.has_value(); });
  if (!state->interrupted) {
    // Serving ended without a stop signal: that is the listen failure.
    Status outcome = *state->served;
    lock.unlock();
    serving.join();
    if (outcome) return Fail("serve: listening ended unexpectedly", ErrorKind::Io);
    return outcome;
  }
  lock.unlock();
  // A rescan would hold its request (and the exit) for as long as git takes; it is
  // ended at once, its git children with it. Other requests get the grace time.
  server->CancelBackgroundWork();
  transport->Shutdown();
  lock.lock();
  bool finished = state->changed.wait_for(lock, kShutdownGrace, [&] { return state->served.has_value(); });
  if (!finished) {
    // Requests still running after the grace time are cancelled: their store and git
    // calls give up, and serving ends as soon as they have answered.
    transport->CancelRequests();
    finished = state->changed.wait_for(lock, kShutdownGrace, [&] { return state->served.has_value(); });
  }
  lock.unlock();
  if (finished) {
    serving.join();
  } else {
    // A handler that ignores cancellation is abandoned; the thread keeps what it uses
    // alive until the process ends.
    serving.detach();
  }
  return Ok();
}

}  // namespace

Status runServe(const std::string& config_path) {
  config::Config cfg = TRY(config::Load(config_path));
  storage::Store store = TRY(storage::Store::Open(cfg.Database.Path));

  // The stop signals are blocked before any thread starts, so that every thread
  // inherits the blocked mask and only the watcher sees them.
  auto state = std::make_shared<ServeState>();
  auto watch = platform::InterruptWatch::Start([state] {
    std::lock_guard lock(state->mu);
    state->interrupted = true;
    state->changed.notify_all();
  });

  // Many idle or slow browser connections must not run out of file descriptors, and
  // request threads share the allocator's pools.
  platform::RaiseOpenFileLimit();
  platform::ShareAllocatorPools();
  std::shared_ptr<web::Server> server = web::NewServer(store, cfg);
  http::ServerOptions options;
  options.head_timeout = kHeadTimeout;
  options.answer_on_event_loop = server->NeverBlocks();
  auto transport = std::make_shared<http::Server>(server->Handler(), server->BodyLimit(), options);

  // The live catalogue keeps the stored projects current while serving; without a
  // database there is nothing to keep, and `monitoring.watch: false` turns it off.
  std::unique_ptr<watch::LiveCatalogue> live;
  if (store.Available() && server->Config().Monitoring.Watch) {
    auto started = watch::LiveCatalogue::Start(server->Context().projects, store, server->Config());
    if (started) {
      live = std::move(*started);
    } else {
      std::fprintf(stderr, "orvane: live catalogue off: %s\n", started.error().Message().c_str());
    }
  }

  Status result = Ok();
  if (!watch) {
    result = Fail(watch.error());
  } else {
    std::printf("Orvane listening on http://%s\n", cfg.Server.Listen.c_str());
    std::fflush(stdout);
    result = transport->Listen(cfg.Server.Listen);
    if (result) result = ServeUntilInterrupt(transport, state, server);
    watch->reset();
  }

  live.reset();
  server->Close();
  (void)store.Close();
  return result;
}

}  // namespace orvane::cli
