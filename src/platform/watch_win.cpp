#include <windows.h>

#include <map>

#include "platform/watch.h"
#include "platform/win_util.h"

namespace orvane::platform {

namespace {

// What can change what the catalogue shows; last-access times are not asked for, so
// reading a tree (git status does) costs nothing here.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES;
constexpr DWORD kBufferBytes = 64 * 1024;
// The completion key that Wake posts; watches use their number plus one.
constexpr ULONG_PTR kWakeKey = 0;

// One folder tree under watch: its handle and the buffer the system fills.
struct Watch {
  win::UniqueHandle dir;
  OVERLAPPED overlapped{};
  alignas(DWORD) char buffer[kBufferBytes];
  std::string path;
};

}  // namespace

struct DirWatcher::Impl {
  win::UniqueHandle port;
  std::map<int64_t, std::unique_ptr<Watch>> watches;
  // Watches whose handle is closed but whose last read is still to complete: the
  // buffer must live until the system has let go of it.
  std::map<int64_t, std::unique_ptr<Watch>> closing;
  int64_t next = 1;

  bool arm(Watch& w) {
    ZeroMemory(&w.overlapped, sizeof w.overlapped);
    return ReadDirectoryChangesW(w.dir.get(), w.buffer, kBufferBytes, TRUE, kFilter, nullptr, &w.overlapped,
                                 nullptr) != 0;
  }
};

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DirWatcher::~DirWatcher() {
  for (auto& [id, w] : impl_->watches) CancelIoEx(w->dir.get(), &w->overlapped);
  // Let every cancelled read complete before the buffers go.
  for (auto& [id, w] : impl_->watches) {
    DWORD n = 0;
    GetOverlappedResult(w->dir.get(), &w->overlapped, &n, TRUE);
  }
  for (auto& [id, w] : impl_->closing) {
    DWORD n = 0;
    GetOverlappedResult(w->dir.get(), &w->overlapped, &n, TRUE);
  }
}

bool DirWatcher::SubtreeWatches() { return true; }
size_t DirWatcher::SystemWatchLimit() { return 0; }

Result<std::unique_ptr<DirWatcher>> DirWatcher::Open() {
  auto impl = std::make_unique<Impl>();
  impl->port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!impl->port.valid()) return Fail(win::FromWin("CreateIoCompletionPort", "", GetLastError()));
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

Result<int64_t> DirWatcher::Add(const std::string& dir) {
  for (auto& [id, w] : impl_->watches) {
    if (w->path == dir) return id;
  }
  auto w = std::make_unique<Watch>();
  w->path = dir;
  // Sharing every access keeps the folder free to be renamed or deleted by others;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder at all.
  w->dir.Reset(CreateFileW(win::FilePath(dir).c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!w->dir.valid()) return Fail(win::FromWin("watch", dir, GetLastError()));
  const int64_t id = impl_->next++;
  if (CreateIoCompletionPort(w->dir.get(), impl_->port.get(), static_cast<ULONG_PTR>(id), 0) == nullptr) {
    return Fail(win::FromWin("watch", dir, GetLastError()));
  }
  if (!impl_->arm(*w)) return Fail(win::FromWin("watch", dir, GetLastError()));
  impl_->watches.emplace(id, std::move(w));
  return id;
}

void DirWatcher::Remove(int64_t watch) {
  auto it = impl_->watches.find(watch);
  if (it == impl_->watches.end()) return;
  CancelIoEx(it->second->dir.get(), &it->second->overlapped);
  impl_->closing.emplace(watch, std::move(it->second));
  impl_->watches.erase(it);
}

void DirWatcher::Wake() { PostQueuedCompletionStatus(impl_->port.get(), 0, kWakeKey, nullptr); }

Result<std::vector<WatchEvent>> DirWatcher::Wait(std::chrono::milliseconds timeout) {
  std::vector<WatchEvent> events;
  DWORD wait = static_cast<DWORD>(timeout.count());
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    BOOL ok = GetQueuedCompletionStatus(impl_->port.get(), &bytes, &key, &ov, wait);
    wait = 0;  // after the first completion, only collect what is already there
    if (ov == nullptr) {
      if (!ok && GetLastError() != WAIT_TIMEOUT)
        return Fail(win::FromWin("read watch events", "", GetLastError()));
      return events;  // a timeout or a Wake
    }
    const auto id = static_cast<int64_t>(key);
    if (auto c = impl_->closing.find(id); c != impl_->closing.end()) {
      impl_->closing.erase(c);  // the cancelled read of a removed watch has ended
      continue;
    }
    auto it = impl_->watches.find(id);
    if (it == impl_->watches.end()) continue;
    Watch& w = *it->second;
    if (!ok) {
      // The folder is gone (or its volume): the watch is over.
      WatchEvent ev;
      ev.watch = id;
      ev.gone = true;
      events.push_back(ev);
      impl_->watches.erase(it);
      continue;
    }
    if (bytes == 0) {
      // The buffer overflowed: changes were lost.
      events.push_back(WatchEvent{});
    } else {
      for (DWORD off = 0;;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(w.buffer + off);
        WatchEvent ev;
        ev.watch = id;
        ev.name = win::Narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
        for (char& ch : ev.name) {
          if (ch == '\\') ch = '/';
        }
        if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
          DWORD attrs = GetFileAttributesW(win::FilePath(w.path + "\\" + ev.name).c_str());
          ev.is_dir = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
        }
        events.push_back(std::move(ev));
        if (info->NextEntryOffset == 0) break;
        off += info->NextEntryOffset;
      }
    }
    if (!impl_->arm(w)) {
      WatchEvent ev;
      ev.watch = id;
      ev.gone = true;
      events.push_back(ev);
      impl_->watches.erase(it);
    }
  }
}

}  // namespace orvane::platform
