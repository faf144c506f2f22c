#include "cli/serve.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config/config.h"
#include "platform/signals.h"
#include "storage/store.h"
#include "web/http_server.h"
#include "web/server.h"

namespace orvane::cli {

namespace {

// How long requests in progress may run on after an interrupt.
constexpr auto kShutdownGrace = std::chrono::seconds(5);
// How long a client may take to send a request's header.
constexpr auto kHeaderTimeout = std::chrono::seconds(5);

// What the serving thread, the interrupt watcher and the command share.
struct ServeState {
  std::mutex mu;
  std::condition_variable changed;
  bool interrupted = false;          // guarded by mu
  std::optional<Status> served;      // guarded by mu; set when Serve returned
};

// Serves until an interrupt or a failure of the listening socket; returns the outcome
// of serving as the command counts it.
Status ServeUntilInterrupt(const std::shared_ptr<web::HttpServer>& http, const std::shared_ptr<ServeState>& state,
                           const std::shared_ptr<web::Server>& server) {
  std::thread serving([http, state, server] {
    Status outcome = http->Serve();
    std::lock_guard lock(state->mu);
    state->served = std::move(outcome);
    state->changed.notify_all();
  });

  std::unique_lock lock(state->mu);
  state->changed.wait(lock, [&] { return state->interrupted || state->served.has_value(); });
  if (!state->interrupted) {
    // Serving ended without an interrupt: that is the listen failure.
    Status outcome = *state->served;
    lock.unlock();
    serving.join();
    if (outcome) return Fail("serve: listening ended unexpectedly", ErrorKind::Io);
    return outcome;
  }
  lock.unlock();
  http->Shutdown();
  lock.lock();
  bool finished = state->changed.wait_for(lock, kShutdownGrace, [&] { return state->served.has_value(); });
  lock.unlock();
  if (finished) {
    serving.join();
  } else {
    // Requests still running after the grace time are abandoned: their store and git
    // calls are cancelled and the process ends without waiting for them. The thread
    // keeps what it uses alive until then.
    http->CancelRequests();
    serving.detach();
  }
  return Ok();
}

}  // namespace

Status runServe(const std::string& config_path) {
  config::Config cfg = TRY(config::Load(config_path));
  storage::Store store = TRY(storage::Store::Open(cfg.Database.Path));

  std::shared_ptr<web::Server> server = web::NewServer(store, cfg);
  web::HttpServerOptions options;
  options.header_timeout = kHeaderTimeout;
  auto http = std::make_shared<web::HttpServer>(server->Handler(), options);

  auto state = std::make_shared<ServeState>();
  auto watch = platform::InterruptWatch::Start([state] {
    std::lock_guard lock(state->mu);
    state->interrupted = true;
    state->changed.notify_all();
  });

  Status result = Ok();
  if (!watch) {
    result = Fail(watch.error());
  } else {
    std::printf("Orvane listening on http://%s\n", cfg.Server.Listen.c_str());
    std::fflush(stdout);
    result = http->Listen(cfg.Server.Listen);
    if (result) result = ServeUntilInterrupt(http, state, server);
    watch->reset();
  }

  server->Close();
  (void)store.Close();
  return result;
}

}  // namespace orvane::cli
