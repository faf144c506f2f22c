#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/fd.h"
#include "platform/watch.h"

namespace orvane::platform {

namespace {

// What can change what the catalogue shows: entries appearing, going, being renamed or
// written, and the watched folder itself going away. Access and open events are not
// asked for, so reading a tree (git status does) costs nothing here.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

struct DirWatcher::Impl {
  UniqueFd inotify;
  UniqueFd wake;  // an eventfd that Wake writes to
};

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatcher::~DirWatcher() = default;

bool DirWatcher::SubtreeWatches() { return false; }

size_t DirWatcher::SystemWatchLimit() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  long long limit = 0;
  if (!(in >> limit) || limit <= 0) return 8192;  // the kernel's historic default
  return static_cast<size_t>(limit);
}

Result<std::unique_ptr<DirWatcher>> DirWatcher::Open() {
  auto impl = std::make_unique<Impl>();
  impl->inotify.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify.valid()) return Fail(Error::FromErrno("inotify_init1", "", errno));
  impl->wake.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl->wake.valid()) return Fail(Error::FromErrno("eventfd", "", errno));
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

Result<int64_t> DirWatcher::Add(const std::string& dir) {
  int wd = inotify_add_watch(impl_->inotify.get(), dir.c_str(), kMask);
  if (wd < 0) {
    const int err = errno;
    Error e = Error::FromErrno("watch", dir, err);
    if (err == ENOSPC) return Fail(Error(e.Message(), ErrorKind::TooLarge, err));
    return Fail(std::move(e));
  }
  return static_cast<int64_t>(wd);
}

void DirWatcher::Remove(int64_t watch) {
  (void)inotify_rm_watch(impl_->inotify.get(), static_cast<int>(watch));
}

void DirWatcher::Wake() {
  uint64_t one = 1;
  (void)!write(impl_->wake.get(), &one, sizeof one);
}

Result<std::vector<WatchEvent>> DirWatcher::Wait(std::chrono::milliseconds timeout) {
  std::vector<WatchEvent> events;
  pollfd fds[2] = {{impl_->inotify.get(), POLLIN, 0}, {impl_->wake.get(), POLLIN, 0}};
  int ready = poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR) return events;
    return Fail(Error::FromErrno("read watch events", "", errno));
  }
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    (void)!read(impl_->wake.get(), &count, sizeof count);
  }
  if (!(fds[0].revents & POLLIN)) return events;

  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(impl_->inotify.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return Fail(Error::FromErrno("read watch events", "", errno));
    }
    if (n == 0) break;
    for (char* p = buffer; p < buffer + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      WatchEvent out;
      if (ev->mask & IN_Q_OVERFLOW) {
        events.push_back(out);
        continue;
      }
      out.watch = ev->wd;
      if (ev->len > 0) out.name = std::string(ev->name, strnlen(ev->name, ev->len));
      out.is_dir = (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO));
      // The kernel ends the watch itself (IN_IGNORED) after the folder is deleted or
      // its file system unmounted; a moved folder keeps its watch, which is dropped
      // here so that no watch follows a tree to a place nobody asked about.
      out.gone = (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0;
      if (ev->mask & IN_MOVE_SELF) Remove(ev->wd);
      events.push_back(std::move(out));
    }
  }
  return events;
}

}  // namespace orvane::platform
