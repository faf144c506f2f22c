#include "platform/signals.h"

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/win_util.h"

namespace orvane::platform {

namespace {

// The console delivers its control events to a handler on a thread of its own; the
// handler only counts them and wakes the watcher, which calls the owner's function.
std::mutex g_mu;
std::vector<HANDLE> g_events;  // one auto-reset event per live watch

BOOL WINAPI onConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_events.empty()) return FALSE;  // nobody watches: the default ends the process
        for (HANDLE e : g_events) SetEvent(e);
      }
      // After a close, logoff or shutdown event the system ends the process as soon as
      // the handler returns; holding the handler gives the graceful shutdown its time
      // (the system allows a few seconds), and the process's own exit ends this thread.
      if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) Sleep(INFINITE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

struct InterruptWatch::State {
  win::UniqueHandle interrupt;
  win::UniqueHandle stop;
  std::function<void()> on_interrupt;
  std::thread watcher;

  void Watch() {
    HANDLE events[2] = {interrupt.get(), stop.get()};
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0) return;
      on_interrupt();
    }
  }
};

InterruptWatch::InterruptWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<InterruptWatch>> InterruptWatch::Start(std::function<void()> on_interrupt) {
  auto state = std::make_unique<State>();
  state->on_interrupt = std::move(on_interrupt);
  state->interrupt.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  state->stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state->interrupt.valid() || !state->stop.valid()) {
    return Fail(Error::Wrap("watch interrupt", win::FromWin("CreateEvent", "", GetLastError())));
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_events.empty() && !SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
      return Fail(Error::Wrap("watch interrupt", win::FromWin("SetConsoleCtrlHandler", "", GetLastError())));
    }
    g_events.push_back(state->interrupt.get());
  }
  State* raw = state.get();
  state->watcher = std::thread([raw] { raw->Watch(); });
  return std::unique_ptr<InterruptWatch>(new InterruptWatch(std::move(state)));
}

InterruptWatch::~InterruptWatch() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    std::erase(g_events, state_->interrupt.get());
    if (g_events.empty()) SetConsoleCtrlHandler(onConsoleControl, FALSE);
  }
  SetEvent(state_->stop.get());
  if (state_->watcher.joinable()) state_->watcher.join();
}

}  // namespace orvane::platform
