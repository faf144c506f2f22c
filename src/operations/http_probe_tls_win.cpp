// The https probe on Windows: WinHTTP, the system's own HTTP client over Schannel, so
// the certificate is checked against the roots Windows trusts (and a developer's
// locally trusted CA in the user's store) and the host name as Windows' browsers check
// it. WinHTTP makes the one request; redirects are switched off here, because the
// caller follows them only to loopback URLs.
//
// WinHTTP's calls block. Its time limits are set to what is left of the deadline, and
// a watchdog closes the request handle when the deadline passes or ctx ends first,
// which makes the blocked call return at once.
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "operations/http_probe_tls.h"
#include "operations/ports.h"

namespace orvane::operations::internal {

namespace {

// How often the watchdog looks at the caller's context.
constexpr std::chrono::milliseconds kContextPoll{50};

// The texts here are ASCII: a loopback host, a percent-escaped target, header names.
std::wstring widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const wchar_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

struct handle {
  HINTERNET value = nullptr;
  explicit handle(HINTERNET h) : value(h) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  ~handle() {
    if (value) WinHttpCloseHandle(value);
  }
};

// Closes the request handle when the deadline passes or ctx ends before Finish.
class watchdog {
 public:
  watchdog(HINTERNET request, probeClock::time_point deadline, const Context& ctx)
      : request_(request), thread_([this, deadline, &ctx] { watch(deadline, ctx); }) {}
  watchdog(const watchdog&) = delete;
  watchdog& operator=(const watchdog&) = delete;
  // Ends the watch; true when the request handle is still open (the caller closes it).
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
    return !closed_;
  }

 private:
  void watch(probeClock::time_point deadline, const Context& ctx) {
    std::unique_lock<std::mutex> lock(mu_);
    while (!finished_) {
      if (probeClock::now() >= deadline || ctx.Done()) {
        WinHttpCloseHandle(request_);
        closed_ = true;
        return;
      }
      wake_.wait_for(lock, kContextPoll);
    }
  }

  HINTERNET request_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool finished_ = false;  // guarded by mu_
  bool closed_ = false;    // written by the watch thread before it ends; read after join
  std::thread thread_;
};

}  // namespace

std::optional<std::string> getHeadOverTLS(const Context& ctx, const parsedURL& url, int port,
                                          std::string_view target, probeClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - probeClock::now()).count();
  if (left <= 0 || ctx.Done()) return std::nullopt;
  const int limit = static_cast<int>(left);

  handle session(WinHttpOpen(L"orvane-probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.value || !WinHttpSetTimeouts(session.value, limit, limit, limit, limit)) return std::nullopt;
  // An IPv6 literal is named in brackets, as in a URL.
  const std::wstring host = widen(url.host == "::1" ? "[::1]" : url.host);
  handle connection(WinHttpConnect(session.value, host.c_str(), static_cast<INTERNET_PORT>(port), 0));
  if (!connection.value) return std::nullopt;
  const std::wstring path = widen(target);
  HINTERNET request = WinHttpOpenRequest(connection.value, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!request) return std::nullopt;
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD no_auto_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &no_auto_logon, sizeof no_auto_logon);

  const std::wstring headers = L"Accept: */*\r\n" + widen(kProbeHeader) + L": 1\r\n";
  std::optional<std::string> head;
  watchdog watch(request, deadline, ctx);
  if (WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                         0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0 && size <= kMaxHeadBytes * sizeof(wchar_t)) {
      std::wstring raw(size / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                              raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        std::string buffer = narrow(raw.data(), size / sizeof(wchar_t));
        if (buffer.find("\r\n\r\n") == std::string::npos) buffer += "\r\n";
        head = takeHeadBlock(buffer);
      }
    }
  }
  if (watch.Finish()) WinHttpCloseHandle(request);
  return head;
}

}  // namespace orvane::operations::internal
