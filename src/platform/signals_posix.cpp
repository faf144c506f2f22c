/*
 * Turns SIGINT and SIGTERM into calls of on_interrupt on a watcher thread. Start blocks both
 * signals, opens a signalfd that makes them readable and an eventfd for stopping, then starts the
 * thread, which polls the two. The destructor writes to the eventfd, joins the thread, drains
 * leftover signals and only then restores the mask.
 */
#include "platform/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace orvane::platform {

namespace {

// The stop requests: Ctrl+C, and SIGTERM, which service managers send.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

struct InterruptWatch::State {
  sigset_t previous_mask{};
  int signal_fd = -1;
  int stop_fd = -1;
  std::function<void()> on_interrupt;
  std::thread watcher;

  ~State() {
    if (signal_fd >= 0) close(signal_fd);
    if (stop_fd >= 0) close(stop_fd);
  }

  void Watch() {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop is looked at first, so a signal arriving together with it is not reported but left
      // for the destructor to drain.
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) on_interrupt();
      }
    }
  }
};

InterruptWatch::InterruptWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<InterruptWatch>> InterruptWatch::Start(std::function<void()> on_interrupt) {
  auto state = std::make_unique<State>();
  state->on_interrupt = std::move(on_interrupt);

  sigset_t interrupt = stopSignals();
  // Must come before the thread starts, since threads inherit the mask, and a signalfd receives
  // only signals that are blocked.
  if (int err = pthread_sigmask(SIG_BLOCK, &interrupt, &state->previous_mask); err != 0) {
    return Fail(Error::FromErrno("watch interrupt: block signal", "", err));
  }
  state->signal_fd = signalfd(-1, &interrupt, SFD_CLOEXEC);
  state->stop_fd = eventfd(0, EFD_CLOEXEC);
  if (state->signal_fd < 0 || state->stop_fd < 0) {
    // Saved first, as later calls may change errno; State closes whichever descriptor did open.
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &state->previous_mask, nullptr);
    return Fail(Error::FromErrno("watch interrupt: signalfd", "", err));
  }
  // Moving the unique_ptr leaves State at the same address, and the destructor joins the thread
  // before State is freed.
  State* raw = state.get();
  state->watcher = std::thread([raw] { raw->Watch(); });
  return std::unique_ptr<InterruptWatch>(new InterruptWatch(std::move(state)));
}

InterruptWatch::~InterruptWatch() {
  uint64_t one = 1;
  ssize_t written = write(state_->stop_fd, &one, sizeof one);
  (void)written;
  if (state_->watcher.joinable()) state_->watcher.join();
  // An interrupt that arrived after the watcher stopped is still pending; drain it so
  // that restoring the mask does not end the process on the way out.
  sigset_t interrupt = stopSignals();
  timespec zero{};
  // With a zero timeout this takes one pending signal per turn and returns -1 once none is left.
  while (sigtimedwait(&interrupt, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

}  // namespace orvane::platform
