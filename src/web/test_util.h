// Helpers for the web tests: requests built in memory, and a real server on a free
// loopback port.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "http/message.h"
#include "http/test_util.h"

namespace orvane::web::testing {

using http::testing::LoopbackServer;

// A request as the transport hands it to the pages: method, target split into its
// decoded path and raw query, and the given headers.
inline http::Request RawRequest(std::string method, std::string target,
                                std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
  http::Request raw;
  raw.method = std::move(method);
  raw.target = std::move(target);
  size_t question = raw.target.find('?');
  raw.path = raw.target.substr(0, question);
  if (question != std::string::npos) raw.raw_query = raw.target.substr(question + 1);
  for (const auto& [name, value] : headers) raw.headers.Add(name, value);
  return raw;
}

// True when text contains needle: for pages whose exact markup a test does not pin.
inline bool Has(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace orvane::web::testing
