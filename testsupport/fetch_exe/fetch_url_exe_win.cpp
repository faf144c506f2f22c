// A minimal Windows HTTP client for the end-to-end checks under Wine: GETs one
// loopback URL with WinHTTP and writes the answer's body to standard output.
// orvane serves only connections whose other end belongs to its own account, which
// for a Windows server means a Windows process; a Linux client (curl) has none.
//
// Usage: orvane_fetch_url.exe PORT PATH
// Exits 0 on a 200 answer, 1 on another status (the status on standard error),
// 2 when no answer came.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: orvane_fetch_url PORT PATH\n", stderr);
    return 2;
  }
  const auto port = static_cast<INTERNET_PORT>(std::wcstoul(argv[1], nullptr, 10));
  HINTERNET session = WinHttpOpen(L"orvane-check", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, L"127.0.0.1", port, 0) : nullptr;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", argv[2], nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                 : nullptr;
  if (request == nullptr ||
      !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    std::fprintf(stderr, "no answer (error %lu)\n", GetLastError());
    return 2;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), available, &read) || read == 0) break;
    body.append(chunk.data(), read);
  }
  std::fwrite(body.data(), 1, body.size(), stdout);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  if (status != 200) {
    std::fprintf(stderr, "status %lu\n", status);
    return 1;
  }
  return 0;
}
